#include "kyvpcapimportconverterthread.h"

#include "kycansource.h"
#include "kycanframedata.h"
#include "kydialogrunner.h"
#include "kyflexrayframedata.h"
#include "kyflexraysource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QProgressDialog>

#include <pcap/pcap.h>

#include <algorithm>

namespace {

constexpr int VPcapHeaderSize = 12;
constexpr int ClassCAN = 1;
constexpr int ClassFlexRay = 7;
constexpr quint32 HeaderFlagError = 0x80;

quint32 littleEndian32(const quint8* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

int channelKey(int channel, bool flexRay)
{
    return 2 * channel + (flexRay ? 1 : 0);
}

} // namespace

KyVPcapImportConverterThread::KyVPcapImportConverterThread(KyProject* project, const QString& path,
                                                           KySession* session, bool newSourcesOnly, int deviceOffset)
    : m_project(project), m_path(path), m_session(session), m_newSourcesOnly(newSourcesOnly),
      m_deviceOffset(deviceOffset)
{
}

KyVPcapImportConverterThread::~KyVPcapImportConverterThread()
{
    wait();
}

KySession* KyVPcapImportConverterThread::session() const
{
    return m_session.data();
}

void KyVPcapImportConverterThread::logMessage(const QString& text)
{
    m_project->logMessage(text);
}

void KyVPcapImportConverterThread::prepare()
{
    if (!m_session) {
        m_session = new KySession(m_project->getRecordTimer());
        m_madeSessionDirectory = m_session->createSessionSubDirectory(m_project);
        m_newSession = true;
    }
    m_logFileBase = m_session->getLogDataFileList().size();
    for (const KyReference<KySource>& s : m_project->getDataSourceList()) {
        if (auto* can = qobject_cast<KyCANSource*>(s.data()))
            m_canSources << KyReference<KyDataSource>(can);
        else if (auto* flexRay = qobject_cast<KyFlexRaySource*>(s.data()))
            m_flexRaySources << KyReference<KyDataSource>(flexRay);
    }
}

void KyVPcapImportConverterThread::run()
{
    readCapture();
    // Closes every channel log.
    m_canChannels.clear();
    m_flexRayChannels.clear();
}

void KyVPcapImportConverterThread::readCapture()
{
    const qint64 size = QFileInfo(m_path).size();
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* capture = nullptr;
    // A large read buffer: records are a few dozen bytes each.
    if (FILE* in = fopen(QFile::encodeName(m_path).constData(), "rb")) {
        setvbuf(in, nullptr, _IOFBF, 1 << 20);
        capture = pcap_fopen_offline(in, error); // owns in from here
        if (!capture)
            fclose(in);
    }
    if (!capture) {
        logMessage(QStringLiteral("Failed to open file %1").arg(m_path));
        emit importFinished();
        return;
    }
    FILE* underlying = pcap_file(capture);
    int percent = 0;
    struct pcap_pkthdr* header;
    const u_char* data;
    int r = 0;
    while (m_running.load() && (r = pcap_next_ex(capture, &header, &data)) == 1) {
        const qint64 absolute = qint64(qint32(header->ts.tv_sec)) * 1000000 + qint64(qint32(header->ts.tv_usec));
        if (m_packets == 0) {
            m_firstSecond = qint32(header->ts.tv_sec);
            m_firstPacketDateTime = QDateTime::fromSecsSinceEpoch(m_firstSecond);
        }
        ++m_packets;
        const qint64 time = absolute - m_firstSecond * 1000000;
        // The session ends with the latest packet, not the last one: a
        // capture's times may go back.
        m_endTime = std::max(m_endTime, time);
        const int captured = int(header->caplen);
        // Only the captured bytes are read: a packet cut short by the
        // capture length is skipped and counted.
        if (header->len >= quint32(VPcapHeaderSize) && captured > 0 && data[0] != 0) {
            if (captured < VPcapHeaderSize) {
                ++m_skipped;
            } else {
                const int ifClass = data[0];
                const int version = data[1];
                const int channel = int(littleEndian32(data + 4) & 0xff);
                const quint32 flags = littleEndian32(data + 8);
                const quint8* frame = data + VPcapHeaderSize;
                const int frameSize = captured - VPcapHeaderSize;
                if (ifClass == ClassCAN && version == 1)
                    writeCANFrame(channel, frame, frameSize, flags, time, absolute);
                else if (ifClass == ClassFlexRay && (version == 0 || version == 1))
                    writeFlexRayFrame(channel, frame, frameSize, time, absolute);
            }
        }
        // The file position moves a few dozen bytes a packet: looked at
        // every 1024 packets, and at the end.
        if (underlying && size > 0 && (m_packets & 1023) == 0) {
            const int p = int(std::min<qint64>(100, qint64(ftell(underlying)) * 100 / size));
            if (p != percent) {
                percent = p;
                emit progress(p);
            }
        }
    }
    if (underlying && size > 0) {
        const int p = int(std::min<qint64>(100, qint64(ftell(underlying)) * 100 / size));
        if (p != percent)
            emit progress(p);
    }
    // PCAP_ERROR_BREAK is the end of the file; any other failure leaves the
    // rest of the file unread.
    if (r == PCAP_ERROR)
        logMessage(QStringLiteral("ERROR: failed to read packet from VPcap file %1 after %2 packets (%3); the rest "
                                  "of the file is unreadable")
                       .arg(m_path)
                       .arg(m_packets)
                       .arg(QString::fromLocal8Bit(pcap_geterr(capture))));
    pcap_close(capture);
    if (m_skipped > 0)
        logMessage(QStringLiteral("WARNING: %1 of %2 packets in %3 were too short for their frame and were skipped")
                       .arg(m_skipped)
                       .arg(m_packets)
                       .arg(m_path));
    emit importFinished();
}

KyLogDataFile* KyVPcapImportConverterThread::openChannelLog(int channel, bool flexRay, QFile* file,
                                                            QDataStream* stream)
{
    QThread* gui = QCoreApplication::instance()->thread();
    KyDataSource* source = nullptr;
    if (!m_newSourcesOnly) {
        if (flexRay) {
            if (channel < m_flexRaySources.size())
                source = m_flexRaySources.at(channel).data();
        } else {
            for (const KyReference<KyDataSource>& s : qAsConst(m_canSources)) {
                if (s->property("device").toInt() == channel + m_deviceOffset) {
                    source = s.data();
                    break;
                }
            }
        }
    }
    KyReference<KyDataSource> created;
    if (!source) {
        const int device = (flexRay ? m_flexRaySources.size() : m_canSources.size()) + m_createdSources.size();
        // Made with its device index: a FlexRay source without a channel
        // takes no other.
        if (flexRay)
            created = new KyFlexRaySource(nullptr, device, m_project);
        else
            created = new KyCANSource(nullptr, device, m_project);
        created->moveToThread(gui);
        created->setObjectID(m_project->nextObjectID());
        source = created.data();
    }
    KyReference<KyLogDataFile> log(new KyLogDataFile(m_project, m_session.data(), source, source->getObjectID()));
    log->moveToThread(gui);
    log->setProjectDirectory(m_project->getDirectory());
    log->setObjectID(m_project->nextObjectID());
    log->setSuffix(flexRay ? QStringLiteral("frg") : QStringLiteral("clg"));
    file->setFileName(log->getPathAndFileName());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Once per channel: its later packets are skipped.
        logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(file->fileName(), file->errorString()));
        m_failedChannels.insert(channelKey(channel, flexRay));
        return nullptr;
    }
    if (created)
        m_createdSources.append(created);
    stream->setDevice(file);
    stream->setByteOrder(QDataStream::BigEndian);
    if (flexRay)
        *stream << KyFlexRaySource::LogMagic
                << QStringLiteral("Pelkora FlexRay log, imported from VPcap log - %1").arg(m_path);
    else
        *stream << KyCANSource::LogMagic << QStringLiteral("Pelkora CAN log, imported from VPcap log - %1").arg(m_path);
    m_logFiles.insert(channelKey(channel, flexRay), log);
    return log.data();
}

