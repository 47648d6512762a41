#ifndef KYABOUTDIALOG_H
#define KYABOUTDIALOG_H

#include "kydialog.h"

class QQuickWidget;

// The about box: the page "qrc:/AboutDialog.qml" in a fixed-size dialog; the
// page reads the three texts from the context property "aboutDialog".
class KyAboutDialog : public KyDialog
{
    Q_OBJECT
    Q_PROPERTY(QString appVersionText READ appVersionText WRITE setAppVersionText NOTIFY appVersionTextChanged)
    Q_PROPERTY(QString appBuildText READ appBuildText WRITE setAppBuildText NOTIFY appBuildTextChanged)
    Q_PROPERTY(QString appGitRevisionText READ appGitRevisionText WRITE setAppGitRevisionText NOTIFY
                   appGitRevisionTextChanged)
public:
    // parent null: the application's main window.
    explicit KyAboutDialog(QWidget* parent = nullptr);
    ~KyAboutDialog() override;

    QString appVersionText() const { return m_version; }
    QString appBuildText() const { return m_build; }
    QString appGitRevisionText() const { return m_revision; }
    void setAppVersionText(const QString& text);
    void setAppBuildText(const QString& text);
    void setAppGitRevisionText(const QString& text);

    QQuickWidget* view() const { return m_view; }

signals:
    void appVersionTextChanged();
    void appBuildTextChanged();
    void appGitRevisionTextChanged();

private:
    QQuickWidget* m_view = nullptr;
    QString m_version;
    QString m_build;
    QString m_revision;
};

#endif // KYABOUTDIALOG_H
