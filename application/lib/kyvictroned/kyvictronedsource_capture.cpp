// KyVictronEdSource: the hooks the packet worker calls on its own thread
// (opening the port, reading blocks into records, closing it, writing and
// reading log frames) and the statistics.
#include "kyvictronedsource.h"

#include "kyserialportdevice.h"
#include "kytimerbase.h"
#include "kyvictroneddata.h"
#include "kyvictronedsourceprivate.h"

#include <QtCore/QElapsedTimer>

namespace {

// Bytes taken from the port per read: its whole receive buffer.
constexpr int ReadChunk = KySerialPortDevice::ReceiveBufferSize;

} // namespace

bool KyVictronEdSource::setupSourceForCapture()
{
    d->reader.reset();
    d->ready.clear();
    d->recordCount = 0;
    d->readFailed = false;

    const KySerialPortInfo port = d->settings.port();
    if (port.isNull()) {
        logMessage(port.portName().isEmpty() ? QStringLiteral("No COM port configured")
                                             : port.portName() + QStringLiteral(" not available"));
        return false;
    }
    d->portName = port.portName();
    const KySerialPortSettings::Line line = d->settings.line();
    d->port.reset(new KySerialPortDevice(port.systemLocation()));
    KySerialPortDevice* device = d->port.get();
    QString failure;
    if (!device->setBaudRate(line.baudRate, KySerialPortDevice::AllDirections))
        failure = QStringLiteral("Failed to set baud-rate: ");
    else if (!device->setDataBits(line.dataBits))
        failure = QStringLiteral("Failed to set data-bits: ");
    else if (!device->setParity(line.parity))
        failure = QStringLiteral("Failed to set parity: ");
    else if (!device->setStopBits(line.stopBits))
        failure = QStringLiteral("Failed to set stop-bits: ");
    else if (!device->open(QIODevice::ReadOnly))
        failure = QStringLiteral("Failed to open COM port(") + port.portName() + QStringLiteral("): ");
    if (!failure.isEmpty()) {
        logMessage(failure + device->errorString());
        finishCapture();
        return false;
    }
    return true;
}

KyReference<KyData> KyVictronEdSource::captureFrame(int timeoutMs, KyTimerBase* clock, bool& error)
{
    KySerialPortDevice* device = d->port.get();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!d->ready.isEmpty()) {
            ++d->recordCount;
            return KyReference<KyData>(d->ready.takeFirst());
        }
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0 || !device)
            return KyReference<KyData>();
        QElapsedTimer call;
        call.start();
        if (!device->waitForReadyRead(int(left))) {
            // A time-out returns after the whole wait; an earlier false is
            // a failed port (removed, or its far end gone): an error step,
            // so that the worker gives up after 100 of them in a row.
            if (call.nsecsElapsed() < left * 1000000 - 1000000) {
                error = true;
                if (!d->readFailed)
                    logMessage(QStringLiteral("ERROR: Failed to read from COM port(") + d->portName
                               + QStringLiteral("): ") + device->errorString());
                d->readFailed = true;
            }
            return KyReference<KyData>();
        }
        char buffer[ReadChunk];
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n <= 0)
            continue;
        const int failed = d->reader.feed(buffer, int(n), clock, d->ready);
        for (int i = 0; i < failed; ++i) {
            const qint64 count = ++d->failedBlocks;
            logMessage(QStringLiteral("WARNING: VE.Direct block with a wrong checksum (sum 0x%1), record "
                                      "dropped; %2 so far")
                           .arg(d->reader.lastFailedSum(), 2, 16, QLatin1Char('0'))
                           .arg(count));
        }
    }
}

void KyVictronEdSource::finishCapture()
{
    if (d->port) {
        d->port->close();
        d->port.reset();
    }
    d->reader.reset();
    d->ready.clear();
}

QList<KyReference<KyData>> KyVictronEdSource::computeStatistics(qint64)
{
    // Records received, nothing sent, overruns, failed blocks.
    emit updateStatisticCounts(d->recordCount.load(), 0, getXRunCount(), d->failedBlocks.load());
    return {};
}

void KyVictronEdSource::stop()
{
    KyGenericPacketDataSource::stop();
    d->recordCount = 0;
    emit updateStatisticCounts(0, 0, 0, d->failedBlocks.load());
}

// --- Records ----------------------------------------------------------------

KyReference<KyData> KyVictronEdSource::readFrame(QDataStream& stream)
{
    return KyReference<KyData>(KyVictronEdData::read(stream));
}

bool KyVictronEdSource::writeFrame(QDataStream& stream, qint64 baseTime, KyData* data)
{
    static_cast<KyVictronEdData*>(data)->save(stream, baseTime);
    return true;
}

void KyVictronEdSource::setSWOverrunFlag(KyReference<KyData>) {}

bool KyVictronEdSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return true;
}

void KyVictronEdSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("ved");
    magic = 0xeebbaaee553c1414ULL;
    // The spelling is that of the files already recorded.
    headerText = QStringLiteral("Victor Enegergy device log data file");
}

int KyVictronEdSource::getSeekCacheSize()
{
    return KyVictronEdData::SeekCacheSize;
}

int KyVictronEdSource::getDataFrameStorageSize()
{
    return KyVictronEdData::RecordSize;
}
