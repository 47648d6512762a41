#ifndef KYETHERNETEXPORTTOPCAPTHREAD_H
#define KYETHERNETEXPORTTOPCAPTHREAD_H

// The thread of one PCAP export: reads the log data file through its
// source's iterator and writes the capture file. Made, started, aborted and
// deleted by the GUI thread; run() on its own thread.

#include "kyethernet_global.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyLogDataFile;

// The file written, all fields little-endian:
//   header (24 bytes): magic 0xa1b2c3d4, version 2.4, time zone 0,
//     accuracy 0, snapshot length 262144 (or the largest frame's captured
//     length when that is larger), link type 1 (Ethernet)
//   per frame: seconds and microseconds since 1970-01-01 UTC (microseconds
//     always 0..999999), captured length, wire length (the frame's packet
//     length), the captured bytes
// Every record of the log, in file order, also those before the session's
// time zero; a frame's stamp is the session's start plus the frame's time.
// A log that cannot be read to its end ends the export with the frames
// before the damage in the file and the export failed, saying how many were
// written and which record could not be read.
class KYETHERNET_EXPORT KyEthernetExportToPCAPThread : public QThread
{
    Q_OBJECT
public:
    KyEthernetExportToPCAPThread(KyLogDataFile* logFile, const QString& fileName);
    ~KyEthernetExportToPCAPThread() override;

    // After the thread ended: whether it wrote every frame (or was aborted)
    // into a whole file, and else why not (the text also logged).
    bool succeeded() const { return m_succeeded; }
    QString errorText() const { return m_errorText; }

signals:
    // Per cent of the frames written; at most every 100 ms, and 100 at the
    // end of an export that did not fail. Emitted on the export thread.
    void progress(int percent);
    // The export is over (emitted on the export thread, last).
    void finished();

public slots:
    // The export ends after the frame being written. Any thread.
    void abort();

protected:
    void run() override;

private:
    // Logs text on the source (else the log data file) and keeps it.
    void fail(const QString& text);

    KyReference<KyLogDataFile> m_logFile;
    const QString m_fileName;
    std::atomic<bool> m_running{true};
    bool m_succeeded = false;
    QString m_errorText;
};

#endif // KYETHERNETEXPORTTOPCAPTHREAD_H
