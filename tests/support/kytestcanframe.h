#ifndef KYTESTCANFRAME_H
#define KYTESTCANFRAME_H

#include "kycanchannel.h"

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

// One read of a CAN channel as the driver tests look at it: the result
// (0 frame, -1 time-out, -2 error) and, for a frame, what it carried.
struct KyTestCANFrame
{
    int result = -99;
    quint32 id = 0, length = 0, flags = 0;
    QByteArray data;
    qint64 deviceTime = 0, time = 0;
};

inline KyTestCANFrame kyTestReadFrame(KyCANChannel* channel, int timeoutInMs)
{
    KyTestCANFrame f;
    quint8 buffer[64] = {};
    f.result = channel->read(f.id, buffer, f.length, f.flags, f.deviceTime, f.time, timeoutInMs);
    if (f.result == 0)
        f.data = QByteArray(reinterpret_cast<const char*>(buffer), int(qMin(f.length, 64u)));
    return f;
}

#endif // KYTESTCANFRAME_H
