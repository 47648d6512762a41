// KyGPSNMEAExporterThread: the NMEA sentences of one GPS log written to a
// text file, on the export's own thread.
#include "kygpsnmeaexporterthread.h"

#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kygpsdata.h"
#include "kylogdatafile.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Text is gathered into blocks of about this size before each write.
constexpr int kBlockBytes = 64 * 1024;
// Least time between two progress reports, ms.
constexpr qint64 kReportIntervalMs = 100;

} // namespace

KyGPSNMEAExporterThread::KyGPSNMEAExporterThread(KyLogDataFile* file, const QString& target)
    : m_logFile(file), m_target(target)
{
    if (!m_logFile)
        return;
    QFile log(m_logFile->getPathAndFileName());
    if (!log.open(QIODevice::ReadOnly))
        this->log(QStringLiteral("Failed to open file: %1 (%2) ").arg(log.fileName(), log.errorString()));
}

KyGPSNMEAExporterThread::~KyGPSNMEAExporterThread()
{
    wait();
}

void KyGPSNMEAExporterThread::abort()
{
    m_running.store(false);
}

void KyGPSNMEAExporterThread::log(const QString& message)
{
    const KyReference<KyDataSource> source = m_logFile ? m_logFile->getSource() : KyReference<KyDataSource>();
    if (source)
        source->logMessage(message);
    else if (m_logFile)
        m_logFile->logMessage(message);
}

void KyGPSNMEAExporterThread::fail(const QString& message)
{
    m_errorText = message;
    log(message);
}

void KyGPSNMEAExporterThread::run()
{
    m_succeeded = false;
    const KyReference<KyDataSource> source = m_logFile ? m_logFile->getSource() : KyReference<KyDataSource>();
    KyReference<KyDataSourceIterator> iterator =
        source ? source->startIterateAll(m_logFile.data()) : KyReference<KyDataSourceIterator>();
    if (!iterator) {
        fail(QStringLiteral("ERROR: failed to start open: ")
             + (m_logFile ? m_logFile->getPathAndFileName() : QString()));
        emit finished();
        return;
    }
    const quint64 itemCount = iterator->getItemCount();
    qint64 nextReport = KyTimerBase::getCurrentTimeInMs() + kReportIntervalMs;

    QFile file(m_target);
    // Unbuffered: every block reaches the file system at once, so that a
    // full device shows in the write's result.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
        fail(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(m_target, file.errorString()));
        emit finished();
        return;
    }

    QByteArray block;
    block.reserve(kBlockBytes + 4096);
    bool writeFailed = false;
    const auto flush = [&] {
        if (!block.isEmpty() && file.write(block) != qint64(block.size()))
            writeFailed = true;
        block.resize(0); // keeps the capacity
    };
    quint64 written = 0;
    while (m_running.load() && !writeFailed) {
        const KyReference<KyData> record = iterator->nextData();
        if (!record)
            break;
        if (record->getTypeID() != KyTypeId::GPSData)
            continue;
        // The lines as the receiver sent them.
        const QByteArray& text = static_cast<KyGPSData*>(record.data())->getNMEABytes();
        block += text;
        if (!text.endsWith('\n'))
            block += '\n';
        if (block.size() >= kBlockBytes)
            flush();
        ++written;
        if (KyTimerBase::getCurrentTimeInMs() >= nextReport) {
            if (itemCount > 0)
                emit progress(int(qMin<quint64>(written * 100 / itemCount, 100)));
            nextReport = KyTimerBase::getCurrentTimeInMs() + kReportIntervalMs;
        }
    }
    iterator.reset();
    if (!writeFailed)
        flush();
    if (writeFailed) {
        fail(QStringLiteral("Failed to write file: %1 (%2) ").arg(m_target, file.errorString()));
        file.close();
        // Only a file of the export's own: never a device or a link's target.
        const QFileInfo info(m_target);
        if (info.isFile() && !info.isSymLink())
            file.remove();
        emit finished();
        return;
    }
    file.close();
    m_succeeded = true;
    emit finished();
}
