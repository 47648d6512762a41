#ifndef KYTESTCANFRAME_H
#define KYTESTCANFRAME_H

#include "kycanchannel.h"
#include "kyreference.h"
#include "kytimer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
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

// A capture sets the receiver up as a CAN source does (adjustTimeDrift(true),
// then synchToTimer with the capture clock) on a clock that started 5 s
// before (a project arms its clock well before a source's setup). The
// receiver's current time and the time of a frame sender writes must be on
// that clock: empty when they are, else what was seen. Both channels on bus.
inline QString kyTestTimesFollowTheCaptureClock(KyCANChannel* sender, KyCANChannel* receiver)
{
    KyReference<KyTimer> clock(new KyTimer);
    clock->setTimeOffsetInUs(5000000);
    if (!receiver->adjustTimeDrift(true))
        return QStringLiteral("adjustTimeDrift(true) failed: ") + receiver->getLastErrorString();
    const qint64 syncStart = clock->elapsedInUs();
    receiver->synchToTimer(clock.data());
    // What the channel may be off by: the time synchToTimer took (a channel
    // on a device clock reads it there) and 1 µs of rounding of each clock.
    const qint64 slack = clock->elapsedInUs() - syncStart + 2;
    const auto outside = [slack](qint64 t, qint64 from, qint64 to) { return t < from - slack || t > to + slack; };
    const qint64 before = clock->elapsedInUs();
    const qint64 now = receiver->getCurrentTimeInUs();
    const quint8 byte = 0x11;
    if (sender->write(0x11, &byte, 1, 0x2 /* standard identifier */, 100) != 0)
        return QStringLiteral("write failed: ") + sender->getLastErrorString();
    const KyTestCANFrame f = kyTestReadFrame(receiver, 1000);
    const qint64 after = clock->elapsedInUs();
    const QString range = QStringLiteral(" outside %1..%2 (slack %3)").arg(before).arg(after).arg(slack);
    if (outside(now, before, after))
        return QStringLiteral("current time %1").arg(now) + range;
    if (f.result != 0)
        return QStringLiteral("read gave %1").arg(f.result);
    if (outside(f.time, before, after))
        return QStringLiteral("frame time %1").arg(f.time) + range;
    return QString();
}

#endif // KYTESTCANFRAME_H
