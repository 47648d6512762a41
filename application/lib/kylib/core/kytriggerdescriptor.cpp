/*
 * Ties a descriptor's registration to its lifetime; the factory files it under the name given to
 * the base constructor.
 */
#include "kytriggerdescriptor.h"

#include "kytriggerfactory.h"

KyTriggerDescriptor::KyTriggerDescriptor(const QString& name, const QString& description)
    : KyPluginDescriptor(name, description)
{
    KyTriggerFactory::instance()->registerTrigger(this);
}

KyTriggerDescriptor::~KyTriggerDescriptor()
{
    KyTriggerFactory::instance()->unregisterTrigger(this);
}
