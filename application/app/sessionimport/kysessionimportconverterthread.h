#ifndef KYSESSIONIMPORTCONVERTERTHREAD_H
#define KYSESSIONIMPORTCONVERTERTHREAD_H

// Worker of the phone-session and video imports. prepareImport and
// finishImport run on the caller's (GUI) thread before and after the
// worker; run() converts the phone logs and the video, or copies a
// desktop-format session, on the worker. Everything the worker makes
// (sources, log data files) is moved to the main thread at once and joins
// the project only in finishImport.

#include "kyandroidsessiondata.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <atomic>

class QDataStream;
class QFile;

class KyAndroidSensorSource;
class KyDataSource;
class KyLogDataFile;
class KyProject;
class KySession;
class QFile;
class QIODevice;

class KySessionImportConverterThread : public QThread
{
    Q_OBJECT
public:
    // Most sources one import may need: every source is a component of the
    // project with its own worker thread. A session whose sensor log
    // announces more sensors, or whose desktop-format log files need more
    // new sources, is refused before anything is made.
    static constexpr int MaxNewSources = 64;
    // The longest session a phone log may fill when the session's metadata
    // gives no length, us: a record later than that (a clock that jumped,
    // a damaged or crafted log) is refused.
    static constexpr qint64 MaxSessionLengthInUs = qint64(7) * 24 * 3600 * 1000000;
    // A CAN log silent for longer than this, us, restarts its statistics at
    // the next frame's second: the seconds of the silence beyond the first
    // carry no statistics frames (each would say zero).
    static constexpr qint64 StatisticsGapInUs = qint64(60) * 1000000;
    // The seconds of shorter silences whose statistics a CAN log writes one
    // by one (each a set of six frames saying zero): this many, plus one per
    // frame taken. Beyond that (frames far apart: a crafted log with a frame
    // every 59 s under a length of years) a silence gets statistics at its
    // first and its last second only, as a long one, and a line says how
    // many seconds were left out. So a log's sets of statistics number at
    // most three per frame plus this many.
    static constexpr qint64 StatisticsSilentSeconds = 3600;

    // A session import: the phone session's directory, its record (may be
    // null; a reference is taken) and whether the phone files may be moved.
    KySessionImportConverterThread(KyProject* project, const QString& sessionDirectory, KyAndroidSessionData* data,
                                   bool deleteSourceFiles);
    // A video import of videoFile.
    KySessionImportConverterThread(KyProject* project, const QString& videoFile);
    // Waits for the worker.
    ~KySessionImportConverterThread() override;

    // Caller's thread, before start(): the new session with its directory
    // (unless session is set already) and the project's sources. False
    // when the import is not to run (also when it would need more than
    // MaxNewSources sources, logged with the count).
    bool prepareImport();
    // Caller's thread, after the worker: the new sources (in one step, one
    // save) and the session join the project when the session holds a log
    // data file.
    void finishImport();

    // --- Conversions (worker; public for their tests) ---------------------
    // Each takes a file of the session directory, not yet opened; true when
    // it was converted (possibly cut short), false on a failure it logged.
    // A compressed stream that is damaged or cut short, or that ends inside
    // a record, is logged with the file's name and the records read.
    bool importCANData(QFile& file, int channel);
    bool importCameraData(QFile& file);
    bool importLocationData(QFile& file);
    bool importSensorData(QFile& file);
    // The video re-encoded at a constant rate into target; sets
    // videoLengthInUs.
    bool convertMP4toAVI(const QString& sourcePath, const QString& targetPath);
    // Copies the log files of a desktop-format session.
    void importSessionFiles();
    // Copies source to destination in 64 KiB blocks; false (logged) on a
    // read or write error.
    bool copyDeviceData(QIODevice* source, QIODevice* destination);

