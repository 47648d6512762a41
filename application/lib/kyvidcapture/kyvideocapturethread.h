#ifndef KYVIDEOCAPTURETHREAD_H
#define KYVIDEOCAPTURETHREAD_H

// The thread a video source runs while the project is armed or recording:
// opens the source's device, stamps every frame on the project's capture
// clock, keeps the source's frame rate on an ideal grid (filler frames for
// periods without a frame), measures the real rate once a second, records
// into the session's video log with a pre-trigger window and hands every
// frame to the source's listeners and post-processing.
//
// Threads: constructed, told to record, break, stop and deleted on the
// source's (GUI) thread; run() on its own thread. The device settings are
// taken from the source when the thread is constructed; the encoder
// settings when a record starts.

#include "kyreference.h"
#include "kyringbuffer.h"
#include "kytimerbase.h"
#include "kyvidcapture_global.h"
#include "kyvideoencoderoptions.h"
#include "kyvideoycapturelog.h"
#include "videocapture.h"

#include <QtCore/QMutex>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <atomic>
#include <memory>

class KyImagePreProcessor;
class KyImagePreProcessorDescriptor;
class KyIplImageData;
class KyVideoSource;

class KYVIDCAPTURE_EXPORT KyVideoCaptureThread : public QThread
{
    Q_OBJECT
public:
    // Frame flags: bits 0-7 the current FPS, 0x100 late frame, 0x300 filler.
    static constexpr uint LateFrameFlag = 0x100;
    static constexpr uint FillerFrameFlags = 0x300;
    // Retrieves the warm-up needs before timing starts.
    static constexpr int WarmUpFrames = 14;
    // A warm-up that sees no frame for this long aborts, µs.
    static constexpr qint64 WarmUpTimeoutUs = 10000000;
    // A gap of this many seconds' worth of frames aborts the capture.
    static constexpr int MaxGapSeconds = 60;

    // Takes the pre-trigger ring buffer from the source (createRingBuffer)
    // and its device settings. GUI thread.
    KyVideoCaptureThread(KyReference<KyTimerBase> clock, KyVideoSource* source);
    ~KyVideoCaptureThread() override;

    // The loop ends at its next check; nothing is waited for.
    void requestStop();
    // Cancels a blocking read of a network or frame-grabber device, waits
    // for the thread to finish and deletes it.
    void finishAndDelete();

    // Starts a record into the log of `logFilePath` (the log data file)
    // from `startTimeInUs` back by the pre-trigger window, not before the
    // last break. Stores the record phase into the source.
    void record(const QString& logFilePath, qint64 startTimeInUs);
    // Drains the ring buffer into the running log, closes it; the next
    // record reaches back at most to `breakTimeInUs`.
    void breakRecord(qint64 breakTimeInUs);

    int getCurrentFPS() const { return m_currentFPS.load(); }
    qint64 getFrameCount() const { return m_frameCount.load(); }
    qint64 getOverrunCount() const { return m_overrunCount.load(); }
    // The start of the log being written (-1 when none was requested).
    qint64 getRecordStartTimeInUs() const { return m_recordStart.load(); }
    // The run flag: true until requestStop.
    bool isRunRequested() const { return m_running.load(); }

    // The local device claims of the whole process (capture indices;
    // GigE Vision cameras are claimed by MAC apart from these).
    static bool isVideoDeviceBusy(int index);

protected:
    void run() override;

private:
    std::shared_ptr<kyvio::VideoCapture> openVideoDevice();
    void captureFrames();
    void captureDualStreamFrames();
    // Mutex held. False only when a needed log cannot be created.
    bool storeFrame(KyIplImageData* frame);
    // Stores `record`. A late one (remaining < 0) comes after one filler
    // frame of `filler` per frame period missed and is marked late; ideal
    // and sinceStart follow the clock past the fillers. countEachMissed: the
    // overrun count grows by the periods missed, else by one. False when
    // the capture is to end (a store failed, or the gap is too long).
    bool storeWithFillers(const KyReference<KyIplImageData>& record, const cv::Mat& filler, qint64 remaining,
                          qint64& ideal, qint64& sinceStart, uint fps, int fourcc, bool countEachMissed);
    void waitForNextFrame(qint64 remainingInUs, qint64 periodInUs);
    // Mutex held: drains the ring buffer into an open log and closes it.
    void drainAndCloseLog();
    // True when the frame due at `now` is late by a whole gap (60 s worth
    // of frames): the capture then ends with the XRUN message.
    bool gapTooLong(qint64 now) const;
    bool warmUp(cv::Mat& scratch, int flag, bool grabAfter);
    void fail(const QString& message);
    qint64 idealTime(qint64 frameCount) const;

    KyVideoSource* m_source; // not owned; outlives the thread
    KyReference<KyTimerBase> m_clock;
    KyReference<KyRingBuffer> m_ringBuffer;

    // Device settings, taken at construction.
    int m_device = 0;
    QString m_deviceName;  // as configured, without a password
    QString m_captureURL;  // network cameras: the URL to open
    QStringList m_deviceList;
    int m_localIndex = -1; // the capture index of a local device
    QString m_gigeMac;     // a GigE Vision camera's MAC text: its claim
    bool m_forceTCP = false;
    QSize m_resolution;
    int m_frameRate = 25;
    int m_rotation = 0;
    int m_flip = 0;
    qint64 m_preTriggerInUs = 0;
    QList<KyImagePreProcessorDescriptor*> m_preProcessors;
    KyVideoEncoderSettings m_encoder;

    QMutex m_mutex;
    QString m_logFilePath;
    std::shared_ptr<kyvio::VideoCapture> m_capture;
    KyReference<KyVideoYCaptureLog> m_log;
    std::atomic<bool> m_running{true};
    std::atomic<qint64> m_overrunCount{0};
    std::atomic<qint64> m_frameCount{0};
    std::atomic<qint64> m_recordStart{-1};
    qint64 m_captureStart = 0;
    qint64 m_lastBreakTime = 0;
    bool m_dualStream = false;
    bool m_claimed = false;
    std::atomic<int> m_currentFPS{0};
    qint64 m_fourcc = 0;
};

#endif // KYVIDEOCAPTURETHREAD_H