void KyVPcapImportConverterThread::writeCANFrame(int channel, const quint8* b, int size, quint32 headerFlags,
                                                 qint64 time, qint64 deviceTime)
{
    quint32 id = 0;
    quint32 flags = 0;
    int length = 0;
    const quint8* payload = nullptr;
    if (headerFlags & HeaderFlagError) {
        if (size < 1) {
            ++m_skipped;
            return;
        }
        if (!(b[0] & 0x02))
            return;
        flags = KyCANSource::FlagErrorFrame;
    } else {
        if (size < 3) {
            ++m_skipped;
            return;
        }
        int dataAt;
        if (b[1] & 0x01) {
            if (size < 6) {
                ++m_skipped;
                return;
            }
            id = (quint32(b[0] & 0x1f) << 24) + (quint32(b[1] & 0xfc) << 16) + (quint32(b[2] & 0x07) << 15)
                 + (quint32(b[3]) << 7) + (b[4] >> 1);
            length = b[5] & 0x0f;
            dataAt = 6;
            flags = KyCANSource::FlagExtended;
        } else {
            id = (quint32(b[0] & 0x1f) << 6) + (b[1] >> 2);
            length = b[2] & 0x0f;
            dataAt = 3;
            flags = KyCANSource::FlagStandard;
        }
        length = std::min(length, 8);
        if (size < dataAt + length) {
            ++m_skipped;
            return;
        }
        payload = b + dataAt;
    }
    CANChannelContainerVPcap* c = m_canChannels.value(channel).data();
    if (!c) {
        if (m_failedChannels.contains(channelKey(channel, false)))
            return;
        KyReference<CANChannelContainerVPcap> made(new CANChannelContainerVPcap);
        KyLogDataFile* log = openChannelLog(channel, false, &made->file, &made->stream);
        if (!log)
            return;
        made->device = log->getSource()->property("device").toInt();
        m_canChannels.insert(channel, made);
        c = made.data();
    }
    KyReference<KyCANFrameData> record(new KyCANFrameData(id, payload, uint(length), flags, deviceTime, time));
    record->save(c->stream, 0);
}

