/*
 * Makes expression triggers, either around a given source or from a saved project element, through
 * one descriptor object that lives as long as the library.
 */
#include "kyscripttriggerdescriptor.h"

#include "kyscripttrigger.h"

namespace {
// Registered with the trigger factory while the library is loaded.
KyScriptTriggerDescriptor g_scriptTriggerDescriptor;
} // namespace

KyScriptTriggerDescriptor::KyScriptTriggerDescriptor()
    : KyTriggerDescriptor(QStringLiteral("script-trigger"), QStringLiteral("Expression trigger"))
{
}

KyScriptTriggerDescriptor::~KyScriptTriggerDescriptor() = default;

KyScriptTriggerDescriptor* KyScriptTriggerDescriptor::instance()
{
    return &g_scriptTriggerDescriptor;
}

KyTrigger* KyScriptTriggerDescriptor::create(KyProject* project, KySource* source)
{
    return new KyScriptTrigger(project, source);
}

KyTrigger* KyScriptTriggerDescriptor::load(KyProject* project, QDomElement& element)
{
    // The trigger starts with a null source, which its constructor allows, and load then fills it
    // from the element before the caller gets it.
    auto* trigger = new KyScriptTrigger(project, nullptr);
    trigger->load(element);
    return trigger;
}

bool KyScriptTriggerDescriptor::isSourceCompatible(KySource* source)
{
    Q_UNUSED(source)
    return true;
}
