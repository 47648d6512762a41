// KyRawRS232Source: the hooks the packet worker calls on its own thread
// (setupSourceForCapture, captureFrame, finishCapture; captureFrame on the
// live capture thread during live playback), the framing of received bytes
// into packets, and sending, which runs on the caller's thread.
#include "kyrawrs232source.h"

#include "kyrawrs232data.h"
#include "kyrawrs232sourceprivate.h"
#include "kyserialportdevice.h"
#include "kytimerbase.h"
#include "serial/kyserialportlist.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned ReceivedFlag = KyRawRS232Data::Received;
constexpr unsigned TxFlag = KyRawRS232Data::Tx;
constexpr unsigned TextFlag = KyRawRS232Data::Text;

// The record flag of each modem pin.
unsigned pinFlagsOf(KySerialPortDevice::PinoutSignals pins)
{
    unsigned flags = 0;
    if (pins & KySerialPortDevice::DataTerminalReadySignal)
        flags |= KyRawRS232Data::DTR;
    if (pins & KySerialPortDevice::DataSetReadySignal)
        flags |= KyRawRS232Data::DSR;
    if (pins & KySerialPortDevice::DataCarrierDetectSignal)
        flags |= KyRawRS232Data::DCD;
    if (pins & KySerialPortDevice::RingIndicatorSignal)
        flags |= KyRawRS232Data::RI;
    if (pins & KySerialPortDevice::RequestToSendSignal)
        flags |= KyRawRS232Data::RTS;
    if (pins & KySerialPortDevice::ClearToSendSignal)
        flags |= KyRawRS232Data::CTS;
    return flags;
}

// Holds the device for one thread: the turnstile first, so that a thread
// waiting for the port is next once the holder lets it go.
class IoHold
{
public:
    explicit IoHold(KyRawRS232SourcePrivate* d) : m_d(d)
    {
        d->ioTurnstile.lock();
        d->ioLock.lock();
        d->ioTurnstile.unlock();
    }
    ~IoHold() { m_d->ioLock.unlock(); }
    IoHold(const IoHold&) = delete;
    IoHold& operator=(const IoHold&) = delete;

private:
    KyRawRS232SourcePrivate* m_d;
};

} // namespace

// --- Opening and closing ----------------------------------------------------------

bool KyRawRS232Source::setupSourceForCapture()
{
    const KySerialPortInfo port = d->serial.port();
    qCDebug(kyRawRS232) << "available COM ports " << KySerialPortList::availablePorts().size();
    qCDebug(kyRawRS232).nospace() << "port " << port.portName() << " isNull: " << port.isNull();
    if (port.isNull()) {
        logMessage(d->portName.isEmpty() ? QStringLiteral("No COM port configured")
                                         : d->portName + QStringLiteral(" not available"));
        return false;
    }
    const KySerialPortSettings::Line line = d->serial.line();

    QMutexLocker lock(&d->deviceLock);
    d->clearQueue();
    d->clock = getCaptureTimer();
    d->device = new KySerialPortDevice(port.systemLocation());
    KySerialPortDevice* device = d->device;
    const int rate = d->effectiveBaudRate();
    const auto fail = [this] {
        closeDevice();
        return false;
    };
    if (!device->setBaudRate(rate, KySerialPortDevice::AllDirections))
        logMessage(QStringLiteral("ERROR: Failed to set baudrate: ") + device->errorString() + QStringLiteral(" bit/s"));
    if (!device->setDataBits(line.dataBits))
        logMessage(QStringLiteral("ERROR: Failed to set data-bits: ") + device->errorString());
    if (d->dataMode.load() == FixedPacketSize) {
        d->magicBytesMatched = 0;
        if (!d->parseMagic())
            return fail();
        if (d->magicBytes.size() >= d->packetSize.load()) {
            logMessage(QStringLiteral("WARNING: Magic size exceeds packet size: %1 > %2")
                           .arg(d->magicBytes.size())
                           .arg(d->packetSize.load()));
            return fail();
        }
    }
    if (!device->setParity(line.parity))
        logMessage(QStringLiteral("ERROR: Failed to set parity: ") + device->errorString());
    if (!device->setStopBits(line.stopBits))
        logMessage(QStringLiteral("ERROR: Failed to set stop-bits: ") + device->errorString());
    if (!device->setFlowControl(line.flowControl))
        logMessage(QStringLiteral("ERROR: Failed to set flow-control: ") + device->errorString());
    if (!device->open(QIODevice::ReadWrite)) {
        logMessage(QStringLiteral("ERROR: Failed to open COM port(") + port.portName() + QStringLiteral("): ")
                   + device->errorString());
        return fail();
    }

    // Start bit, data bits, parity bit, stop bits. An index outside the
    // parity list opens the port without parity, and so without its bit.
    double characters = line.dataBits + 1;
    if (line.parity != KySerialPortDevice::NoParity)
        characters += 1;
    if (line.stopBits == KySerialPortDevice::OneStop)
        characters += 1;
    else if (line.stopBits == KySerialPortDevice::TwoStop)
        characters += 2;
    else if (line.stopBits == KySerialPortDevice::OneAndHalfStop)
        characters += 1.5;
    d->characterTime = rate > 0 ? int(characters * 1000000.0 / rate) : 0;
    qCDebug(kyRawRS232) << "Char length (us)" << d->characterTime << characters;

    d->receivedBytes = 0;
    d->readFailed = false;
    {
        QMutexLocker queueLock(&d->queueLock);
        d->sentBytes = 0;
        d->overrun = false;
    }
    d->resetFraming();
    return true;
}

