/*
 * Builds the form that asks for a project's name and directory and keeps its two lines in step. A
 * change of name rewrites the directory line from the base directory while the follow flag is set;
 * typing in the directory line or browsing sets the base and the flag anew. These paths end in
 * validate(), which alone can enable OK; only an emptied name switches OK off directly. The button
 * box is created and connected here but not put into the grid, so the subclass still has to place
 * it.
 */
#include "kyprojectnamedialog.h"

#include "kyfiledialog.h"
#include "kysessionpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

KyProjectNameDialog::KyProjectNameDialog(QWidget* parent, const QString& nameLabel) : KyDialog(parent)
{
    m_grid = new QGridLayout(this);
    // The dialog keeps to its size hint: it grows when the error line appears, and the user cannot
    // resize it.
    m_grid->setSizeConstraint(QLayout::SetFixedSize);
    m_grid->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 0);

    auto* nameLabelWidget = new QLabel(nameLabel, this);
    m_grid->addWidget(nameLabelWidget, 1, 0, 1, 2);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("projectNameEdit"));
    nameLabelWidget->setBuddy(m_nameEdit);
    m_grid->addWidget(m_nameEdit, 2, 0, 1, 2);
    m_grid->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);

    auto* directoryLabel = new QLabel(QStringLiteral("Project &directory:"), this);
    m_grid->addWidget(directoryLabel, 4, 0, 1, 2);
    m_directoryEdit = new QLineEdit(this);
    m_directoryEdit->setObjectName(QStringLiteral("projectDirectory"));
    directoryLabel->setBuddy(m_directoryEdit);
    m_grid->addWidget(m_directoryEdit, 5, 0);
    m_browseButton = new QPushButton(QStringLiteral("&Browse ..."), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_grid->addWidget(m_browseButton, 5, 1);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorMessageLabelValue"));
    m_errorLabel->setWordWrap(true);
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_errorLabel->setPalette(palette);
    m_errorLabel->hide();
    m_grid->addWidget(m_errorLabel, 6, 0, 1, 2);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_okButton = m_buttonBox->button(QDialogButtonBox::Ok);
    // Both lines start empty and no change signal has run yet, so OK has to be switched off by
    // hand.
    m_okButton->setEnabled(false);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // textChanged also fires for setText(), textEdited only for the user's typing. The directory
    // line needs the latter: with textChanged, each line filled in from the name would run
    // onProjectDirectoryEdited() and clear the follow flag.
    connect(m_nameEdit, &QLineEdit::textChanged, this, &KyProjectNameDialog::onProjectNameChanged);
    connect(m_directoryEdit, &QLineEdit::textEdited, this, &KyProjectNameDialog::onProjectDirectoryEdited);
    connect(m_browseButton, &QPushButton::clicked, this, &KyProjectNameDialog::onBrowseDirectory);
}

KyProjectNameDialog::~KyProjectNameDialog() = default;

QString KyProjectNameDialog::getProjectName() const
{
    return m_nameEdit->text().trimmed();
}

QString KyProjectNameDialog::getProjectDirectory() const
{
    return m_directoryEdit->text().trimmed();
}

// With base "/data/" and name "Test" the plain join is "/data//Test"; cleaning makes it
// "/data/Test", with backslashes on Windows.
QString KyProjectNameDialog::directoryFor(const QString& base, const QString& name) const
{
    // The name reaches the file system only as one safe directory-name part.
    const QString path = base + QDir::separator() + KySessionPaths::toDirectoryNamePart(name);
    return m_cleanPaths ? QDir::toNativeSeparators(QDir::cleanPath(path)) : path;
}

void KyProjectNameDialog::onProjectNameChanged(QString text)
{
    const QString name = text.trimmed();
    if (name.isEmpty()) {
        m_okButton->setEnabled(false);
        if (m_follow)
            m_directoryEdit->setText(m_cleanPaths ? QDir::toNativeSeparators(m_baseDirectory) : m_baseDirectory);
        return;
    }
    // Without the follow flag the typed directory stays, but validate() must still run because the
    // name counts for OK.
    if (m_follow)
        m_directoryEdit->setText(directoryFor(m_baseDirectory, name));
    validate();
}

// The follow flag is dropped first and comes back only for an existing directory. Typing "/data",
// which exists, makes it the base, so the next name "Test" gives "/data/Test"; typing "/data/new",
// which does not exist, stays as typed whatever the name becomes.
void KyProjectNameDialog::onProjectDirectoryEdited(QString text)
{
    const QString directory = text.trimmed();
    m_follow = false;
    if (!directory.isEmpty() && QFileInfo(directory).isDir()) {
        // An existing directory becomes the base the next name goes into.
        m_baseDirectory = directory;
        m_follow = true;
    }
    validate();
}

void KyProjectNameDialog::onBrowseDirectory()
{
    const QString start = m_follow ? m_baseDirectory : QDir::currentPath();
    const QString chosen = KyFileDialog::getExistingDirectory(this, QStringLiteral("Select directory"), start,
                                                              QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled; base, flag and lines stay as they are.
    if (chosen.isEmpty())
        return;
    m_baseDirectory = chosen;
    m_follow = true;
    // The hook runs when base and flag are already set but before the directory line is rewritten.
    directoryBrowsed(chosen);
    const QString name = getProjectName();
    m_directoryEdit->setText(name.isEmpty() ? chosen : directoryFor(chosen, name));
    validate();
}

void KyProjectNameDialog::directoryBrowsed(const QString& directory)
{
    Q_UNUSED(directory);
}

// The error shows only when both lines are filled. QFileInfo::exists() is also true for a plain
// file, so a file of that name blocks OK as well.
void KyProjectNameDialog::validate()
{
    const QString directory = getProjectDirectory();
    const QString name = getProjectName();
    m_errorLabel->hide();
    const bool filled = !directory.isEmpty() && !name.isEmpty();
    const bool exists = filled && QFileInfo::exists(directory);
    if (exists) {
        m_errorLabel->setText(QStringLiteral("Project directory must a non-existing directory"));
        m_errorLabel->show();
    }
    m_okButton->setEnabled(filled && !exists);
}
