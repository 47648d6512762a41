#ifndef KYGENERICPACKETDATASOURCETHREAD_H
#define KYGENERICPACKETDATASOURCETHREAD_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QDataStream>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>
#include <functional>

class KyData;
class KyGenericPacketDataSource;
class KyLogDataFile;
class KyRingBuffer;
class KyTimerBase;
class QFile;
class QIODevice;

// The worker of a KyGenericPacketDataSource: captures, keeps the pre-trigger
// window, writes the log file, dispatches to listeners, replays, seeks and
// searches. Created and started by the source's constructor at
// QThread::HighestPriority; deleted only by shutdownSource().
//
// One mutex and one wait condition guard every field and every state
// change; each state write is followed by a wake-up of all waiters (the GUI
// thread, a backtrace thread in getData and the worker itself may wait at
// the same time). Capture takes the mutex only to store a record and for
// log-file switches; playback and search only around each record read;
// waiting, dispatching and device hooks run without it.
//
// Log file layout (QDataStream version 12, big-endian): qint64 magic, the
// header text as a QString, then records of getDataFrameStorageSize() bytes
// back to back.
class KYLIB_EXPORT KyGenericPacketDataSourceThread : public QThread
{
public:
    enum State : int {
        Idle = 0,
        Capture = 1,
        Playback = 2,
        LivePlayback = 3,
        Seek = 4,
        Search = 5,
        Shutdown = 6,
        Stop = 7
    };

    // The QDataStream version of every packet log file.
    static constexpr int StreamVersion = 12;

    explicit KyGenericPacketDataSourceThread(KyGenericPacketDataSource* source);
    ~KyGenericPacketDataSourceThread() override;

    // Opens file for reading on stream and returns the file positioned behind
    // the header (owned by the caller; detach the stream before deleting it),
    // or null. Sets the worker's time offset to the file's sync start delay.
    // The caller holds the worker's mutex (lockedOpenLogFile takes it).
    QFile* openLogFile(KyLogDataFile* file, QDataStream& stream);
    QFile* lockedOpenLogFile(KyLogDataFile* file, QDataStream& stream);

    // Time bisection over a packet log: header end h, record size s, target
    // time, offset added to every time read. position receives the offset of
    // the last record whose shifted time is at or before target (h when none
    // is, or with fewer than two records); a false stillWanted() stops early
    // and reports the current probe. False when a record cannot be read.
    static bool bisect(KyGenericPacketDataSource* source, QDataStream& stream, qint64 h, int s, qint64 target,
                       qint64 offset, const std::function<bool()>& stillWanted, qint64& position);

    // [A-Za-z0-9]+: the suffix becomes part of a file name.
    static bool isSafeSuffix(const QString& suffix);
    // Attaches stream to device at StreamVersion, big-endian, status reset.
    static void attachStream(QDataStream& stream, QIODevice* device);
    // Reads the magic and the header text; false when either is cut short.
    static bool readHeader(QDataStream& stream, qint64& magic, QString& headerText);

protected:
    void run() override;

private:
    friend class KyGenericPacketDataSource;
    friend class KyPacketLiveCaptureThread;

    enum class ReadResult { Ok, Skip, Error };

    // All below: caller holds m_mutex unless said otherwise.
    void setState(int state);
    int state() const { return m_state.load(std::memory_order_acquire); }
    void waitForIdleLocked();
    void closeStream();
    // Takes the source's file parameters and gives file their suffix; false
    // (logged) when the suffix is not safe.
    bool applyFileParameters(KyLogDataFile* file, quint64& magic, QString& headerText);
    bool createLogFile(KyLogDataFile* file);
    void writeRecord(KyData* record);
    void drainRingBuffer(int maxCount);
    void flushIfDue(bool force);
    bool switchLogFile(KyData* record);
    // readFrame plus the time offset; Skip for a record before time zero.
    ReadResult readReplayRecord(QDataStream& stream, KyReference<KyData>& record);
    KyReference<KyData> cacheLookup(int index);
    void refillCache(int index);
    void logMessage(const QString& message);
    // Playback and live playback; playbackState is the handler's state, which
    // the helpers below turn to Idle only while it still holds.
    // Seeks m_file to the start position; false (with a warning, Idle) when
    // there is no file, no clock or no start position.
    bool seekPlaybackStart(bool hasClock, int playbackState);
    // readReplayRecord at m_file's position, which must not be at its end.
    // Ok: pendingPosition receives that position. Error: logged, Idle (Stop
    // in live playback, whose device is closed first).
    ReadResult readPlaybackRecord(KyReference<KyData>& record, qint64& pendingPosition, int playbackState);
    // Keeps the resume position (pendingPosition when >= 0, else the file
    // position unless at the end) and turns Idle.
    void endPlayback(qint64 pendingPosition, int playbackState);

    // Handlers, without the mutex on entry.
    // Capture and live playback: sets the device up; false (abort() emitted,
    // Idle while the state is still handlerState) when that fails. Called
    // on the thread that then reads the device: the worker in a capture,
    // the live capture thread in a live playback.
    bool setupDevice(int handlerState);
    // Ends a live playback after an error: Stop while still live-playing.
    // Takes the mutex.
    void stopLivePlayback();
    void idleHandler();
    void captureHandler();
    void playbackHandler();
    void livePlaybackHandler();
    void seekHandler();
    void searchHandler();
    // Stores (under the mutex) and dispatches one captured record.
    void handleCaptured(const KyReference<KyData>& record, bool& overrunFlag);
    // Waits until the clock reaches due; delay is the clock's current delay
    // to it. Waits on m_stateChanged (a state change wakes it) while more
    // than 1 ms remains, then sleeps the rest. False when the caller stops:
    // more than 1 s overdue (logged, abort() emitted) or the state left
    // playbackState.
    bool waitUntilDue(const KyTimerBase& clock, qint64 due, qint64 delay, int playbackState);

    QMutex m_mutex;
    QWaitCondition m_stateChanged;
    std::atomic<int> m_state{Idle};
    KyGenericPacketDataSource* m_source;

    QFile* m_file = nullptr; // the worker's stream file (record or replay)
    QDataStream m_stream;
    bool m_writeFailed = false;
    qint64 m_lastFlushTime = 0;

    std::atomic<qint64> m_presentationTimeOffset{0};
    qint64 m_lastBreakTime = 0;
    std::atomic<qint64> m_playbackStartPosition{0};
    std::atomic<qint64> m_seekStartPosition{0};
    qint64 m_timeOffset = 0;
    KyReference<KyRingBuffer> m_ringBuffer;
    qint64 m_breakTime = 0;
    KyReference<KyLogDataFile> m_pendingLogFile;

    std::atomic<int> m_seekRequestCounter{0};
    KyReference<KyLogDataFile> m_seekLogFile;
    qint64 m_seekTargetTime = 0;
    int m_cacheBaseIndex = -1;
    QList<KyReference<KyData>> m_dataCache; // newest first

    KySourceSearchFilter::SearchType m_searchType = KySourceSearchFilter::FreeTextSearch;
    bool m_searchFlag = false;
    QString m_searchText;

    // Live playback: set by the live capture thread after a failed dispatch.
    std::atomic<bool> m_liveOverrunFlag{false};
};

#endif // KYGENERICPACKETDATASOURCETHREAD_H
