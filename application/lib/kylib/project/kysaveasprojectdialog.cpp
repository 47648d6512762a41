/*
 * Builds the "Save project as" dialog on top of KyProjectNameDialog, whose fields and buttons it
 * arranges. The constructor searches for a free numbered directory beside the current project,
 * then fills in the proposal and enables OK only when that directory does not exist.
 */
#include "kysaveasprojectdialog.h"

#include "kysessionpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

namespace {
constexpr int MaxCandidate = 999;
} // namespace

KySaveAsProjectDialog::KySaveAsProjectDialog(const QString& projectName, const QString& projectDirectory,
                                             QWidget* parent)
    : KyProjectNameDialog(parent, QStringLiteral("New project &name:"))
{
    setObjectName(QStringLiteral("SaveAsProjectDialog"));
    setWindowTitle(QStringLiteral("Save project as ..."));
    resize(500, 194);

    auto* row = new QHBoxLayout;
    row->addItem(new QSpacerItem(230, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_buttonBox);
    m_grid->addLayout(row, 7, 0, 1, 2);
    setTabOrder(m_nameEdit, m_directoryEdit);
    setTabOrder(m_directoryEdit, m_browseButton);
    setTabOrder(m_browseButton, m_buttonBox);

    // cleanPath() drops a trailing slash, without which absolutePath() would return the project
    // directory itself: "/data/demo/" becomes "/data/demo", whose parent is "/data".
    const QString parentDirectory = QFileInfo(QDir::cleanPath(projectDirectory)).absolutePath();
    const QString namePart = KySessionPaths::toDirectoryNamePart(projectName);
    QString directory;
    QString name;
    // With "demo_1" and "demo_2" present the loop stops at i = 3 and proposes "demo_3" and "demo
    // 3". If all 999 are taken, the last one stays as the proposal and OK starts disabled.
    for (int i = 1; i <= MaxCandidate; ++i) {
        directory = parentDirectory + QDir::separator() + QStringLiteral("%1_%2").arg(namePart).arg(i);
        name = QStringLiteral("%1 %2").arg(projectName).arg(i);
        if (!QFileInfo::exists(directory))
            break;
    }
    setBaseDirectory(parentDirectory);
    setFollow(true);
    // Setting the name rebuilds the directory line from it; the proposal
    // is put back afterwards.
    m_nameEdit->setText(name);
    m_directoryEdit->setText(directory);
    m_okButton->setEnabled(!QFileInfo::exists(directory));
    m_errorLabel->hide();
}

KySaveAsProjectDialog::~KySaveAsProjectDialog() = default;
