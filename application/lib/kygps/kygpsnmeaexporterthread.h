#ifndef KYGPSNMEAEXPORTERTHREAD_H
#define KYGPSNMEAEXPORTERTHREAD_H

// The thread of one NMEA export: reads a GPS log through its source's
// iterator and writes the fixes' NMEA sentences into a text file. Made,
// started, aborted and deleted by the GUI thread; run() on its own thread.

#include "kygps_global.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyLogDataFile;

// The file holds, per fix in recording order, the fix's NMEA text followed
// by a line feed unless the text ends with one; no header. An aborted
// export keeps the fixes written before the abort. A failed write ends the
// export, removes the incomplete file and is logged. Messages go to the
// log of the log data file's source.
class KYGPS_EXPORT KyGPSNMEAExporterThread : public QThread
{
    Q_OBJECT
public:
    // Holds file until deleted. Checks that the log can be read (logs
    // "Failed to open file: ..." when not; the export still runs).
    KyGPSNMEAExporterThread(KyLogDataFile* file, const QString& target);
    // Waits for run() to end.
    ~KyGPSNMEAExporterThread() override;

    // After the thread ended: false when the export failed (no iterator,
    // target not opened or not written), and the text logged for it.
    bool succeeded() const { return m_succeeded; }
    QString errorText() const { return m_errorText; }

signals:
    // Per cent of the log's fixes written, at most every 100 ms while
    // writing. Emitted on the export thread.
    void progress(int percent);
    // run() has ended, whatever the reason (emitted on the export thread, last).
    void finished();

public slots:
    // Any thread: the export stops before the next fix.
    void abort();

protected:
    void run() override;

private:
    void log(const QString& message);
    void fail(const QString& message);

    KyReference<KyLogDataFile> m_logFile;
    const QString m_target;
    std::atomic<bool> m_running{true};
    bool m_succeeded = false; // export thread while running, then GUI thread
    QString m_errorText;
};

#endif // KYGPSNMEAEXPORTERTHREAD_H
