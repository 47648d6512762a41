// Queued calibration commands of the XCP worker thread: the queue* entry
// points (any thread) and the SET_MTA, download and upload they run (worker
// thread, between two reads of the measuring loop).
#include "kyxcpworkerthread.h"

#include "a2lmemsegment.h"
#include "a2lparser.h"
#include "kytimerbase.h"
#include "kyxcpdata.h"
#include "kyxcpinterface.h"
#include "kyxcpworkerowner.h"

namespace {
enum : quint8 { SetMtaCode = 0xF6, UploadCode = 0xF5, ShortUploadCode = 0xF4, DownloadCode = 0xF0,
                DownloadNextCode = 0xEF };
// Element counts of one DOWNLOAD block and one UPLOAD are 8 bits.
constexpr int MaxElementsPerCommand = 255;
// How long a refused block download is given to answer its other packets.
constexpr int LateAnswerWindowInMs = 100;

QString hexAddress(quint32 address)
{
    return QStringLiteral("0x%1").arg(address, 0, 16);
}

// " (ERR 0x24)" for an error packet, else nothing.
QString slaveErrorText(int result, const QByteArray& response)
{
    if (result != KyXCPWorkerThread::CommandRefused || response.size() < 2 || quint8(response.at(0)) != 0xFE)
        return QString();
    return QStringLiteral(" (ERR 0x%1)").arg(quint8(response.at(1)), 2, 16, QLatin1Char('0'));
}
} // namespace

class KyXCPWorkerThread::SetMtaCommand : public AsynchCommand
{
public:
    SetMtaCommand(quint8 addressExtension, quint32 address) : m_extension(addressExtension), m_address(address) {}
    void execute(KyXCPWorkerThread& worker) override { worker.setMta(m_extension, m_address); }

private:
    const quint8 m_extension;
    const quint32 m_address;
};

class KyXCPWorkerThread::DownloadCommand : public AsynchCommand
{
public:
    DownloadCommand(int elementCount, const QByteArray& bytes, const QByteArray& previous, quint32 address)
        : m_elementCount(elementCount), m_bytes(bytes), m_previous(previous), m_address(address)
    {
    }
    void execute(KyXCPWorkerThread& worker) override { worker.download(m_elementCount, m_bytes, m_previous); }
    void abandon(KyXCPWorkerThread& worker) override
    {
        worker.reportAbandonedDownload(m_address, m_bytes, m_previous);
    }

private:
    const int m_elementCount;
    const quint32 m_address;
    const QByteArray m_bytes;
    const QByteArray m_previous;
};

class KyXCPWorkerThread::UploadCommand : public AsynchCommand
{
public:
    UploadCommand(quint8 addressExtension, quint32 address, int size)
        : m_extension(addressExtension), m_address(address), m_size(size)
    {
    }
    void execute(KyXCPWorkerThread& worker) override { worker.upload(m_extension, m_address, m_size); }

private:
    const quint8 m_extension;
    const quint32 m_address;
    const int m_size;
};

bool KyXCPWorkerThread::queueSetMta(quint8 addressExtension, quint32 address)
{
    return queueCommand(new SetMtaCommand(addressExtension, address), "SET_MTA");
}

bool KyXCPWorkerThread::queueDownload(int elementCount, const QByteArray& bytes, const QByteArray& previous,
                                      quint32 address)
{
    return queueCommand(new DownloadCommand(elementCount, bytes, previous, address), "DOWNLOAD");
}

bool KyXCPWorkerThread::queueUpload(quint8 addressExtension, quint32 address, int size)
{
    return queueCommand(new UploadCommand(addressExtension, address, size), "UPLOAD");
}

bool KyXCPWorkerThread::queueCommand(AsynchCommand* command, const char* what)
{
    // Nothing may drain the queue (a session that never connected), so a
    // requester waits for room at most T1.
    bool dropped = false;
    m_commandQueue->put(command, m_queueTimeoutInMs.load(), &dropped);
    if (!dropped && m_sessionOver.load()) {
        // Nothing runs it any more: it fails now (and so do others queued
        // after the session's own last look at the queue).
        abandonQueuedCommands();
        return true;
    }
    if (!dropped) {
        // Without DTOs the measuring loop's read would hold the command
        // back for up to its whole slice.
        if (m_transport)
            m_transport->wakeReceive();
        return true;
    }
    const QString message = QStringLiteral("ERROR: XCP command queue full, %1 dropped").arg(QLatin1String(what));
    qCWarning(kyXcp) << message;
    if (m_owner)
        m_owner->logWorkerMessage(message);
    return false;
}

void KyXCPWorkerThread::abandonQueuedCommands()
{
    while (KyRefCountingObjBase* object = m_commandQueue->get(0)) {
        KyReference<KyRefCountingObjBase> held = KyReference<KyRefCountingObjBase>::adopt(object);
        if (auto* command = dynamic_cast<AsynchCommand*>(object))
            command->abandon(*this);
    }
}

void KyXCPWorkerThread::endSession()
{
    m_connected.store(false);
    m_sessionOver.store(true);
    abandonQueuedCommands();
}

