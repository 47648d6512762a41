#ifndef KYCANTEXTEXPORTTHREAD_H
#define KYCANTEXTEXPORTTHREAD_H

#include "kycan_global.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <atomic>

class KyCANDBC;
class KyData;
class KyDataSource;
class KyLogDataFile;
class KySAEData;

// One export of a CAN or CAN FD log into a text format (ASC, Kvaser text,
// plain table): iterates the log through its source on this thread and
// writes the format's header, one line per frame that is not a statistics
// frame, and its trailer. A subclass per format gives the bytes.
//
// Every record of the log is exported, those before the session's time zero
// too. A format whose times cannot lie before its start (ASC) has its start
// moved back to the earliest record's whole second (timeOriginInUs()), and
// the file is written once more when such a record turns up.
//
// A target that cannot be opened logs "Failed to open file for writing";
// a write error (a full device) logs "Failed to write file: %1 (%2) " and
// removes the incomplete target. A finished or aborted export keeps its
// file; an aborted one still ends with the trailer. Messages go to the
// source's log.
class KYCAN_EXPORT KyCANTextExportThread : public QThread
{
    Q_OBJECT
public:
    // channelIndex: the source's device index (the formats that show a
    // channel use it).
    KyCANTextExportThread(KyDataSource* source, KyLogDataFile* logFile, const QString& targetPath,
                          int channelIndex);
    ~KyCANTextExportThread() override;

    // Runs thread under the progress dialog of the dialog seam
    // ("Exporting to %1...", "Abort Export") and returns when it has ended.
    // GUI thread.
    static void runWithProgress(KyCANTextExportThread* thread, const QString& targetPath);

signals:
    // Emitted on this thread each time the whole per cent changes.
    void progress(int percent);
    void finished();

public slots:
    // Any thread: the export stops before the next frame.
    void abort() { m_running.store(false); }

protected:
    void run() override;

    // The message logged when the source gives no iterator.
    virtual QString iterateFailureMessage() const;
    virtual void writeHeader(QByteArray& out) = 0;
    // The line of one frame that is not a statistics frame, with its "\n".
    virtual void writeFrame(QByteArray& out, KyData* record) = 0;
    virtual void writeTrailer(QByteArray& out);

    // The texts a marker (or another internal frame) decodes to through
    // the thread's empty database; empty when it knows no message for it.
    QStringList decodeInternal(KySAEData* frame);

    // False for a format whose times count from its start and cannot be
    // earlier (true here).
    virtual bool timesBeforeStartAllowed() const;
    // Session time (µs) the format's start stands for: 0, or for a format
    // without earlier times the earliest record's whole second at or before
    // it. Times written are record times minus it; the header's date moves
    // by it.
    qint64 timeOriginInUs() const { return m_timeOriginInUs; }

    int channelIndex() const { return m_channelIndex; }
    KyLogDataFile* logFile() const { return m_logFile.data(); }

private:
    void log(const QString& message);
    // One pass over the log into the target; false when it failed (said).
    // earliest: lowered to a record time before timeOriginInUs() when the
    // format cannot hold it (nothing more is written then).
    bool writeOnce(qint64& earliest);

    KyReference<KyDataSource> m_source;
    KyReference<KyLogDataFile> m_logFile;
    QString m_targetPath;
    std::atomic<bool> m_running{true};
    int m_channelIndex;
    qint64 m_timeOriginInUs = 0;
    KyReference<KyCANDBC> m_markerDbc; // this thread only, for one run
};

#endif // KYCANTEXTEXPORTTHREAD_H
