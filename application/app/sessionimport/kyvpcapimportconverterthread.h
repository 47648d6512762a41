#ifndef KYVPCAPIMPORTCONVERTERTHREAD_H
#define KYVPCAPIMPORTCONVERTERTHREAD_H

// Worker of the VPcap import. It reads the capture with libpcap's offline
// reader and writes every CAN and FlexRay frame into the log of its channel;
// the sources it makes, the log data files and a new session reach the
// project only in finish(), on the GUI thread after the thread has ended.

#include "canchannelcontainervpcap.h"
#include "flexraychannelcontainervpcap.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyDataSource;
class KyLogDataFile;
class KyProject;
class KySession;

class KyVPcapImportConverterThread : public QThread
{
    Q_OBJECT
public:
    // session null: a new session; newSourcesOnly: every channel gets a new
    // source; deviceOffset: added to a CAN channel number to find its source.
    KyVPcapImportConverterThread(KyProject* project, const QString& path, KySession* session, bool newSourcesOnly,
                                 int deviceOffset);
    ~KyVPcapImportConverterThread() override;

    // GUI thread, before start(): the session (a new one on the project's
    // record timer when none was given) and the project's CAN and FlexRay
    // sources as they are now.
    void prepare();
    // GUI thread, after the thread has ended: adds the new sources, the log
    // data files and a new session to the project; nothing when no channel
    // log was written.
    void finish();
    // prepare(), the thread under the window-modal "Abort Import" progress
    // dialog (through the dialog seam), then finish().
    void runWithDialog();

    KySession* session() const;
    // Packets read; skipped as too short for their frame.
    qint64 packetCount() const { return m_packets; }

signals:
    void progress(int percent);
    void importFinished();

public slots:
    void abort() { m_running.store(false); }

protected:
    void run() override;

private:
    void readCapture();
    void writeCANFrame(int channel, const quint8* frame, int size, quint32 headerFlags, qint64 time,
                       qint64 deviceTime);
    void writeFlexRayFrame(int channel, const quint8* frame, int size, qint64 time, qint64 deviceTime);
    // The log data file of a channel's new log with its file open; null
    // (reported once) when it cannot be opened.
    KyLogDataFile* openChannelLog(int channel, bool flexRay, QFile* file, QDataStream* stream);
    void logMessage(const QString& text);

    KyProject* m_project;
    QString m_path;
    std::atomic<bool> m_running{true};
    KyReference<KySession> m_session;
    bool m_newSession = false;
    bool m_madeSessionDirectory = false;
    QDateTime m_firstPacketDateTime;
    qint64 m_firstSecond = 0;
    qint64 m_packets = 0;
    qint64 m_skipped = 0;
    qint64 m_endTime = 0; // the largest packet time
    QList<KyReference<KyDataSource>> m_canSources;
    QList<KyReference<KyDataSource>> m_flexRaySources;
    // Both kinds, in order of creation.
    QList<KyReference<KyDataSource>> m_createdSources;
    bool m_newSourcesOnly;
    int m_deviceOffset;
    int m_logFileBase = 0;
    QMap<int, KyReference<CANChannelContainerVPcap>> m_canChannels;
    QMap<int, KyReference<FlexRayChannelContainerVPcap>> m_flexRayChannels;
    // Written logs by channel, CAN at 2 × channel, FlexRay at 2 × channel + 1;
    // they go into the session in that order in finish().
    QMap<int, KyReference<KyLogDataFile>> m_logFiles;
    // Keys (as above) of channels whose log could not be opened.
    QSet<int> m_failedChannels;
};

#endif // KYVPCAPIMPORTCONVERTERTHREAD_H
