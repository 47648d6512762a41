#include "kycandbcsetupwidget.h"

#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyproject.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>

namespace {
constexpr int BrowseEntry = -2;
}

KyCANDBCSetupWidget::KyCANDBCSetupWidget(KyProject* project, QWidget* parent)
    : QWidget(parent)
    , m_project(project)
    , m_combo(new QComboBox(this))
{
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(tr("Database"), m_combo);
    m_combo->addItem(tr("<without database>"), -1);
    if (project) {
        const QList<KyReference<KyDBCComponent>> list = project->getNetworkDBCList();
        for (int k = 0; k < list.size(); ++k)
            m_combo->addItem(list.at(k)->getIcon(), list.at(k)->getObjectText(), k);
    }
    m_combo->addItem(tr("Browse..."), BrowseEntry);
}

KyDBCComponent* KyCANDBCSetupWidget::getDBCComponent()
{
    if (!m_project)
        return nullptr;
    const int entry = m_combo->currentData().toInt();
    if (entry == BrowseEntry) {
        KyDBCComponent* component = KyDBCComponentFactory::instance()->create(m_project, this);
        if (component)
            m_project->addDBC(component);
        return component;
    }
    const QList<KyReference<KyDBCComponent>> list = m_project->getNetworkDBCList();
    return entry >= 0 && entry < list.size() ? list.at(entry).data() : nullptr;
}
