#ifndef KYGENERICPACKETDATASOURCE_H
#define KYGENERICPACKETDATASOURCE_H

#include "kylib_global.h"
#include "kydatasource.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVector>

class KyData;
class KyGenericPacketDataSourcePrivate;
class KyGenericPacketDataSourceThread;
class KyTimerBase;
class QDataStream;
class QFile;

// Data source whose log file is a packet stream: a header naming the kind of
// data, then records of one fixed size (getDataFrameStorageSize). Base of
// the bus and device sources (CAN, LIN, sockets, GPS ...).
//
// One worker thread (KyGenericPacketDataSourceThread) does all time-critical
// work: capture, the pre-trigger window, writing the log file, dispatching
// to listeners, replay against the playback clock, seek and search. The
// public operations only store parameters and move the worker to a new state
// under its mutex; the worker reports through the signals of KySource and
// KyDataSource. A subclass supplies the device and record specifics through
// the protected hooks and never touches the thread, ring buffer or header.
//
// Every subclass calls shutdownSource() in its own destructor, while its
// overrides still exist (the base destructor does it too, as a last resort,
// but by then only the base versions of the hooks are left).
//
// Hooks run on the worker thread, except: during live playback
// setupSourceForCapture, captureFrame, setSWOverrunFlag, adjustTimeDrift,
// computeStatistics and finishCapture run on the live capture thread (what
// the set-up makes belongs to the thread that waits on it), while
// preLivePlaybackFrame and livePlaybackFrame(s) run on the worker, between
// the end of the set-up and the start of finishCapture; the file hooks reached by record, breakRecord, play,
// startSearch, startIterate, checkAndRecoverLogFile and cloneLogData run on
// the caller's thread (the first four under the worker's mutex). A hook must
// not call the public operations of its own source.
//
// Times are signed 64-bit microseconds.
class KYLIB_EXPORT KyGenericPacketDataSource : public KyDataSource
{
    Q_OBJECT
public:
    // Most records live playback hands to livePlaybackFrames at once.
    static constexpr int LivePlaybackBatchSize = 64;

    KyGenericPacketDataSource();

    void setPreTriggerTimeInUs(qint64 timeInUs) override;
    bool prepare(KyTimerBase* clock) override;
    bool record(KyLogDataFile* file, qint64 startTime) override;
    bool breakRecord(KyLogDataFile* file, qint64 time) override;
    bool play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file) override;
    void stop() override;
    void waitForIdle() override;
    bool isIdle() const override;
    bool seekToPosition(KyLogDataFile* file, qint64 position) override;
    bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                     KyLogDataFile* file, const QString& text) override;
    KyReference<KyDataSourceIterator> startIterate(KyLogDataFile* file) override;
    // Like startIterate, but the records stamped before the session's time
    // zero (a log whose times go back) are yielded too, in file order, with
    // their times: for exports that give the whole log back.
    KyReference<KyDataSourceIterator> startIterateAll(KyLogDataFile* file) override;
    // Drops file when it is the file of the last seek, with the records
    // cached from it: getData() then finds nothing until the next seek. A
    // seek still running on it ends without reading it again.
    void releaseLogFile(KyLogDataFile* file) override;
    // As releaseLogFile; the subclasses delete their side files too.
    void logFileRemoved(KyLogDataFile* file) override;
    bool checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime) override;
    bool cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime) override;

    // The record at a relative index around the last seek position (0 at the
    // position, -1 the one before ...). Null while capturing or playing;
    // otherwise waits until the worker is idle.
    KyReference<KyData> getData(int index) override;
    // Capture-clock time that is time zero of the file being written.
    qint64 getPresentationTimeOffsetInUs() const override;
    // Wakes a waiting playback so that it follows the new speed.
    void playbackSpeedFactorChanged(float factor) override;

    // Software overruns (full listener queues) since the worker last entered
    // capture, playback, live playback or search. Any thread.
    int getXRunCount() const;
    void incXRunCount();
    KyReference<KyTimerBase> getCaptureTimer() const;
    void setCaptureTimer(KyTimerBase* clock);
    // A snapshot, read without the worker's mutex.
    bool isLivePlaybacking() const;
    // File offset where the next playback starts; 0 = never set.
    qint64 getPlaybackStartPositionInFile() const;
    // File offset of the record found by the last seek.
    qint64 getSeekStartPositionInFile() const;
    // Waits, in steps of at most ms, until the worker's state differs from
    // the one found on entry; returns when a step times out.
    void waitForStateChange(int ms);
    // Stops the worker for good and deletes it. No request may follow.
    void shutdownSource();

