/*
 * Lets the user pick a network database from an editable combo box and resolves that choice to a
 * component. The constructor fills the box from the project, and the browse slot changes only the
 * box's selection or text. Nothing is loaded until getDBCComponent is called, which reads the box
 * and may add a newly loaded file to the project. Item data holds the file path and links a list
 * entry to its component.
 */
#include "kycandbcsetupwidget.h"

#include "kydbccomponentfactory.h"
#include "kyproject.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// The first network database of the project loaded from the file at path.
KyReference<KyDBCComponent> componentWithPath(KyProject* project, const QString& path)
{
    if (!project || path.isEmpty())
        return KyReference<KyDBCComponent>();
    // Paths are compared as exact text, so path must be spelled the way getFilePath returns it.
    for (const KyReference<KyDBCComponent>& component : project->getNetworkDBCList()) {
        if (component->getFilePath() == path)
            return component;
    }
    return KyReference<KyDBCComponent>();
}

} // namespace

KyCANDBCSetupWidget::KyCANDBCSetupWidget(KyProject* project)
    : QWidget(nullptr)
    , m_gridLayout(new QGridLayout(this))
    , m_label(new QLabel(tr("Select a network &database to use:"), this))
    , m_dbcSelect(new QComboBox(this))
    , m_browseButton(new QPushButton(tr("&Browse ..."), this))
    , m_project(project)
{
    setObjectName(QStringLiteral("SelectCanDatabse"));
    setWindowTitle(tr("Form"));
    resize(438, 68);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_label->setObjectName(QStringLiteral("label"));
    m_dbcSelect->setObjectName(QStringLiteral("dbcSelect"));
    m_dbcSelect->setEditable(true);
    m_browseButton->setObjectName(QStringLiteral("browseDbcFileButton"));
    m_browseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setBuddy(m_dbcSelect);
    m_gridLayout->addWidget(m_label, 0, 0);
    m_gridLayout->addWidget(m_dbcSelect, 1, 0);
    m_gridLayout->addWidget(m_browseButton, 1, 1);
    setTabOrder(m_dbcSelect, m_browseButton);

    m_dbcSelect->setEditText(QDir::currentPath());
    connect(m_browseButton, &QPushButton::clicked, this, &KyCANDBCSetupWidget::onBrowseButtonClicked);
    // The first item of the editable box becomes current and its text
    // replaces the edit text.
    m_dbcSelect->insertItem(0, tr("<without database>"));
    // These entries start at index 1. Index 0 carries no path, and the other methods rely on that
    // when they skip it.
    if (m_project) {
        for (const KyReference<KyDBCComponent>& component : m_project->getNetworkDBCList())
            m_dbcSelect->addItem(component->getIcon(), component->getObjectText(), component->getFilePath());
    }
}

KyCANDBCSetupWidget::~KyCANDBCSetupWidget() = default;

// A text naming an existing file goes first; the selected entry is the fallback. For a listed
// entry the text is its object text, which usually names no file, so its item data decides.
KyReference<KyDBCComponent> KyCANDBCSetupWidget::getDBCComponent()
{
    const QString text = m_dbcSelect->currentText();
    KyReference<KyDBCComponent> component;
    if (!text.isEmpty() && QFileInfo(text).isFile()) {
        component = componentWithPath(m_project, text);
        if (!component && m_project) {
            // Each registered database kind is asked in turn; the first that
            // accepts the file makes the component.
            component = KyDBCComponentFactory::instance()->createFromFile(m_project, text, QString());
            if (component)
                m_project->addDBC(component.data());
        }
    }
    if (!component && m_dbcSelect->currentIndex() > 0)
        component = componentWithPath(m_project, m_dbcSelect->currentData().toString());
    return component;
}

void KyCANDBCSetupWidget::onBrowseButtonClicked()
{
    const QString path = KyDBCComponentFactory::instance()->openFileDialog(this);
    if (path.isEmpty())
        return;
    if (m_dbcSelect->count() < 2) {
        m_dbcSelect->setEditText(path);
        return;
    }
    for (int i = 1; i < m_dbcSelect->count(); ++i) {
        if (m_dbcSelect->itemData(i).toString() == path) {
            m_dbcSelect->setCurrentIndex(i);
            return;
        }
    }
    // An unlisted path stays as plain text, so browsing alone does not change the project.
    m_dbcSelect->setEditText(path);
}
