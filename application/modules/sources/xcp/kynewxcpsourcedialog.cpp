// The "New XCP source" dialog of the XCP source plug-in. GUI thread.
#include "kynewxcpsourcedialog.h"

#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "ui_newxcpsource.h"

#include <QtCore/QFileInfo>

namespace {
const QString DirectoryKey = QStringLiteral("A2lSourceDirectory");
}

KyNewXCPSourceDialog::KyNewXCPSourceDialog(KyProject* project, QWidget* parent)
    : KyDialog(parent)
    , m_ui(new Ui::NewXCPSource)
{
    m_ui->setupUi(this);
    const KyReference<KyGlobalSettings> global = KyGlobalSettings::instance();
    if (global)
        m_startDirectory = global->getString(DirectoryKey);
    if (m_startDirectory.isEmpty() && project)
        m_startDirectory = project->getDirectory();
    m_ui->a2lSourceFileEdit->setText(m_startDirectory);
    connect(m_ui->browseA2lFileButton, &QPushButton::clicked, this, &KyNewXCPSourceDialog::onBrowseButtonClicked);
}

KyNewXCPSourceDialog::~KyNewXCPSourceDialog()
{
    delete m_ui;
}

QComboBox* KyNewXCPSourceDialog::masterSourceList() const
{
    return m_ui->l1SourceComboBox;
}

QLineEdit* KyNewXCPSourceDialog::a2lFileEdit() const
{
    return m_ui->a2lSourceFileEdit;
}

void KyNewXCPSourceDialog::onBrowseButtonClicked()
{
    QString directory = m_startDirectory;
    const QString current = m_ui->a2lSourceFileEdit->text().trimmed();
    if (!current.isEmpty() && QFileInfo::exists(current))
        directory = QFileInfo(current).dir().path();
    const QString file = KyFileDialog::getOpenFileName(this, QStringLiteral("Select A2L file"), directory,
                                                       QStringLiteral("A2L Files (*.a2l)"), nullptr,
                                                       QFileDialog::Options());
    if (file.isEmpty())
        return;
    m_ui->a2lSourceFileEdit->setText(file);
    const KyReference<KyGlobalSettings> global = KyGlobalSettings::instance();
    if (global)
        global->setDirectoryPart(DirectoryKey, file);
}
