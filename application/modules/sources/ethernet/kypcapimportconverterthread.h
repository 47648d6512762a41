#ifndef KYPCAPIMPORTCONVERTERTHREAD_H
#define KYPCAPIMPORTCONVERTERTHREAD_H

// Worker of the "PCAP" importer: reads a pcap file with libpcap and writes
// its frames into the Ethernet log (".etg" and its ".data" side file) of one
// source in one session. The thread only writes the files; the log data
// file, a new source and a new session join the project in finish(), on
// the GUI thread after the thread has ended, so the session tree never
// reads a session whose file list changes under it.

#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyEthernetFrameData;
class KyEthernetSource;
class KyLogDataFile;
class KyProject;
class KySession;

class KyPcapImportConverterThread : public QThread
{
    Q_OBJECT
public:
    static constexpr quint64 LogMagic = 0xEBEDBADFCA1CA1CBull;
    static constexpr quint64 DataMagic = 0xECEDBADFCA2CA3CBull;

    KyPcapImportConverterThread(KyProject* project, const QString& path);
    // Waits for the thread; drops a new session or source that got no log.
    ~KyPcapImportConverterThread() override;

    // GUI thread, before start(): the session (null: a new one) and the
    // source (null: the project's first Ethernet source for a new session,
    // else a new packet-capture source) the frames go to.
    void setupImportTarget(KySession* session, KyEthernetSource* source);
    // GUI thread: runs the thread under a modal progress dialog ("Abort
    // Import", shown through the dialog seam), waits for its end, then
    // finish().
    void runWithDialog(const QString& label);
    // GUI thread, after the thread has ended: adds the log data file to the
    // session, a new source to the project and a new session to the project.
    // Nothing changes when no frame was written.
    void finish();

    KySession* session() const;
    KyEthernetSource* source() const;
    bool isSourceCreated() const { return m_sourceCreated; }

signals:
    void progress(int percent);
    void importFinished();

public slots:
    // Any thread: the import stops after the frame in hand.
    void abort() { m_running.store(false); }

protected:
    void run() override;

private:
    // Import thread: false ends the import.
    bool writeImportedFrame(KyEthernetFrameData* frame);
    void logMessage(const QString& text);

    KyProject* m_project;
    QString m_path;
    std::atomic<bool> m_running{true};
    KyReference<KySession> m_session;
    bool m_sessionCreated = false;
    bool m_madeSessionDirectory = false;
    KyReference<KyEthernetSource> m_source;
    bool m_sourceCreated = false;
    // Whole second of the first frame, local time.
    QDateTime m_startDateTime;
    // Latest frame time written, µs from the first frame's whole second; -1
    // before the first.
    qint64 m_endTime = -1;
    // Made with the first frame, joined to the session in finish().
    KyReference<KyLogDataFile> m_logDataFile;
    QFile m_logFile;
    QFile m_dataFile;
    QDataStream m_logStream;
    QDataStream m_dataStream;
};

#endif // KYPCAPIMPORTCONVERTERTHREAD_H