void KyRawRS232Source::finishCapture()
{
    closeCapturePacketDataFile();
    QMutexLocker lock(&d->deviceLock);
    if (d->device)
        closeDevice();
}

void KyRawRS232Source::closeDevice()
{
    {
        IoHold io(d);
        if (d->device && d->device->isOpen())
            d->device->close();
        delete d->device;
        d->device = nullptr;
    }
    d->clock = KyReference<KyTimerBase>();
    d->resetFraming();
    d->earliestNextStart = 0;
    d->clearQueue();
}

// --- Capture ----------------------------------------------------------------------

KyReference<KyData> KyRawRS232Source::captureFrame(int waitMs, KyTimerBase*, bool& error)
{
    KyReference<KyData> queued = d->takeQueued();
    if (queued)
        return queued;
    if (d->readFailed && isLivePlaybacking()) {
        // Said once, with the abort; until the stop comes the thread waits
        // here instead of turning.
        QThread::msleep(ulong(std::max(waitMs, 0)));
        return KyReference<KyData>();
    }

    // The wait goes in slices that each hold the port, so that a send from
    // another thread is not kept waiting for a whole wait.
    bool arrived = false;
    bool failed = false;
    QElapsedTimer waited;
    waited.start();
    do {
        IoHold io(d);
        KySerialPortDevice* device = d->device;
        if (!device)
            break;
        const int slice = std::min(waitMs, KyRawRS232SourcePrivate::IoSliceMs);
        QElapsedTimer call;
        call.start();
        if (!device->waitForReadyRead(slice)) {
            // A time-out takes the whole slice; a port that went away (an
            // adapter pulled, the far end closed) fails at once, every time.
            if (slice > 1 && call.elapsed() < slice - 1
                && device->errorString().startsWith(QLatin1String("ReadFile failed"))) {
                if (!d->readFailed.exchange(true)) {
                    logMessage(QStringLiteral("ERROR: Failed to read from COM port(") + d->portName
                               + QStringLiteral("): ") + device->errorString());
                    // A capture gives up after a run of failed reads; a
                    // live playback has nothing more to send or read.
                    if (isLivePlaybacking())
                        emit abort();
                }
                failed = true;
                break;
            }
        } else {
            const qint64 count = device->bytesAvailable();
            if (count > 0) {
                // Bytes already framed leave the buffer before it grows.
                if (d->rxStart > 0 && d->rxStart * 2 >= d->rx.size()) {
                    d->rx.remove(0, d->rxStart);
                    d->lineScanFrom -= d->rxStart;
                    d->rxStart = 0;
                }
                const int old = d->rx.size();
                d->rx.resize(old + int(count));
                const qint64 got = device->read(d->rx.data() + old, count);
                d->rx.resize(old + int(std::max<qint64>(got, 0)));
                d->pinFlags = pinFlagsOf(device->pinoutSignals());
                arrived = got > 0;
            }
        }
    } while (!arrived && waited.elapsed() < waitMs);
    if (!arrived) {
        // The worker counts the failures and gives up after a run of them
        // (a live playback was aborted at the first).
        error = failed && !isLivePlaybacking();
        if (failed || !d->device)
            QThread::msleep(ulong(std::min(waitMs, KyRawRS232SourcePrivate::IoSliceMs)));
        return KyReference<KyData>();
    }

    while (d->rx.size() > d->rxStart) {
        if (!readPacket())
            break;
    }

    KyReference<KyData> record = d->takeQueued();
    if (record && record->getTimeStampInUs() < getPresentationTimeOffsetInUs())
        return KyReference<KyData>();
    return record;
}

