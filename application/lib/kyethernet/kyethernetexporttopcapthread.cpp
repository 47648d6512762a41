// KyEthernetExportToPCAPThread: reads one Ethernet log through its source's
// iterator and writes the PCAP file, on its own thread.
#include "kyethernetexporttopcapthread.h"

#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kyethernetframedata.h"
#include "kygenericpacketdatasource.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

namespace {

constexpr int HeaderSize = 24;
// The snapshot length in the header: libpcap's largest, more than any
// frame a capture stores (a larger one is written over it at the end).
constexpr qint64 SnapLength = 262144;
constexpr int RecordHeaderSize = 16;
// Frames are collected into blocks of about this size before each write.
constexpr int BlockSize = 256 * 1024;
constexpr qint64 UsPerSecond = 1000000;

void putU32(char*& p, quint32 value)
{
    qToLittleEndian<quint32>(value, p);
    p += 4;
}

// A failed export leaves no half file behind; only a regular file of the
// export's own is removed, never a device or what a link points to.
void removeIfOwnFile(QFile& file)
{
    const QFileInfo info(file.fileName());
    if (info.isFile() && !info.isSymLink())
        file.remove();
}

// Floor division: the remainder of a time before 1970 stays 0..divisor-1.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 q = value / divisor;
    return (value % divisor < 0) ? q - 1 : q;
}

} // namespace

KyEthernetExportToPCAPThread::KyEthernetExportToPCAPThread(KyLogDataFile* logFile, const QString& fileName)
    : m_logFile(logFile), m_fileName(fileName)
{
}

KyEthernetExportToPCAPThread::~KyEthernetExportToPCAPThread()
{
    wait();
}

void KyEthernetExportToPCAPThread::abort()
{
    m_running.store(false);
}

void KyEthernetExportToPCAPThread::fail(const QString& text)
{
    m_errorText = text;
    const KyReference<KyDataSource> source = m_logFile ? m_logFile->getSource() : KyReference<KyDataSource>();
    if (source)
        source->logMessage(text);
    else if (m_logFile)
        m_logFile->logMessage(text);
}

void KyEthernetExportToPCAPThread::run()
{
    m_succeeded = false;
    const KyReference<KyDataSource> source = m_logFile ? m_logFile->getSource() : KyReference<KyDataSource>();
    // Every record of the log, in file order: also those stamped before the
    // session's time zero (a capture whose times go back).
    KyReference<KyDataSourceIterator> iterator =
        source ? source->startIterateAll(m_logFile.data()) : KyReference<KyDataSourceIterator>();
    if (!iterator) {
        fail(QStringLiteral("ERROR: failed to start open: ")
             + (m_logFile ? m_logFile->getPathAndFileName() : QString()));
        emit finished();
        return;
    }
    const quint64 itemCount = iterator->getItemCount();
    qint64 nextReport = KyTimerBase::getCurrentTimeInMs() + 100;

    QFile file(m_fileName);
    // Unbuffered: every block goes to the file system at once, so that a
    // full device shows in the write's result.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(QStringLiteral("Failed to open file for writing: %1").arg(QFileInfo(m_fileName).filePath()));
        emit finished();
        return;
    }

    char header[HeaderSize];
    char* h = header;
    putU32(h, 0xa1b2c3d4u);
    qToLittleEndian<quint16>(2, h);
    qToLittleEndian<quint16>(4, h + 2);
    h += 4;
    putU32(h, 0);     // time zone correction
    putU32(h, 0);     // time stamp accuracy
    putU32(h, quint32(SnapLength));
    putU32(h, 1); // Ethernet
    if (file.write(header, HeaderSize) != HeaderSize) {
        fail(QStringLiteral("ERROR: failed to write PCAP header: ") + file.errorString());
        file.close();
        removeIfOwnFile(file);
        emit finished();
        return;
    }

    // The session's wall-clock start in microseconds since the epoch: its
    // whole second, and the sub-second part the session keeps apart (a
    // project file stores the start to the second only).
    qint64 startUs = 0;
    if (KySession* session = m_logFile->getSession()) {
        const QDateTime start = session->getStartDateTime();
        if (start.isValid())
            startUs = floorDiv(start.toMSecsSinceEpoch(), 1000) * UsPerSecond + session->getStartDateTimeUSecs();
    }

    QByteArray block;
    block.reserve(BlockSize + RecordHeaderSize + 65536);
    bool writeFailed = false;
    quint64 frames = 0;
    qint64 largestFrame = 0;
    QString readError;
    while (m_running.load()) {
        const KyReference<KyData> record = iterator->nextData();
        if (!record) {
            readError = iterator->readError();
            break;
        }
        if (record->getTypeID() != KyTypeId::EthernetFrame)
            continue;
        auto* frame = static_cast<KyEthernetFrameData*>(record.data());
        const QByteArray& bytes = frame->data();
        largestFrame = qMax<qint64>(largestFrame, bytes.size());
        const qint64 stamp = startUs + frame->getTimeStampInUs();
        const qint64 seconds = floorDiv(stamp, UsPerSecond);
        char recordHeader[RecordHeaderSize];
        char* r = recordHeader;
        putU32(r, quint32(seconds));
        putU32(r, quint32(stamp - seconds * UsPerSecond));
        putU32(r, quint32(bytes.size()));
        putU32(r, quint32(frame->getPacketLength()));
        block.append(recordHeader, RecordHeaderSize);
        block.append(bytes);
        if (block.size() >= BlockSize) {
            const qint64 size = block.size();
            if (file.write(block) != size) {
                writeFailed = true;
                break;
            }
            block.resize(0);
        }
        ++frames;
        if (KyTimerBase::getCurrentTimeInMs() >= nextReport) {
            if (itemCount > 0)
                emit progress(int(qMin<quint64>(100 * frames / itemCount, 100)));
            nextReport = KyTimerBase::getCurrentTimeInMs() + 100;
        }
    }
    iterator.reset();
    if (!writeFailed && !block.isEmpty() && file.write(block) != qint64(block.size()))
        writeFailed = true;
    // A frame beyond the snapshot length the header gave: the header gives
    // the largest frame's length instead, so that readers keep every byte.
    if (!writeFailed && largestFrame > SnapLength) {
        char snapshot[4];
        qToLittleEndian<quint32>(quint32(largestFrame), snapshot);
        writeFailed = !file.seek(16) || file.write(snapshot, 4) != 4;
    }
    if (writeFailed) {
        fail(QStringLiteral("ERROR: failed to write PCAP file: ") + file.errorString());
        file.close();
        removeIfOwnFile(file);
        emit finished();
        return;
    }
    file.close();
    if (!readError.isEmpty()) {
        // The frames before the damage are a whole capture: it stays.
        fail(QStringLiteral("ERROR: PCAP export stopped after %1 frames, the log is damaged: %2")
                 .arg(frames)
                 .arg(readError));
        emit finished();
        return;
    }
    m_succeeded = true;
    emit progress(100);
    emit finished();
}
