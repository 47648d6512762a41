// KySerialPortInfo: a serial port's name, path and description.
#include "serial/kyserialportinfo.h"

KySerialPortInfo::KySerialPortInfo(const QString& portName, const QString& systemLocation, const QString& description)
    : m_portName(portName), m_systemLocation(systemLocation), m_description(description)
{
}
