#include "kysessionactionfactory.h"

KySessionActionFactory::KySessionActionFactory()
    : KyPluginLoader(QStringLiteral("session"), QStringLiteral("com.drevant.session"))
{
}

KySessionActionFactory::~KySessionActionFactory() = default;

KySessionActionFactory* KySessionActionFactory::instance()
{
    // Never destroyed: plug-in actions may outlive static destruction order.
    static KySessionActionFactory* factory = new KySessionActionFactory;
    return factory;
}

void KySessionActionFactory::addSessionAction(KyReference<KySessionAction> action)
{
    if (action)
        m_actions.append(action);
}

QList<KyReference<KySessionAction>> KySessionActionFactory::getSessionActionList() const
{
    return m_actions;
}

KyReference<KySessionAction> KySessionActionFactory::findSessionAction(const QString& name) const
{
    for (const KyReference<KySessionAction>& action : m_actions) {
        if (action->getObjectText() == name)
            return action;
    }
    return {};
}
