#ifndef KYPROJECTTRUSTDIALOG_H
#define KYPROJECTTRUSTDIALOG_H

// The question asked before the scripts of a project this user has not
// trusted may run. GUI thread.

#include "kydialog.h"

class QLabel;
class QPushButton;

// "Run the project's scripts?" (object name "ProjectTrustDialog"), naming
// the project folder and what scripts can do. "Run its scripts"
// ("runScriptsButton") accepts; "Open with scripts off"
// ("scriptsOffButton", the default button) and closing the window reject.
class KyProjectTrustDialog : public KyDialog
{
    Q_OBJECT
public:
    KyProjectTrustDialog(const QString& projectFolder, QWidget* parent = nullptr);
    ~KyProjectTrustDialog() override;

    QLabel* textLabel() const { return m_text; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_off = nullptr;
};

#endif // KYPROJECTTRUSTDIALOG_H
