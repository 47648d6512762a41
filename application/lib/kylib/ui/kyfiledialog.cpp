/*
 * Static file-dialog calls all end in choose(), which merges the caller's options with the
 * process-wide ones from instance() and hands the request to the current KyDialogProvider. The
 * provider answers with a list in every mode; the single-result functions reduce it to its first
 * entry through firstOf(). The process-wide options are worked out once, when the first call
 * creates the instance.
 */
#include "kyfiledialog.h"

#include "kydialogprovider.h"

#include <QtCore/QCoreApplication>

namespace {
// An empty answer becomes a null QString, so callers can test isEmpty() instead of handling a
// missing entry.
QString firstOf(const QStringList& list)
{
    return list.isEmpty() ? QString() : list.first();
}

QStringList choose(KyDialogProvider::FileMode mode, QWidget* parent, const QString& caption,
                   const QString& dir, const QString& filter, QString* selectedFilter,
                   QFileDialog::Options options)
{
    // The options are ORed, so a caller can add flags but cannot take back a process-wide
    // DontUseNativeDialog.
    const QFileDialog::Options all = options | KyFileDialog::instance()->options();
    return KyDialogProvider::current()->chooseFiles(mode, parent, caption, dir, filter, selectedFilter, all);
}
} // namespace

KyFileDialog::KyFileDialog()
    : m_options(optionsFor(QCoreApplication::arguments(), qgetenv("KY_DONT_USE_NATIVE_FILE_DIALOGS")))
{
}

KyFileDialog::~KyFileDialog() = default;

KyFileDialog* KyFileDialog::instance()
{
    // QCoreApplication must exist before the first call: arguments() is empty without it, and the
    // options computed here are never refreshed.
    static KyFileDialog* s_instance = new KyFileDialog;
    return s_instance;
}

QFileDialog::Options KyFileDialog::optionsFor(const QStringList& arguments, const QByteArray& environmentValue)
{
    // Both tests are exact: a value of "true" or "01" leaves native dialogs on.
    if (arguments.contains(QStringLiteral("--dont-use-native-file-dialogs")) || environmentValue == "1")
        return QFileDialog::DontUseNativeDialog;
    return QFileDialog::Options();
}

QString KyFileDialog::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                           QFileDialog::Options options)
{
    return firstOf(choose(KyDialogProvider::ExistingDirectory, parent, caption, dir, QString(), nullptr, options));
}

QString KyFileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter, QString* selectedFilter,
                                      QFileDialog::Options options)
{
    return firstOf(choose(KyDialogProvider::OpenFile, parent, caption, dir, filter, selectedFilter, options));
}

QStringList KyFileDialog::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter, QString* selectedFilter,
                                           QFileDialog::Options options)
{
    return choose(KyDialogProvider::OpenFiles, parent, caption, dir, filter, selectedFilter, options);
}

QString KyFileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter, QString* selectedFilter,
                                      QFileDialog::Options options)
{
    return firstOf(choose(KyDialogProvider::SaveFile, parent, caption, dir, filter, selectedFilter, options));
}