QString KyXCPWorkerThread::downloadNotConnectedMessage(quint32 address)
{
    return QStringLiteral("ERROR: calibration download failed: address %1, XCP master is not connected")
        .arg(hexAddress(address));
}

void KyXCPWorkerThread::reportAbandonedDownload(quint32 address, const QByteArray& bytes, const QByteArray& previous)
{
    const QString message = downloadNotConnectedMessage(address);
    if (m_owner) {
        m_owner->logWorkerMessage(message);
        m_owner->downloadFailed(address, bytes, previous, message);
    }
}

void KyXCPWorkerThread::executeQueuedCommands()
{
    // After a stop request the rest stays queued and is released with the
    // thread, so the stop waits for the running command only.
    while (m_run.load()) {
        KyRefCountingObjBase* object = m_commandQueue->get(0);
        if (!object)
            return;
        KyReference<KyRefCountingObjBase> held = KyReference<KyRefCountingObjBase>::adopt(object);
        if (auto* command = dynamic_cast<AsynchCommand*>(object))
            command->execute(*this);
    }
}

int KyXCPWorkerThread::setMta(quint8 addressExtension, quint32 address)
{
    QByteArray packet;
    packet.append(char(SetMtaCode)).append(char(0)).append(char(0)).append(char(addressExtension));
    appendDWord(packet, address);
    QByteArray response;
    const qint64 sentAt = KyTimerBase::getCurrentTimeInUs();
    const int result = sendCommand(packet, response, commandTimeout());
    m_mtaRoundTripInUs = KyTimerBase::getCurrentTimeInUs() - sentAt;
    m_mtaExtension = addressExtension;
    m_mtaAddress = address;
    m_mtaValid = result == CommandOk;
    m_mtaResult = result;
    return result;
}

int KyXCPWorkerThread::download(int elementCount, const QByteArray& bytes, const QByteArray& previous)
{
    const quint32 address = m_mtaAddress;
    const auto fail = [&](int result, const QByteArray& response) {
        m_mtaValid = false;
        m_mtaResult = result;
        const QString message = QStringLiteral("ERROR: calibration download failed: address %1, error %2%3")
                                    .arg(hexAddress(address))
                                    .arg(result)
                                    .arg(slaveErrorText(result, response));
        if (m_owner) {
            m_owner->logWorkerMessage(message);
            m_owner->downloadFailed(address, bytes, previous, message);
        }
        return result;
    };
    // Without a valid MTA the bytes would land at an unknown address.
    if (!m_mtaValid)
        return fail(m_mtaResult, QByteArray());
    const int granularity = m_addressGranularity;
    // Callers count bytes; the slave counts elements of the granularity.
    // Only whole elements of the bytes given are sent.
    elementCount = qMin(elementCount, bytes.size() / granularity);
    if (elementCount < 1) {
        if (bytes.isEmpty())
            return CommandOk;
        const QString message =
            QStringLiteral("ERROR: calibration download failed: address %1, %2 bytes are less than one element of %3")
                .arg(hexAddress(address))
                .arg(bytes.size())
                .arg(granularity);
        if (m_owner) {
            m_owner->logWorkerMessage(message);
            m_owner->downloadFailed(address, bytes, previous, message);
        }
        return CommandRefused;
    }
    qCDebug(kyXcp) << "xcpDownload:" << elementCount << bytes.toHex(' ');

    // DOWNLOAD and DOWNLOAD_NEXT: code, element count, and with DWORD
    // granularity two alignment bytes, then whole elements up to MAX_CTO.
    const QByteArray alignment(granularity == 4 ? 2 : 0, '\0');
    const int headerSize = 2 + alignment.size();
    const int perPacket = qBound(1, (m_maxCto - headerSize) / granularity, MaxElementsPerCommand);
    // A block is one DOWNLOAD (announcing the block's elements) and
    // DOWNLOAD_NEXTs, MAX_BS packets at most; without master block mode
    // each DOWNLOAD is a block of its own, answered before the next goes.
    const int packetsPerBlock = m_masterBlockMode ? int(m_maxBs) : 1;
    const int perBlock = qMin(MaxElementsPerCommand, perPacket * packetsPerBlock);

    QByteArray response;
    int done = 0;
    while (done < elementCount) {
        // The value's first packet is a block of its own, answered before
        // anything more goes: the slave answers a block only at its end or
        // with an ERR, which may come after the master has sent the block's
        // next packets. Once the slave has taken the value's start the rest
        // goes in blocks.
        const int block = qMin(elementCount - done, done == 0 ? perPacket : perBlock);
        int left = block;
        int result = CommandOk;
        bool first = true;
        // The slave's MTA moves on with every packet it takes, so one
        // SET_MTA serves the whole value.
        while (left > 0 && result == CommandOk) {
            const int now = qMin(left, perPacket);
            QByteArray packet;
            packet.append(char(first ? DownloadCode : DownloadNextCode)).append(char(left)).append(alignment);
            packet.append(bytes.mid((done + block - left) * granularity, now * granularity));
            left -= now;
            // In a block only the last packet is answered; a refusal of an
            // earlier one is looked for while MIN_ST passes.
            if (left > 0) {
                result = sendWithoutAnswer(packet);
                if (result == CommandOk)
                    result = awaitBlockSeparation(response);
            } else {
                result = sendCommand(packet, response, commandTimeout());
            }
            first = false;
        }
        if (result != CommandOk) {
            // The slave may still answer packets after the one it refused.
            if (block > perPacket && result == CommandRefused)
                readFor(LateAnswerWindowInMs, false);
            return fail(result, response);
        }
        done += block;
        m_mtaAddress += quint32(block * granularity);
    }
    return CommandOk;
}

