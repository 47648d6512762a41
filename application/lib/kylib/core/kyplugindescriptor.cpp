/*
 * Stores the name and description of a kind and provides an empty default for registering
 * resources.
 */
#include "kyplugindescriptor.h"

KyPluginDescriptor::KyPluginDescriptor(const QString& name, const QString& description)
    : QObject(nullptr), m_name(name), m_description(description)
{
}

KyPluginDescriptor::~KyPluginDescriptor() = default;

void KyPluginDescriptor::registerGlobalResources() {}
