// The pcap import: the target choice and finish() on the GUI thread, the
// file conversion (run, writeImportedFrame) on the import thread.
#include "kypcapimportconverterthread.h"

#include "kydialogrunner.h"
#include "kyethernet_global.h"
#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kylogdatafile.h"
#include "kypcapethernetsource.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QProgressDialog>

#include <pcap/pcap.h>

namespace {

// Version of the QDataStream encoding of the packet logs.
constexpr int StreamVersion = 12;

void attach(QDataStream& stream, QFile& file)
{
    stream.setDevice(&file);
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

} // namespace

KyPcapImportConverterThread::KyPcapImportConverterThread(KyProject* project, const QString& path)
    : m_project(project), m_path(path)
{
}

KyPcapImportConverterThread::~KyPcapImportConverterThread()
{
    m_running.store(false);
    wait();
}

KySession* KyPcapImportConverterThread::session() const
{
    return m_session.data();
}

KyEthernetSource* KyPcapImportConverterThread::source() const
{
    return m_source.data();
}

void KyPcapImportConverterThread::logMessage(const QString& text)
{
    m_project->logMessage(text);
}

void KyPcapImportConverterThread::setupImportTarget(KySession* session, KyEthernetSource* source)
{
    m_source = source;
    if (session) {
        m_session = session;
    } else {
        m_session = new KySession(m_project->getRecordTimer());
        m_madeSessionDirectory = m_session->createSessionSubDirectory(m_project);
        m_sessionCreated = true;
        if (!m_source) {
            for (const KyReference<KySource>& s : m_project->getDataSourceList()) {
                if (auto* ethernet = qobject_cast<KyEthernetSource*>(s.data())) {
                    m_source = ethernet;
                    break;
                }
            }
        }
    }
    if (m_source)
        return;
    auto* created = new KyPCAPEthernetSource(QStringLiteral("<unknown>"), QStringLiteral("<unknown>"), -1);
    m_source = created;
    created->setObjectID(m_project->nextObjectID());
    m_sourceCreated = true;
    // The next adapter after the highest one the project's Ethernet sources use.
    int device = -1;
    for (const KyReference<KySource>& s : m_project->getDataSourceList()) {
        if (auto* ethernet = qobject_cast<KyEthernetSource*>(s.data()))
            device = qMax(device, ethernet->getDevice());
    }
    created->setDevice(device + 1);
}

void KyPcapImportConverterThread::runWithDialog(const QString& label)
{
    QProgressDialog dialog(label, QStringLiteral("Abort Import"), 0, 100,
                           KySystemUtil::getApplicationTopLevelWindow(nullptr));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    connect(this, &KyPcapImportConverterThread::progress, &dialog, &QProgressDialog::setValue);
    connect(this, &KyPcapImportConverterThread::importFinished, &dialog, &QProgressDialog::close);
    connect(&dialog, &QProgressDialog::canceled, this, &KyPcapImportConverterThread::abort, Qt::DirectConnection);
    start(QThread::InheritPriority);
    KyDialogRunner::exec(&dialog);
    wait();
    finish();
}

void KyPcapImportConverterThread::run()
{
    const qint64 fileSize = QFileInfo(m_path).size();
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* file = pcap_open_offline(m_path.toUtf8().constData(), error);
    if (!file) {
        qCDebug(kyEthernet) << "pcap_open_offline" << m_path << error;
        logMessage(QStringLiteral("Failed to open file %1").arg(m_path));
        emit importFinished();
        return;
    }
    const int linkType = pcap_datalink(file);
    qCDebug(kyEthernet) << "Linktype" << linkType;
    if (linkType != DLT_EN10MB) {
        logMessage(QStringLiteral("ERROR: PCAP - unsupproted Link type %1").arg(linkType));
    } else {
        qint64 base = 0;
        qint64 bytesRead = 0;
        int lastPercent = 0;
        bool first = true;
        qint64 packets = 0;
        qint64 outOfRange = 0;
        while (m_running.load(std::memory_order_relaxed)) {
            pcap_pkthdr* header = nullptr;
            const u_char* bytes = nullptr;
            const int r = pcap_next_ex(file, &header, &bytes);
            if (r == PCAP_ERROR_BREAK)
                break;
            if (r < 0) {
                qCWarning(kyEthernet, "** pcap_next_packet()->%d", r);
                logMessage(QStringLiteral("ERROR: failed to read packet from PCAP file after %1 packets (%2); the "
                                          "rest of the file is unreadable")
                               .arg(packets)
                               .arg(QString::fromLocal8Bit(pcap_geterr(file))));
                break;
            }
            if (!bytes)
                break;
            ++packets;
            // A pcapng stamp is 64 bits of any resolution: a frame whose
            // time does not fit the log's microseconds from the first
            // frame's second is skipped (and counted), not wrapped.
            qint64 whole = 0;
            qint64 at = 0;
            qint64 t = 0;
            if (__builtin_mul_overflow(qint64(header->ts.tv_sec), qint64(1000000), &whole)
                || __builtin_add_overflow(whole, qint64(header->ts.tv_usec), &at)
                || __builtin_sub_overflow(at, first ? whole : base, &t)) {
                ++outOfRange;
                continue;
            }
            if (first) {
                base = whole;
                m_startDateTime = QDateTime::fromSecsSinceEpoch(qint64(header->ts.tv_sec));
                first = false;
            }
            KyReference<KyEthernetFrameData> frame(new KyEthernetFrameData(
                QByteArray(reinterpret_cast<const char*>(bytes), int(header->caplen)), int(header->len), t, t));
            if (!writeImportedFrame(frame.data()))
                break;
            m_endTime = qMax(m_endTime, t);
            bytesRead += header->caplen;
            const int percent = fileSize > 0 ? int(bytesRead * 100 / fileSize) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                emit progress(percent);
            }
        }
        if (outOfRange > 0)
            logMessage(QStringLiteral("WARNING: %1 of %2 frames of %3 were skipped: their times lie beyond what a log "
                                      "holds")
                           .arg(outOfRange)
                           .arg(packets)
                           .arg(m_path));
    }
    pcap_close(file);
    // The last frames sit in the files' buffers until here.
    for (QFile* f : {&m_logFile, &m_dataFile}) {
        if (f->isOpen() && !f->flush()) {
            logMessage(QStringLiteral("ERROR: failed to write %1 - %2").arg(f->fileName(), f->errorString()));
            break;
        }
    }
    m_logStream.setDevice(nullptr);
    m_dataStream.setDevice(nullptr);
    m_logFile.close();
    m_dataFile.close();
    emit importFinished();
}

