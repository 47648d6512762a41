#ifndef KYTESTPLUGINS_H
#define KYTESTPLUGINS_H

#include "kyplugindescriptor.h"

// Root object shared by the test plug-ins: a descriptor with nothing of its own.
class KyTestPluginDescriptor : public KyPluginDescriptor
{
public:
    using KyPluginDescriptor::KyPluginDescriptor;
};

#endif // KYTESTPLUGINS_H
