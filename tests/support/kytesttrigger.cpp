/*
 * Counts each start, stop and reset call in its own field; only stop then passes the call on to
 * KyTrigger, and the icon returned is empty.
 */
#include "kytesttrigger.h"

#include "kyscripttriggerdescriptor.h"

#include <QtGui/QIcon>

KyTestTrigger::KyTestTrigger(KyProject* project, KySource* source) : KyTrigger(project, source) {}

KyTestTrigger::~KyTestTrigger() = default;

void KyTestTrigger::start()
{
    ++starts;
}

void KyTestTrigger::stop()
{
    ++stops;
    KyTrigger::stop();
}

void KyTestTrigger::reset()
{
    ++resets;
}

KyTriggerDescriptor* KyTestTrigger::getTriggerDescriptor()
{
    return KyScriptTriggerDescriptor::instance();
}

QIcon KyTestTrigger::getIcon()
{
    return QIcon();
}