bool KyPcapImportConverterThread::writeImportedFrame(KyEthernetFrameData* frame)
{
    if (!m_logDataFile) {
        KyReference<KyLogDataFile> file(
            new KyLogDataFile(m_project, m_session.data(), m_source.data(), m_source->getObjectID()));
        file->moveToThread(QCoreApplication::instance()->thread());
        file->setProjectDirectory(m_project->getDirectory());
        file->setObjectID(m_project->nextObjectID());
        file->setSuffix(QStringLiteral("etg"));
        m_logFile.setFileName(file->getPathAndFileName());
        if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(m_logFile.fileName(), m_logFile.errorString()));
            return false;
        }
        attach(m_logStream, m_logFile);
        m_logStream << qint64(LogMagic) << QStringLiteral("Pelkora Ethernet log, imported from PCAP log - %1").arg(m_path);
        m_dataFile.setFileName(m_logFile.fileName() + QStringLiteral(".data"));
        if (!m_dataFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            logMessage(QStringLiteral("ERROR: Failed to open file for writing: %1 (%2) ")
                           .arg(m_dataFile.fileName(), m_dataFile.errorString()));
            m_logStream.setDevice(nullptr);
            m_logFile.close();
            m_logFile.remove();
            return false;
        }
        attach(m_dataStream, m_dataFile);
        m_dataStream << qint64(DataMagic)
                     << QStringLiteral("Ethernet packet data log file imported from PCAP log - %1").arg(m_path);
        m_logDataFile = file;
    }
    frame->save(m_logStream, m_dataStream, 0);
    if (m_logStream.status() != QDataStream::Ok || m_dataStream.status() != QDataStream::Ok) {
        QFile& failed = m_logStream.status() != QDataStream::Ok ? m_logFile : m_dataFile;
        logMessage(QStringLiteral("ERROR: failed to write %1 - %2").arg(failed.fileName(), failed.errorString()));
        return false;
    }
    return true;
}

void KyPcapImportConverterThread::finish()
{
    if (!m_logDataFile) {
        // Nothing was written: a new session's directory goes again, a new
        // source and session go with this object.
        if (m_madeSessionDirectory)
            QDir(m_project->getRecordDirectory()).rmdir(m_session->getSessionSubDirectory());
        return;
    }
    if (m_sourceCreated)
        m_project->addDataSource(m_source.data());
    m_session->insertLogFile(m_session->count(), m_logDataFile.data());
    m_session->updateEndTimeInUs(m_endTime);
    if (m_session->isObjectIDSet()) {
        m_session->setup();
    } else {
        m_session->setStartDateTime(m_startDateTime);
        m_session->setObjectID(m_project->nextObjectID());
        m_project->addNewSession(m_session);
    }
}
