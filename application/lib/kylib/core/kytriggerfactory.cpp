/*
 * Maps type names to trigger descriptors and has the matching descriptor build the trigger.
 * Descriptors enter and leave the map through their own constructor and destructor; create and
 * load look the type name up and delegate, or warn and return null when it is unknown. The map
 * only points at descriptors, so each must stay alive while it is registered.
 */
#include "kytriggerfactory.h"

#include "kytrigger.h"
#include "kytriggerdescriptor.h"

#include <QtCore/QDebug>
#include <QtXml/QDomElement>

namespace {

void logTriggerNotRegistered(const char* operation, const QString& typeName)
{
    qWarning().noquote() << QStringLiteral("***") + QLatin1String(operation) + QStringLiteral(": Trigger ") + typeName
            + QStringLiteral(" is not registered");
}

} // namespace

KyTriggerFactory* KyTriggerFactory::instance()
{
    // Never destroyed: static descriptors unregister during static destruction.
    static KyTriggerFactory* const factory = new KyTriggerFactory;
    return factory;
}

KyTriggerFactory::KyTriggerFactory() = default;
KyTriggerFactory::~KyTriggerFactory() = default;

void KyTriggerFactory::registerTrigger(KyTriggerDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    // An insert would replace the value under an existing key, so the name is checked first and
    // the earlier descriptor stays in place.
    if (m_descriptors.contains(name)) {
        qWarning().noquote() << QStringLiteral("***KyTriggerFactory::registerTrigger: Trigger ") + name
                + QStringLiteral(" is already registered");
        return;
    }
    m_descriptors.insert(name, descriptor);
}

void KyTriggerFactory::unregisterTrigger(KyTriggerDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    const auto it = m_descriptors.find(name);
    if (it == m_descriptors.end()) {
        logTriggerNotRegistered("KyTriggerFactory::unregisterTrigger", name);
        return;
    }
    // A descriptor refused as a duplicate leaves the live entry alone.
    if (it.value() == descriptor)
        m_descriptors.erase(it);
}

KyTrigger* KyTriggerFactory::create(KyProject* project, KySource* source, const QString& typeName)
{
    // value() yields null for an unknown name and adds no entry to the map.
    KyTriggerDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor) {
        qWarning().noquote() << QStringLiteral("***KyTriggerFactory::create: Trigger") + typeName
                + QStringLiteral(" is not registered");
        return nullptr;
    }
    KyTrigger* trigger = descriptor->create(project, source);
    // The trigger finishes its set-up for the watched source, exactly once.
    if (trigger)
        trigger->setupSource();
    return trigger;
}

KyTrigger* KyTriggerFactory::load(KyProject* project, QDomElement& element)
{
    // A missing attribute is told apart from an unknown type, so that each gets its own warning;
    // an empty attribute goes on to the lookup.
    if (!element.hasAttribute(QStringLiteral("type"))) {
        qWarning().noquote() << QStringLiteral("***KyTriggerFactory::load: missing attribute 'type' in DOM element");
        return nullptr;
    }
    const QString typeName = element.attribute(QStringLiteral("type"));
    KyTriggerDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor) {
        logTriggerNotRegistered("KyTriggerFactory::load", typeName);
        return nullptr;
    }
    // The descriptor's result goes back unchanged, null included; setupSource is called by create
    // only.
    return descriptor->load(project, element);
}

QList<KyTriggerDescriptor*> KyTriggerFactory::getTriggerList() const
{
    return m_descriptors.values();
}
