#ifndef KYVIDEOPLAYBACKTHREAD_H
#define KYVIDEOPLAYBACKTHREAD_H

// Replays a video source's open video log against the project's playback
// clock: reads the frames in order (the next one decoded while the current
// one waits), dispatches each when the clock reaches its time, marks late
// frames (0x400), aborts when 2 s behind, and reports statistics and the
// rate once a second. Every frame played goes into the source's frame cache.
// Created per play and joined on the source's (GUI) thread.

#include "kyliveplaybackinterface.h"
#include "kyreference.h"
#include "kytimerbase.h"
#include "kyvidcapture_global.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QThread>

#include <atomic>

class KyVideoSource;

class KYVIDCAPTURE_EXPORT KyVideoPlaybackThread : public QThread
{
    Q_OBJECT
public:
    // Frame flag of a frame played after its time.
    static constexpr uint PlayedLateFlag = 0x400;
    // A frame this far behind the clock aborts the replay, µs.
    static constexpr qint64 MaxLateUs = 2000000;

    KyVideoPlaybackThread(KyReference<KyTimerBase> clock, KyVideoSource* source,
                          KyReference<KyLivePlaybackInterface> output);
    ~KyVideoPlaybackThread() override;

    void requestStop() { m_running = false; }
    bool isRunRequested() const { return m_running; }
    // Waits for the thread to finish and deletes it.
    void finishAndDelete();
    int getReportedFPS() const { return m_reportedFPS.load(); }

protected:
    void run() override;

private:
    void play();

    KyVideoSource* m_source; // not owned
    KyReference<KyVideoYCaptureLog> m_log;
    KyReference<KyLivePlaybackInterface> m_output;
    KyReference<KyTimerBase> m_clock;
    volatile bool m_running = true;
    qint64 m_reportedOverruns = 0;
    qint64 m_reportedFrames = 0;
    std::atomic<int> m_reportedFPS{0};
};

#endif // KYVIDEOPLAYBACKTHREAD_H
