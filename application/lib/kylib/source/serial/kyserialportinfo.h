#ifndef KYSERIALPORTINFO_H
#define KYSERIALPORTINFO_H

// One serial port as the sources list and select it: its name, the device
// path that opens it and a description for people. Qt's port list fills it
// from QSerialPortInfo; a pseudo-terminal (which Qt does not list) is made
// by hand. A plain value, copied between threads freely.

#include "kylib_global.h"

#include <QtCore/QString>

class KYLIB_EXPORT KySerialPortInfo
{
public:
    // A null port: no port selected.
    KySerialPortInfo() = default;
    // systemLocation: the device path, e.g. "/dev/ttyUSB0" or a pty link.
    KySerialPortInfo(const QString& portName, const QString& systemLocation, const QString& description);

    bool isNull() const { return m_systemLocation.isEmpty(); }
    // e.g. "ttyUSB0".
    QString portName() const { return m_portName; }
    // What KySerialPortDevice opens.
    QString systemLocation() const { return m_systemLocation; }
    QString description() const { return m_description; }
    // The port's line in the sources' port choices: "<name> <description>".
    QString listEntry() const { return m_portName + QLatin1Char(' ') + m_description; }

    bool operator==(const KySerialPortInfo& other) const
    {
        return m_portName == other.m_portName && m_systemLocation == other.m_systemLocation
            && m_description == other.m_description;
    }
    bool operator!=(const KySerialPortInfo& other) const { return !(*this == other); }

private:
    QString m_portName;
    QString m_systemLocation;
    QString m_description;
};

#endif // KYSERIALPORTINFO_H