protected:
    ~KyGenericPacketDataSource() override;

    // Prepares the device; false aborts the capture.
    virtual bool setupSourceForCapture() = 0;
    // One record from the device, waiting at most timeout ms, stamped on
    // clock. Null with error false: time-out; with error true: receive error.
    virtual KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) = 0;
    virtual void finishCapture() = 0;
    // One record at the stream position; null on failure.
    virtual KyReference<KyData> readFrame(QDataStream& stream) = 0;
    // Live playback, before waiting for a replayed record; may change delay.
    virtual void preLivePlaybackFrame(KyReference<KyData> data, qint64& delay);
    // Live playback, when a replayed record is due: transmit it. False is an
    // error.
    virtual bool livePlaybackFrame(KyReference<KyData> data);
    // Live playback, when several replayed records are due at once (1 to
    // LivePlaybackBatchSize, in file order): transmit them in that order.
    // results receives one entry per record, false for an error. The
    // default calls livePlaybackFrame for each; a device that sends many
    // records in one system call overrides it.
    virtual void livePlaybackFrames(const QVector<KyReference<KyData>>& frames, QVector<bool>& results);
    // Writes one record of getDataFrameStorageSize() bytes with its time
    // relative to startTime.
    virtual bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) = 0;
    // Marks the first record after a failed dispatch.
    virtual void setSWOverrunFlag(KyReference<KyData> data) = 0;
    virtual bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) = 0;
    // The file-name suffix ([A-Za-z0-9]+), the 64-bit magic and the header
    // text of this kind's log files.
    virtual void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) = 0;
    // The header text read from a log file; the result is not used.
    virtual int setDataFileParameters(QString& headerText);
    // Records the data cache keeps before the requested one.
    virtual int getSeekCacheSize() = 0;
    // Fixed size in bytes of one stored record.
    virtual int getDataFrameStorageSize() = 0;
    // Once per second of capture clock while capturing.
    virtual QList<KyReference<KyData>> computeStatistics(qint64 time);
    // Playback, for every statistics record before it is dispatched.
    virtual void dispatchStatistics(KyData* data);
    // Every 500 ms of capture clock while capturing.
    virtual void adjustTimeDrift();
    // Before a log file is opened for reading, repaired or cloned; false
    // refuses the file.
    virtual bool openLogStream(KyLogDataFile* file);
    // Whenever the worker closes its stream, and at the end of repair and clone.
    virtual void closeLogStream();
    // Before a new log file is created by a log-file switch, and on the
    // temporary source that writes a clone; false fails the switch or clone.
    virtual bool handleBreakRecord(KyLogDataFile* file);

private:
    // Time on the session's time line of the last record at or before
    // position `from` that reads with a positive time; 0 when none. Reads
    // only, for a file whose repair failed.
    qint64 lastReadableTime(QFile& file, QDataStream& stream, qint64 headerEnd, qint64 from, KyLogDataFile* logFile);
    // startIterate and startIterateAll.
    KyReference<KyDataSourceIterator> iterate(KyLogDataFile* file, bool keepEarlyRecords);

    friend class KyGenericPacketDataSourceThread;
    friend class KyGenericPacketDataSourceIterator;
    friend class KyPacketLiveCaptureThread;

    KyGenericPacketDataSourcePrivate* d;
};

#endif // KYGENERICPACKETDATASOURCE_H
