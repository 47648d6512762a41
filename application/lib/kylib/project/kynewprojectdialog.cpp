/*
 * Adds an Open and a Recent button to the name and directory lines of its base class and reports
 * the user's choice through the dialog's result code. The constructor takes the base directory
 * from the global settings and fills the recent menu; the slots then end the dialog or store the
 * directory for the next time. The settings reference is tested before use, so the dialog also
 * works without settings.
 */
#include "kynewprojectdialog.h"

#include "kyglobalsettings.h"
#include "kyproject.h"

#include <QtCore/QDir>
#include <QtCore/QRegExp>
#include <QtGui/QRegExpValidator>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

namespace {
const QString LastNewProjectDirectoryKey = QStringLiteral("last_new_project_directory");
} // namespace

KyNewProjectDialog::KyNewProjectDialog(KyProject* project, QWidget* parent)
    : KyProjectNameDialog(parent, QStringLiteral("Project &name:"))
{
    setObjectName(QStringLiteral("NewProjectDialog"));
    setWindowTitle(QStringLiteral("New project"));
    resize(482, 194);
    setCleanPaths(true);

    auto* row = new QHBoxLayout;
    m_openButton = new QPushButton(QStringLiteral("&Open"), this);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_recentButton = new QPushButton(QStringLiteral("Recent"), this);
    m_recentButton->setObjectName(QStringLiteral("recentProjectListButton"));
    row->addWidget(m_openButton);
    row->addWidget(m_recentButton);
    row->addItem(new QSpacerItem(118, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_buttonBox);
    m_grid->addLayout(row, 7, 0, 1, 2);
    setTabOrder(m_nameEdit, m_directoryEdit);
    setTabOrder(m_directoryEdit, m_browseButton);
    setTabOrder(m_browseButton, m_openButton);
    setTabOrder(m_openButton, m_recentButton);

    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    QString base = settings ? settings->getString(LastNewProjectDirectoryKey) : QString();
    if (base.isEmpty())
        base = QDir::homePath();
    setBaseDirectory(base);
    setFollow(true);
    m_directoryEdit->setText(QDir::toNativeSeparators(base));

    // A name starts with a letter or underscore, followed by letters, digits, underscores or white
    // space: "Test 1" passes, "1 Test" cannot be typed.
    m_nameEdit->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[a-zA-Z_]+[a-zA-Z0-9_\\s]*")), m_nameEdit));

    // Recent projects, without the one that is open.
    const QStringList texts = settings ? settings->getRecentProjectDisplayList() : QStringList();
    const QStringList paths = settings ? settings->getRecentProjectPathList() : QStringList();
    const QString openDirectory = project ? project->getDirectory() : QString();
    // A lone entry for the open project counts as no entry, since the loop below would skip it and
    // leave an empty menu.
    if (paths.isEmpty() || (project && paths.size() == 1 && paths.first() == openDirectory)) {
        m_recentButton->setEnabled(false);
    } else {
        auto* menu = new QMenu(m_recentButton);
        // Texts and paths belong together by index; the shorter list ends the loop.
        for (int i = 0; i < paths.size() && i < texts.size(); ++i) {
            if (project && paths.at(i) == openDirectory)
                continue;
            const QString path = paths.at(i);
            connect(menu->addAction(texts.at(i)), &QAction::triggered, this,
                    [this, path] { onRecentProjectSelected(path); });
        }
        m_recentButton->setMenu(menu);
    }

    connect(m_openButton, &QPushButton::clicked, this, &KyNewProjectDialog::onOpenProject);
    connect(this, &QDialog::accepted, this, &KyNewProjectDialog::onAccepted);
}

KyNewProjectDialog::~KyNewProjectDialog() = default;

void KyNewProjectDialog::onOpenProject()
{
    // A result other than Accepted or Rejected emits neither accepted() nor rejected(), so
    // onAccepted() does not run and the stored directory stays as it is.
    done(OpenProjectResult);
}

void KyNewProjectDialog::onRecentProjectSelected(QString recent_project_path)
{
    // Set before done(), because the caller reads the path from this line once exec() has
    // returned.
    m_directoryEdit->setText(recent_project_path);
    done(RecentProjectResult);
}

void KyNewProjectDialog::onAccepted()
{
    // When follows() is false, accepting leaves the stored base directory alone.
    if (!follows())
        return;
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setString(LastNewProjectDirectoryKey, baseDirectory(), true);
}

void KyNewProjectDialog::directoryBrowsed(const QString& directory)
{
    // Stored at once, so a later Cancel does not undo it.
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setString(LastNewProjectDirectoryKey, directory, true);
}
