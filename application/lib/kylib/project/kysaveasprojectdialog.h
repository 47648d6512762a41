#ifndef KYSAVEASPROJECTDIALOG_H
#define KYSAVEASPROJECTDIALOG_H

#include "kylib_global.h"
#include "kyprojectnamedialog.h"

// Asks for the name and the new directory of a copy of the project. It
// proposes "<name> <i>" in "<parent directory>/<name>_<i>" with the first
// i (from 1) whose directory does not exist. exec() returns Accepted or
// Rejected.
class KYLIB_EXPORT KySaveAsProjectDialog : public KyProjectNameDialog
{
    Q_OBJECT
public:
    // projectName, projectDirectory: those of the current project.
    KySaveAsProjectDialog(const QString& projectName, const QString& projectDirectory, QWidget* parent);
    ~KySaveAsProjectDialog() override;
};

#endif // KYSAVEASPROJECTDIALOG_H
