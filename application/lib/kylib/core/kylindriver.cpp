/*
 * Supplies the name and description to the base class and do-nothing defaults for the optional
 * calls of a driver.
 */
#include "kylindriver.h"

KyLINDriver::KyLINDriver(const QString& name, const QString& description) : KyPluginDescriptor(name, description) {}

KyLINDriver::~KyLINDriver() = default;

QString KyLINDriver::getChannelDeviceDescription(int) const
{
    return QString();
}

bool KyLINDriver::enumerateDevices()
{
    return false;
}

void KyLINDriver::driverRef() {}

void KyLINDriver::driverUnref() {}
