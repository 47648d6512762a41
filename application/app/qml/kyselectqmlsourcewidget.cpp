#include "kyselectqmlsourcewidget.h"

#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kyproject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

const char* const KySelectQMLSourceWidget::DirectorySetting = "QMLSourceDirectory";

KySelectQMLSourceWidget::KySelectQMLSourceWidget(KyProject* project, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectQMLSource"));
    resize(350, 50);
    setMinimumWidth(350);
    m_layout = new QGridLayout(this);
    m_layout->setObjectName(QStringLiteral("gridLayout"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setHorizontalSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetMaximumSize);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_layout->addWidget(m_label, 0, 0);
    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setObjectName(QStringLiteral("qmlSourceFileEdit"));
    m_layout->addWidget(m_fileEdit, 1, 0);
    m_browseButton = new QPushButton(this);
    m_browseButton->setObjectName(QStringLiteral("browseQMLSourceButton"));
    m_layout->addWidget(m_browseButton, 1, 1);
    m_label->setBuddy(m_fileEdit);
    retranslateUi();

    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (settings)
        m_startDirectory = settings->getString(QLatin1String(DirectorySetting));
    if (m_startDirectory.isEmpty() && project)
        m_startDirectory = project->getDirectory();
    m_fileEdit->setText(m_startDirectory);
    connect(m_browseButton, &QPushButton::clicked, this, &KySelectQMLSourceWidget::onBrowseButtonClicked);
}

KySelectQMLSourceWidget::~KySelectQMLSourceWidget() = default;

void KySelectQMLSourceWidget::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("SelectQMLSource", "Form"));
    m_label->setText(QCoreApplication::translate("SelectQMLSource", "Select QML source:"));
    m_browseButton->setText(QCoreApplication::translate("SelectQMLSource", "&Browse ..."));
}

void KySelectQMLSourceWidget::onBrowseButtonClicked()
{
    QString directory = m_startDirectory;
    const QString current = m_fileEdit->text().trimmed();
    // The line edit starts out showing the start directory itself.
    const QFileInfo info(current);
    if (!current.isEmpty() && info.exists())
        directory = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    const QString file = KyFileDialog::getOpenFileName(this, tr("Select QML source"), directory,
                                                       tr("QML sources (*.qml)"));
    if (file.isEmpty())
        return;
    m_fileEdit->setText(file);
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setDirectoryPart(QLatin1String(DirectorySetting), file);
}