// One step of the framing over rx: at most one packet. False when the bytes
// for the next step have not come yet (or the capture was aborted).
bool KyRawRS232Source::readPacket()
{
    const int available = d->rx.size() - d->rxStart;
    if (d->packetStartTime < 0) {
        const qint64 now = d->now();
        d->preBufferedTime = qint64(available) * d->characterTime;
        d->packetStartTime = std::max(d->earliestNextStart, now - d->preBufferedTime);
    }

    const int mode = d->dataMode.load();
    QByteArray packet;
    unsigned flags = ReceivedFlag;
    const char* bytes = d->rx.constData() + d->rxStart;
    if (mode == FixedPacketSize) {
        const QByteArray& magic = d->magicBytes;
        int pos = 0;
        while (d->magicBytesMatched < magic.size()) {
            if (pos == available) {
                d->rxStart += pos;
                return false;
            }
            const char byte = bytes[pos++];
            if (byte == magic.at(d->magicBytesMatched)) {
                ++d->magicBytesMatched;
                continue;
            }
            // The byte that breaks a partial match may begin the magic
            // itself, or a tail of the bytes seen may: go on from the
            // longest such tail (which then began that many bytes later).
            const int seen = d->magicBytesMatched + 1;
            int resume = 0;
            for (int length = d->magicBytesMatched; length > 0; --length) {
                const char* tail = magic.constData() + seen - length; // bytes seen are magic[0..matched) + byte
                if (std::memcmp(tail, magic.constData(), size_t(length - 1)) == 0
                    && magic.at(length - 1) == byte) {
                    resume = length;
                    break;
                }
            }
            if (resume == 0) {
                d->rxStart += pos;
                d->magicBytesMatched = 0;
                d->packetStartTime = -1;
                return true;
            }
            d->packetStartTime += qint64(seen - resume) * d->characterTime;
            d->magicBytesMatched = resume;
        }
        // The rest of the packet, gathered in pieces as it comes.
        const int rest = std::max(d->packetSize.load(), int(magic.size())) - magic.size();
        const int take = std::max(0, std::min(rest - d->body.size(), available - pos));
        d->body.append(bytes + pos, take);
        d->rxStart += pos + take;
        if (d->body.size() < rest)
            return false;
        packet = magic + d->body;
        d->body.clear();
        d->magicBytesMatched = 0;
    } else if (mode == NeuroskyProtocol) {
        int used = 0;
        const bool goOn = d->mindWave.run(bytes, available, used, packet);
        d->rxStart += used;
        if (!goOn)
            return false;
        if (!d->mindWave.isComplete()) {
            // Back at the sync hunt: the bytes taken (noise, a broken sync,
            // a packet refused for its checksum) are no part of the next
            // packet, which begins with a later byte.
            if (d->mindWave.state() == KyMindWaveReader::WaitSync) {
                d->packetStartTime = -1;
                d->preBufferedTime = 0;
            }
            return true;
        }
        d->mindWave.restart();
    } else {
        // Text: one line with its line feed, or the first 65,535 bytes of a
        // longer one.
        const int scanFrom = std::max(d->lineScanFrom - d->rxStart, 0);
        const int limit = std::min(available, KyRawRS232SourcePrivate::MaxPacketSize);
        const void* lf = scanFrom < limit ? std::memchr(bytes + scanFrom, '\n', size_t(limit - scanFrom)) : nullptr;
        int length = 0;
        if (lf) {
            length = int(static_cast<const char*>(lf) - bytes) + 1;
        } else if (available >= KyRawRS232SourcePrivate::MaxPacketSize) {
            length = KyRawRS232SourcePrivate::MaxPacketSize;
        } else {
            d->lineScanFrom = d->rxStart + available;
            return false;
        }
        packet = QByteArray(bytes, length);
        d->rxStart += length;
        d->lineScanFrom = d->rxStart;
        flags |= TextFlag;
    }

    const qint64 now = d->now();
    const qint64 expectedEnd = d->packetStartTime + qint64(packet.size()) * d->characterTime;
    d->receivedBytes += packet.size();
    if (mode == FixedPacketSize || mode == NeuroskyProtocol) {
        const qint64 drift = now > expectedEnd ? now - expectedEnd : expectedEnd - now;
        if (drift > KyRawRS232SourcePrivate::MaxDriftInUs) {
            logMessage(QStringLiteral("ERROR: Time is drifting too much - %1 ms").arg(drift / 1000));
            emit abort();
            return false;
        }
    }
    const qint64 endTime = std::max(now - d->preBufferedTime, expectedEnd);
    flags |= d->pinFlags;
    auto* record = new KyRawRS232Data(flags, packet, d->packetStartTime, endTime, int(d->preBufferedTime),
                                      d->rx.size() - d->rxStart);
    d->packetStartTime = -1;
    d->preBufferedTime = 0;
    d->earliestNextStart = endTime + 1;
    return d->enqueue(record);
}

