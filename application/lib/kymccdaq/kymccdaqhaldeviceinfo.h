// KyMccDAQHALDeviceInfo: one DAQ board of the hardware layer's inventory with
// its channel counts. A plain value, copied freely between threads.
#ifndef KYMCCDAQHALDEVICEINFO_H
#define KYMCCDAQHALDEVICEINFO_H

#include "kymccdaq_global.h"

#include <QtCore/QString>

struct KYMCCDAQ_EXPORT KyMccDAQHALDeviceInfo
{
    // Product name, " - ", unique id (both Latin-1 in the vendor's
    // descriptor); the text of the device choices.
    QString label;
    // True for every listed device.
    bool present = false;
    // Single-ended analogue inputs: twice the board's analogue channel count
    // (the board reports differential pairs).
    qint64 seAnalogInputCount = 0;
    qint64 analogOutputCount = 0;
    // Digital ports times bits per port.
    qint64 digitalInputCount = 0;
    // 10 when the first digital port is FIRSTPORTA, else 1 (AUXPORT).
    qint64 firstPortType = 0;
    qint64 digitalPortCount = 0;
    // Bits of the first digital port.
    qint64 bitsPerPort = 0;
};

#endif // KYMCCDAQHALDEVICEINFO_H