    // The state of one import, as the entry operations and the conversions
    // share it. Set before start() and after the worker ended from the
    // caller's thread, in between by the worker only (running by abort).
    KyProject* const project;
    QString sessionDirectory;
    QString videoFilePath;
    bool deleteSourceFiles = false;
    bool createNewVideoSource = false;
    KyReference<KyDataSource> targetVideoSource;
    std::atomic<bool> running{true};
    KyReference<KyAndroidSessionData> sessionData;
    KyReference<KySession> session;
    QDateTime sessionStartTime;
    QList<KyReference<KyDataSource>> existingSources;
    QList<KyReference<KyDataSource>> newSources;
    QHash<int, KyReference<KyAndroidSensorSource>> sensorSourcesByType;
    qint64 lastDataTimeInUs = -1;
    qint64 videoLengthInUs = -1;
    // The sound file was taken into the session.
    bool soundImported = false;
    // The run found nothing to import: finishImport adds nothing and
    // removes what the run left on disk.
    bool nothingImported = false;

signals:
    void progress(int percent);
    void finished();

public slots:
    // Any thread: ends the video conversion, the log conversions and the
    // copies between frames, records or blocks; what was written stays.
    void abort() { running.store(false); }

protected:
    void run() override;

private:
    void logMessage(const QString& text);
    // The session directory's entry `name` when it is a regular file lying
    // inside the directory (a link is resolved and must stay inside): its
    // resolved path. An absent entry gives the plain joined path (which
    // does not exist); anything else an empty path and a log line naming
    // the entry. A phone session copies nothing from outside its folder.
    QString sessionFile(const QString& name);
    // sessionFile without the log line; *refused tells a refused entry.
    QString resolveSessionFile(const QString& name, bool* refused) const;
    // Caller's thread: false, logged with the count, when the session would
    // need more than MaxNewSources sources.
    bool withinSourceLimit();
    // The sensor types a sensor log's header describes, read until more
    // than limit are found; *readable false when the header cannot be read.
    static QSet<int> describedSensorTypes(const QString& path, int limit, bool* readable);
    // A new log data file of source in the session (next object id, the
    // project directory, suffix), moved to the main thread.
    KyReference<KyLogDataFile> newLogFile(KyDataSource* source, const QString& suffix);
    // source moved to the main thread, given an id and kept in newSources.
    void adoptNewSource(KyDataSource* source);
    // The common rules of every record: none is written past the end of the
    // video (the file stops there), and lastDataTimeInUs follows the
    // records written.
    bool pastVideo(qint64 time) const;
    void keepRecord(qint64 time);
    // The latest time a converted record may carry, us from the session
    // start: the length the session's metadata gives, else
    // MaxSessionLengthInUs. The earliest is 0.
    qint64 sessionEndInUs() const;
    // The file of a converted log that takes nothing (its phone log refused
    // before its first record), closed and removed; it never joins the
    // session, so a source made for it does not join the project either.
    void discardOutput(QFile& output);
    // Opens a phone log for reading; false, with a log line, when it does not.
    bool openPhoneLog(QFile& input);
    // Opens a converted log for writing from the start and sets its stream
    // to the project's log format (Qt 4.8, big-endian); false, with a log
    // line, when it does not open.
    bool openLogOutput(QFile& output, QDataStream& stream);
    // The CAN source the phone's CAN or camera log goes to: the project's
    // source on channel (any CAN source when channel is -1), else a new one
    // on that channel (0 for -1).
    KyDataSource* canSourceFor(int channel);
    // A new CAN log of source in the session, output opened on it and its
    // header written; null, with a log line, when it does not open.
    KyReference<KyLogDataFile> openCANLog(KyDataSource* source, QFile& output, QDataStream& out);
    bool importFiles();
    static void vpcapProgressCallback(float percent, void* thread);
    // After a file of the session was taken (converted, copied): noted as
    // taken, or as cut short when the import was cancelled during it.
    void noteTaken(const QString& name);
    // The line of a cancelled import: what the session keeps (its end, us;
    // -1 when not known) and the files it did not reach.
    QString cancelText(bool nothingKept, qint64 endInUs) const;

    QStringList m_takenFiles;
    QStringList m_filesNotReached; // by the cancel
};

#endif // KYSESSIONIMPORTCONVERTERTHREAD_H
