#ifndef KYDATASOURCE_H
#define KYDATASOURCE_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kysource.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>

class KyDataSourceIterator;
class KyExporter;
class KyLogDataFile;
class KyMarkerDescriptor;
class KyProject;
class KySourceDescriptor;
class KyTimerBase;
class QAction;
class QDomDocument;
class QDomElement;

// Base of every source that records and replays data of its own (packet,
// SQL, video and sound sources). The project's state machine and the
// sessions drive it through prepare, record, breakRecord, stop, play, seek,
// search and iterate, each on one log data file of one session. Times are
// microseconds on the project's clocks.
//
// All operations are called from the GUI thread; implementations hand the
// work to worker threads of their own and report through the signals below,
// which receivers connect with queued connections.
class KYLIB_EXPORT KyDataSource : public KySource
{
    Q_OBJECT
    Q_PROPERTY(bool disabled READ isDisabled WRITE setDisabled)
    Q_PROPERTY(bool recordable READ isRecordable)
public:
    enum PlaybackMode : qint32 {
        NormalPlayback = 0, // read back from the log file and dispatched on the playback clock
        LivePlayback = 1    // as normal, and also sent out through the live device
    };
    Q_ENUM(PlaybackMode)

    explicit KyDataSource(int queueCapacity = 1000);

    // The source's actions followed by the "Disable" action.
    QList<QAction*> actions(QWidget* parent) override;

    // Length of the pre-trigger window kept before a record starts.
    virtual void setPreTriggerTimeInUs(qint64 timeInUs);
    // Starts capturing against the record clock; readiness follows later
    // through ready(). False when capture cannot start.
    virtual bool prepare(KyTimerBase* clock) = 0;
    // Starts writing captured data, from startTime on (pre-trigger window
    // included), into file. False here.
    virtual bool record(KyLogDataFile* file, qint64 startTime);
    // With a file: the record goes on in that file from time on. With null:
    // the record ends.
    virtual bool breakRecord(KyLogDataFile* file, qint64 time) = 0;
    virtual void recordMarker(KyMarkerDescriptor* marker);
    // Replays file against the playback clock; finish() at its end.
    virtual bool play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file) = 0;
    // Leaves the current activity without waiting; clears the ready state.
    virtual void stop() = 0;
    // Blocks until the source is idle.
    virtual void waitForIdle() = 0;
    // Writes "object_id", "disabled" and (when set) "object_name".
    virtual void save(QDomDocument& document, QDomElement& element);
    virtual void load(KyProject* project, QDomElement& element);
    // Second loading pass, once every component of the project exists.
    virtual void delayLoad(KyProject* project, QDomElement& element);
    virtual bool isIdle() const = 0;
    // Positions the source at a time of file; startSeek() and endSeek()
    // around it. False here.
    virtual bool seekToPosition(KyLogDataFile* file, qint64 position);
    virtual bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                             KyLogDataFile* file, const QString& text) = 0;
    // An iterator over the records of file; null here.
    virtual KyReference<KyDataSourceIterator> startIterate(KyLogDataFile* file);
    // An iterator over every record of file, in file order, those stamped
    // before the session's time zero included: for exports that give the
    // log back whole. startIterate here.
    virtual KyReference<KyDataSourceIterator> startIterateAll(KyLogDataFile* file);
    virtual void closeLogFile();
    // file was deleted from its session: a source deletes the files it
    // keeps beside it (index, side file) and lets it go.
    virtual void logFileRemoved(KyLogDataFile* file);
    // file's project closes; the file and everything beside it stay on
    // disk for the next opening. A source that keeps it open lets it go.
    // Nothing here.
    virtual void releaseLogFile(KyLogDataFile* file);
    // Repairs a file left by an interrupted record; endTime receives its
    // last time on the session's time line. When the repair fails, endTime
    // receives the end of what can still be read (0 when nothing).
    virtual bool checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime) = 0;
    // After checkAndRecoverLogFile failed on file: true when the file was
    // left as it was and a later try may repair it, so that the session
    // stays marked as recording and is repaired again when next opened.
    // False here.
    virtual bool isRecoveryRetryable(KyLogDataFile* file) const;
    // Copies the data of [startTime, endTime] (session time) into to. On
    // failure nothing of to stays on disk.
    virtual bool cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime) = 0;
    virtual KySourceDescriptor* getDescriptor() const = 0;
    // Backtrace round after a seek; true while the source wants more rounds.
    virtual bool dispatchBacktrace(int round);
    // The type name of the source kind's descriptor, e.g. "can-device".
    virtual QString getType() = 0;

    bool isDisabled() const { return m_disabled.load(); }
    bool isReady() const { return m_ready.load(); }
    bool isRecordable() const { return m_recordable; }
    bool isSyncOffsetAdjustable() const { return m_syncOffsetAdjustable; }

    // A copy of the exporters offered for the source's log files.
    QList<KyReference<KyExporter>> exporters() const;

public slots:
    void setDisabled(bool _disabled);

signals:
    void ready();
    void abort();
    void finish();
    void match(KyDataSource* source, qlonglong at_position, QString data_content_text);
    void searchStarted();
    void endSearch();
    void searchAborted();
    void refreshData();
    void syncOffsetChanged();

protected:
    ~KyDataSource() override;

    // Thread-safe; true emits ready() (in the calling thread) when the flag
    // changes.
    void setReadyState(bool value);
    void setRecordable(bool value) { m_recordable = value; }
    void setSyncOffsetAdjustable(bool value) { m_syncOffsetAdjustable = value; }
    // Appends a reference; called by subclasses in their constructors.
    void addExporter(KyExporter* exporter);

private:
    // Written by the GUI thread, read by the workers too.
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_disabled{false};
    bool m_recordable = true;
    bool m_syncOffsetAdjustable = false;
    QAction* m_disableAction = nullptr; // Qt child of this source
    QList<KyReference<KyExporter>> m_exporters;
};

#endif // KYDATASOURCE_H
