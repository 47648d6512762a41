// KyGPSDevice: one serial port of the GPS device enumeration.
#include "kygpsdevice.h"

KyGPSDevice::KyGPSDevice() : m_connectionKind(NoConnection)
{
}

KyGPSDevice::KyGPSDevice(const QString& portName, const QString& friendlyName, const QString& deviceDescription,
                         int connectionKind)
    : m_portName(portName)
    , m_friendlyName(friendlyName)
    , m_deviceDescription(deviceDescription)
    , m_connectionKind(connectionKind)
{
}

KyGPSDevice::~KyGPSDevice() = default;

const QString KyGPSDevice::getObjectText()
{
    return m_friendlyName;
}
