#ifndef KYNEWPROJECTDIALOG_H
#define KYNEWPROJECTDIALOG_H

#include "kylib_global.h"
#include "kyprojectnamedialog.h"

class KyProject;
class QPushButton;

// Asks for the name and the new directory of a project to create, or lets
// the user open an existing or a recent project instead. exec() returns
// Accepted (create with the two lines), OpenProjectResult (pick an existing
// project), RecentProjectResult (the chosen recent project's directory is in
// the directory line) or Rejected.
//
// The base directory starts as the global setting
// "last_new_project_directory" (the home directory when unset) and is
// stored back when a directory is browsed and when the dialog is accepted.
class KYLIB_EXPORT KyNewProjectDialog : public KyProjectNameDialog
{
    Q_OBJECT
public:
    enum Result { OpenProjectResult = 105, RecentProjectResult = 106 };

    // project: the open project (may be null); its directory is left out of
    // the recent-project menu.
    KyNewProjectDialog(KyProject* project, QWidget* parent);
    ~KyNewProjectDialog() override;

public slots:
    void onOpenProject();
    void onRecentProjectSelected(QString recent_project_path);
    void onAccepted();

protected:
    void directoryBrowsed(const QString& directory) override;

private:
    QPushButton* m_openButton;
    QPushButton* m_recentButton;
};

#endif // KYNEWPROJECTDIALOG_H
