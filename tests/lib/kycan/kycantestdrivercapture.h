#ifndef KYCANTESTDRIVERCAPTURE_H
#define KYCANTESTDRIVERCAPTURE_H

// Helpers of the end-to-end tests of the CAN driver plug-ins: CAN and CAN FD
// sources on a driver's channels as the source dialogs pick them (by their
// position in the factory's CAN or CAN FD channel list), the frames of the
// "clg" or "cfd" log a source wrote, and a live playback of that log read
// back on another channel of the same driver. Main thread only.

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanfdsource.h"
#include "kycanfdtestlog.h"
#include "kycansource.h"
#include "kycantestlog.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysaedata.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QVector>

// A frame as a log holds it or a channel read it: the payload cut to its
// length, host and device time in µs.
struct KyTestDriverFrame
{
    quint32 id = 0;
    quint32 flags = 0;
    QByteArray data;
    qint64 time = 0;
    qint64 deviceTime = 0;
};

// The factory's driver of that descriptor name; null when not loaded.
inline KyCANDriver* kyTestFindCANDriver(const QString& name)
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == name)
            return d;
    }
    return nullptr;
}

// A CAN source (fd false) or CAN FD source on channel, its device index the
// channel's position in the factory's list of that kind (-1 when not
// listed there, which the caller checks with getDevice).
inline KyReference<KyCANSourceBase> kyTestMakeCANSource(KyCANChannel* channel, bool fd, KyProject* project)
{
    KyCANDriverFactory* factory = KyCANDriverFactory::instance();
    const int index = (fd ? factory->getCanFDChannelList() : factory->getChannelList())
                          .indexOf(KyReference<KyCANChannel>(channel));
    if (fd)
        return KyReference<KyCANSourceBase>(new KyCANFDSource(channel, index, project));
    return KyReference<KyCANSourceBase>(new KyCANSource(channel, index, project));
}

// Waits (timeoutInMs at most, processing events) until count channel frames
// (statistics records passed over) came out of a source's listener queue.
inline bool kyTestWaitForListenerFrames(KyQueue* queue, int count, int timeoutInMs = 3000)
{
    QElapsedTimer t;
    t.start();
    int seen = 0;
    while (seen < count && t.elapsed() < timeoutInMs) {
        QCoreApplication::processEvents();
        const KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
        if (item && !(static_cast<KySAEData*>(static_cast<KyData*>(item.data()))->getFlags() & 0x10000))
            ++seen;
    }
    return seen == count;
}

// The channel frames of a "clg" or "cfd" log (chosen by the suffix);
// statistics records left out.
inline QVector<KyTestDriverFrame> kyTestLoggedFrames(const QString& path)
{
    QVector<KyTestDriverFrame> frames;
    if (path.endsWith(QLatin1String(".cfd"))) {
        for (const KyTestFDRecord& r : KyTestFDLog::read(path).frames())
            frames.append({r.id, r.flags, r.data.left(r.length), r.time, r.deviceTime});
    } else {
        for (const KyTestLogRecord& r : KyTestLog::read(path).frames())
            frames.append({r.id, r.flags, r.data.left(r.length), r.time, r.deviceTime});
    }
    return frames;
}

// Plays file live on source (from its start) and reads what reaches peer,
// which the caller opened and put on bus: up to count frames within
// timeoutInMs, transmit acknowledges of peer's own writes passed over. The
// source is stopped before returning.
inline QVector<KyTestDriverFrame> kyTestReplayOnto(KyCANSourceBase* source, KyLogDataFile* file, KyCANChannel* peer,
                                                   int count, int timeoutInMs = 5000)
{
    QVector<KyTestDriverFrame> got;
    if (!source->seekToPosition(file, 0))
        return got;
    source->waitForIdle();
    KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
    clock->setTimeOffsetInUs(0);
    if (!source->play(KyDataSource::LivePlayback, clock.data(), file))
        return got;
    QElapsedTimer t;
    t.start();
    while (got.size() < count && t.elapsed() < timeoutInMs) {
        KyTestDriverFrame f;
        quint32 length = 0;
        quint8 data[64] = {};
        if (peer->read(f.id, data, length, f.flags, f.deviceTime, f.time, 100) != 0 || (f.flags & 0x40))
            continue;
        f.data = QByteArray(reinterpret_cast<const char*>(data), int(qMin(length, 64u)));
        got << f;
    }
    source->stop();
    source->waitForIdle();
    return got;
}

#endif // KYCANTESTDRIVERCAPTURE_H