void KyVPcapImportConverterThread::writeFlexRayFrame(int channel, const quint8* b, int size, qint64 time,
                                                     qint64 deviceTime)
{
    if (size < 5) {
        ++m_skipped;
        return;
    }
    const quint32 slot = (quint32(b[0] & 0x07) << 8) + b[1];
    const quint8 cycle = b[4] & 0x3f;
    // The payload length field counts 16-bit words; a payload cut by the
    // capture gives the bytes captured.
    const int length = std::min(2 * (b[2] >> 1), size - 5);
    quint32 flags = 0;
    if (b[0] & 0x08)
        flags |= KyFlexRayFrameData::FlagStartup;
    if (b[0] & 0x10)
        flags |= KyFlexRayFrameData::FlagSync;
    if (b[0] & 0x20)
        flags |= KyFlexRayFrameData::FlagNullFrame;
    if (b[0] & 0x40)
        flags |= KyFlexRayFrameData::FlagPayloadPreamble;
    FlexRayChannelContainerVPcap* c = m_flexRayChannels.value(channel).data();
    if (!c) {
        if (m_failedChannels.contains(channelKey(channel, true)))
            return;
        KyReference<FlexRayChannelContainerVPcap> made(new FlexRayChannelContainerVPcap);
        KyLogDataFile* log = openChannelLog(channel, true, &made->file, &made->stream);
        if (!log)
            return;
        made->device = log->getSource()->property("device").toInt();
        m_flexRayChannels.insert(channel, made);
        c = made.data();
    }
    KyReference<KyFlexRayFrameData> record(
        new KyFlexRayFrameData(slot, cycle, b + 5, quint32(length), flags, deviceTime, time));
    record->save(c->stream, 0);
}

void KyVPcapImportConverterThread::runWithDialog()
{
    prepare();
    QProgressDialog dialog(QStringLiteral("Importing VPcap data from %1...").arg(m_path), QStringLiteral("Abort Import"),
                           0, 100, KySystemUtil::getApplicationTopLevelWindow(nullptr));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    connect(this, &KyVPcapImportConverterThread::progress, &dialog, &QProgressDialog::setValue);
    connect(this, &KyVPcapImportConverterThread::importFinished, &dialog, &QProgressDialog::close);
    connect(&dialog, &QProgressDialog::canceled, this, &KyVPcapImportConverterThread::abort, Qt::DirectConnection);
    start(QThread::currentThread()->priority());
    KyDialogRunner::exec(&dialog);
    wait();
    finish();
}

void KyVPcapImportConverterThread::finish()
{
    if (m_logFiles.isEmpty()) {
        // A new session's directory holds no file: it goes again.
        if (m_madeSessionDirectory)
            QDir(m_project->getRecordDirectory()).rmdir(m_session->getSessionSubDirectory());
        return;
    }
    if (m_packets > 0) {
        m_session->setStartDateTime(m_firstPacketDateTime);
        // Only grows: an existing session may already reach further.
        m_session->updateEndTimeInUs(m_endTime);
    }
    for (const KyReference<KyDataSource>& s : qAsConst(m_createdSources))
        m_project->addDataSource(s.data());
    QList<KyLogDataFile*> files;
    for (const KyReference<KyLogDataFile>& file : qAsConst(m_logFiles))
        files.append(file.data());
    m_session->insertLogFiles(m_logFileBase, files);
    if (m_session->isObjectIDSet()) {
        m_session->setup();
    } else {
        m_session->setObjectID(m_project->nextObjectID());
        m_project->addNewSession(m_session);
    }
}
