#ifndef KYFILEDIALOG_H
#define KYFILEDIALOG_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtWidgets/QFileDialog>

// File dialogs of the whole process. Native dialogs are switched off (Qt's
// own dialog is used whatever the caller asks) when the program was started
// with the argument "--dont-use-native-file-dialogs" or with the environment
// variable KY_DONT_USE_NATIVE_FILE_DIALOGS set to exactly "1".
//
// The static functions mirror QFileDialog's and go through
// KyDialogProvider::current(), so tests can answer them.
class KYLIB_EXPORT KyFileDialog : public QObject
{
    Q_OBJECT
public:
    // Created on first use, never deleted. GUI thread.
    static KyFileDialog* instance();

    // DontUseNativeDialog or nothing, fixed at the first instance() call.
    QFileDialog::Options options() const { return m_options; }

    // The options chosen for these program arguments and this value of
    // KY_DONT_USE_NATIVE_FILE_DIALOGS (empty when the variable is unset).
    static QFileDialog::Options optionsFor(const QStringList& arguments, const QByteArray& environmentValue);

    static QString getExistingDirectory(QWidget* parent = nullptr, const QString& caption = QString(),
                                        const QString& dir = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);
    static QString getOpenFileName(QWidget* parent = nullptr, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QStringList getOpenFileNames(QWidget* parent = nullptr, const QString& caption = QString(),
                                        const QString& dir = QString(), const QString& filter = QString(),
                                        QString* selectedFilter = nullptr,
                                        QFileDialog::Options options = QFileDialog::Options());
    static QString getSaveFileName(QWidget* parent = nullptr, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());

private:
    KyFileDialog();
    ~KyFileDialog() override;

    QFileDialog::Options m_options;
};

#endif // KYFILEDIALOG_H
