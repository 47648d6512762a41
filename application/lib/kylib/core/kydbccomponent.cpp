#include "kydbccomponent.h"

#include "kyproject.h"

#include <QtWidgets/QAction>

KyDBCComponent::KyDBCComponent(KyProject* project) : m_project(project)
{
    m_reloadAction = new QAction(QStringLiteral("Reload"), this);
    connect(m_reloadAction, &QAction::triggered, this, [this]() { reload(); });
    if (project)
        connect(project, &QObject::destroyed, this, &KyDBCComponent::onProjectDestroyed);
}

KyDBCComponent::~KyDBCComponent() = default;

QList<QAction*> KyDBCComponent::actions(QWidget* parent)
{
    QList<QAction*> list = KyComponent::actions(parent);
    list.append(m_reloadAction);
    return list;
}

void KyDBCComponent::relocateFilePath(const QString&)
{
}

KyDBCComponent* KyDBCComponent::getParent()
{
    return nullptr;
}

QList<KyReference<KyDBCComponent>> KyDBCComponent::getNetworks()
{
    return {};
}

void KyDBCComponent::onProjectDestroyed()
{
    m_project = nullptr;
}
