#ifndef KYGENERICPACKETDATASOURCE_P_H
#define KYGENERICPACKETDATASOURCE_P_H

// Private part of KyGenericPacketDataSource, shared with its worker. Not
// exported.

#include "kyreference.h"
#include "kytimerbase.h"

#include <atomic>
#include <mutex>

class KyGenericPacketDataSourceThread;

class KyGenericPacketDataSourcePrivate
{
public:
    // Written only by the thread that dispatches; read by anyone.
    std::atomic<int> overrunCount{0};
    KyGenericPacketDataSourceThread* worker = nullptr;
    std::atomic<qint64> preTriggerTime{0};

    // The clock references are swapped by the GUI thread and released by the
    // worker; this leaf lock is never held while calling out.
    mutable std::mutex clockMutex;
    KyReference<KyTimerBase> captureClock;
    KyReference<KyTimerBase> playbackClock;

    KyReference<KyTimerBase> getCaptureClock() const
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        return captureClock;
    }
    KyReference<KyTimerBase> getPlaybackClock() const
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        return playbackClock;
    }
    void setCaptureClock(KyTimerBase* clock)
    {
        KyReference<KyTimerBase> held(clock);
        std::lock_guard<std::mutex> lock(clockMutex);
        std::swap(captureClock, held);
    }
    void setPlaybackClock(KyTimerBase* clock)
    {
        KyReference<KyTimerBase> held(clock);
        std::lock_guard<std::mutex> lock(clockMutex);
        std::swap(playbackClock, held);
    }
};

#endif // KYGENERICPACKETDATASOURCE_P_H