int KyXCPWorkerThread::awaitBlockSeparation(QByteArray& response)
{
    // MIN_ST counts 100 us. The slave answers only a refused packet of a
    // block, and its ERR takes a round trip: before the next packet the
    // master waits twice the one its SET_MTA took (at least 1 ms, at most
    // T1), so that a refusal in the middle of a value (the first packet was
    // answered) is mostly seen before the next packet goes.
    const qint64 roundTrips = qBound<qint64>(1000, 2 * m_mtaRoundTripInUs, qint64(commandTimeout()) * 1000);
    const qint64 deadlineInUs = KyTimerBase::getCurrentTimeInUs() + qMax(qint64(m_minSt) * 100, roundTrips);
    do {
        const qint64 remainingInUs = deadlineInUs - KyTimerBase::getCurrentTimeInUs();
        QByteArray packet;
        qint64 timeInUs = 0;
        // Whole milliseconds of waiting; below one a poll.
        const int received = m_transport->receive(packet, timeInUs, int(qMax<qint64>(0, remainingInUs / 1000)));
        if (received == KyXCPInterface::ReceiveTimeout)
            continue;
        // The stream broke or the connection ended: no use waiting on.
        if (received != 0)
            return received;
        // A positive response amid a block answers nothing of it.
        if (handlePacket(packet, timeInUs) == CommandRefused) {
            response = packet;
            return CommandRefused;
        }
    } while (KyTimerBase::getCurrentTimeInUs() < deadlineInUs && m_run.load());
    return CommandOk;
}

int KyXCPWorkerThread::upload(quint8 addressExtension, quint32 address, int size)
{
    const int granularity = m_addressGranularity;
    const int elementCount = (size + granularity - 1) / granularity;
    if (elementCount < 1)
        return CommandOk;
    // A positive response: PID, granularity − 1 alignment bytes, the data.
    const int perPacket = qBound(1, (m_maxCto - granularity) / granularity, MaxElementsPerCommand);

    QByteArray data;
    QByteArray response;
    int result = CommandOk;
    const auto take = [&](int elements) {
        if (response.size() < granularity + elements * granularity) {
            result = CommandRefused;
            return;
        }
        data.append(response.mid(granularity, elements * granularity));
    };
    if (elementCount <= perPacket) {
        QByteArray packet;
        packet.append(char(ShortUploadCode)).append(char(elementCount)).append(char(0)).append(char(addressExtension));
        appendDWord(packet, address);
        result = sendCommand(packet, response, commandTimeout());
        if (result == CommandOk)
            take(elementCount);
        // SHORT_UPLOAD leaves the MTA behind the data it read.
        m_mtaExtension = addressExtension;
        m_mtaAddress = address + quint32(elementCount * granularity);
        m_mtaValid = result == CommandOk;
        m_mtaResult = result;
    } else {
        result = setMta(addressExtension, address);
        int left = elementCount;
        while (left > 0 && result == CommandOk) {
            const int now = qMin(left, perPacket);
            const QByteArray packet = QByteArray(1, char(UploadCode)) + char(now);
            result = sendCommand(packet, response, commandTimeout());
            if (result == CommandOk)
                take(now);
            left -= now;
        }
        m_mtaAddress = address + quint32(data.size());
        m_mtaValid = result == CommandOk;
        m_mtaResult = result;
    }
    if (result != CommandOk) {
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: calibration upload failed: address %1, error %2%3")
                                          .arg(hexAddress(address))
                                          .arg(result)
                                          .arg(slaveErrorText(result, response)));
        return result;
    }

    // The image is the description's, written here on the worker thread a
    // byte at a time; segments are found (or a 4 KiB page made) per address.
    A2lParser* parser = m_owner ? m_owner->getA2lParser() : nullptr;
    if (!parser)
        return result;
    for (int i = 0; i < size && i < data.size(); ++i) {
        const quint32 at = address + quint32(i);
        const QSharedPointer<A2lMemSegment> segment = parser->findMemSegment(at);
        unsigned char* byte = segment ? segment->getDataPointer(at) : nullptr;
        if (byte)
            *byte = quint8(data.at(i));
    }
    return result;
}

int KyXCPWorkerThread::sendWithoutAnswer(const QByteArray& packet)
{
    const int sent = m_transport ? m_transport->send(packet, qMax(int(commandTimeout()), 200)) : CommandTimeout;
    if (sent == 0)
        handOver(KyXCPData::Command, QStringLiteral("CMD"), 0, KyTimerBase::getCurrentTimeInUs(), 0, packet);
    return sent;
}