// --- Sending ----------------------------------------------------------------------

bool KyRawRS232Source::rs232Send(const QByteArray& data)
{
    return send(data, TxFlag);
}

bool KyRawRS232Source::rs232Send(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    return send(bytes, TxFlag | TextFlag);
}

bool KyRawRS232Source::send(const QByteArray& bytes, unsigned flags, bool* hungUp)
{
    QMutexLocker lock(&d->deviceLock);
    if (isIdle() || !d->device) {
        logMessage(QStringLiteral("ERROR: COM port is not open"));
        return false;
    }
    const qint64 start = d->now();
    qint64 written = 0;
    {
        IoHold io(d);
        // A refused write gives -1, a failed one 0: either way not all of
        // the bytes were taken.
        written = d->device->write(bytes);
        const bool taken = written == bytes.size();
        if (!taken || !d->device->waitForBytesWritten(KyRawRS232SourcePrivate::FlushWaitMs)) {
            if (hungUp && d->device->isHungUp()) {
                *hungUp = true;
                return false;
            }
            logMessage((taken ? QStringLiteral("ERROR: Failed to flush TX data: ")
                              : QStringLiteral("ERROR: Failed to transmit data: "))
                       + d->device->errorString());
            return false;
        }
    }
    const qint64 now = d->now();
    const qint64 expectedEnd = start + qint64(bytes.size()) * d->characterTime;
    const qint64 drift = now > expectedEnd ? now - expectedEnd : expectedEnd - now;
    if (drift > KyRawRS232SourcePrivate::MaxDriftInUs)
        logMessage(QStringLiteral("ERROR: TX time is drifting too much - %1 ms").arg(drift / 1000));
    d->enqueue(new KyRawRS232Data(flags, bytes, start, std::max(expectedEnd, now), 0, 0));
    {
        QMutexLocker queueLock(&d->queueLock);
        d->sentBytes += written;
    }
    return true;
}

bool KyRawRS232Source::livePlaybackFrame(KyReference<KyData> data)
{
    {
        QMutexLocker lock(&d->deviceLock);
        if (!d->device)
            return false;
    }
    // A port that went away is said once, by the reader, with an abort;
    // the records after it are no failures of their own.
    if (d->readFailed)
        return true;
    bool hungUp = false;
    return (data && send(data->toByteArray(), TxFlag, &hungUp)) || hungUp;
}

void KyRawRS232Source::setSWOverrunFlag(KyReference<KyData> data)
{
    if (auto* record = dynamic_cast<KyRawRS232Data*>(data.data()))
        record->setOverrunFlag();
}

QList<KyReference<KyData>> KyRawRS232Source::computeStatistics(qint64)
{
    qint64 sent = 0;
    {
        QMutexLocker queueLock(&d->queueLock);
        sent = d->sentBytes;
    }
    emit updateStatisticCounts(d->receivedBytes, sent, 0, 0);
    return {};
}
