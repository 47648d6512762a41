#include "kyflexraydriver.h"

KyFlexRayDriver::KyFlexRayDriver(const QString& name, const QString& description)
    : KyPluginDescriptor(name, description)
{
}

KyFlexRayDriver::~KyFlexRayDriver() = default;
