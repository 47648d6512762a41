#include "kyxcpworkerthread.h"

#include "a2lparser.h"
#include "kytimerbase.h"
#include "kyxcpdaqitem.h"
#include "kyxcpdata.h"
#include "kyxcpinterface.h"
#include "kyxcpworkerowner.h"

#include <QtCore/QDebug>
#include <QtCore/QtEndian>

namespace {
// Consecutive errors tolerated before the source aborts.
constexpr qint64 MaxConsecutiveErrors = 200;
constexpr unsigned int CommandQueueCapacity = 1023;
} // namespace

KyXCPWorkerThread::AsynchCommand::~AsynchCommand() = default;

KyXCPWorkerThread::KyXCPWorkerThread(KyXCPInterface* transport, KyXCPWorkerOwner* owner, QObject* parent)
    : QThread(parent)
    , m_owner(owner)
    , m_transport(transport)
    , m_commandQueue(new KyQueue(CommandQueueCapacity))
{
    if (m_owner) {
        m_items = m_owner->getDaqItems();
        // Queued commands may wait for room before the session starts.
        if (A2lParser* parser = m_owner->getA2lParser()) {
            const A2lXCP xcp = parser->getXCP();
            if (xcp.isValid())
                m_queueTimeoutInMs.store(qMax(int(xcp.getProtocolLayer().T1), MinimumCommandTimeoutInMs));
        }
    }
    if (m_transport && m_owner) {
        KyXCPWorkerOwner* owner = m_owner;
        m_transport->setLogFunction([owner](const QString& message) { owner->logWorkerMessage(message); });
    }
}

KyXCPWorkerThread::~KyXCPWorkerThread()
{
    // Commands that never ran (a worker never started) fail; the queue
    // releases them.
    m_sessionOver.store(true);
    abandonQueuedCommands();
    m_commandQueue->clear();
    // The transport may outlive this worker, its owner may not.
    if (m_transport)
        m_transport->setLogFunction(nullptr);
}

void KyXCPWorkerThread::stop()
{
    m_run.store(false);
    if (m_transport) {
        m_transport->setActive(false);
        // The measuring loop's read ends now, not at the end of its slice.
        m_transport->wakeReceive();
    }
    wait();
}

bool KyXCPWorkerThread::hasDroppedConnection() const
{
    return m_transport && m_transport->hasDroppedConnection();
}

int KyXCPWorkerThread::sendCommand(const QByteArray& command, QByteArray& response, int timeoutInMs,
                                   qint64* receiveTimeInUs)
{
    if (!m_transport)
        return CommandTimeout;
    // After a stop request only the closing commands go out: the connect
    // and set-up steps left are skipped.
    if (!m_run.load() && !m_closing)
        return CommandTimeout;
    if (timeoutInMs < MinimumCommandTimeoutInMs)
        timeoutInMs = MinimumCommandTimeoutInMs;
    qint64 deadlineInUs = KyTimerBase::getCurrentTimeInUs() + qint64(timeoutInMs) * 1000;

    const int sent = m_transport->send(command, timeoutInMs);
    if (sent != 0)
        return sent;
    handOver(KyXCPData::Command, QStringLiteral("CMD"), 0, KyTimerBase::getCurrentTimeInUs(), 0, command);

    bool stopSeen = false;
    for (;;) {
        if (!stopSeen && !m_run.load()) {
            // A stop request cuts the wait: at once for a command of the
            // session, to StoppingWaitInMs for a closing one.
            if (!m_closing) {
                m_answerOwed = true;
                return CommandTimeout;
            }
            stopSeen = true;
            deadlineInUs = qMin(deadlineInUs, KyTimerBase::getCurrentTimeInUs() + qint64(StoppingWaitInMs) * 1000);
        }
        const qint64 remainingInMs = (deadlineInUs - KyTimerBase::getCurrentTimeInUs()) / 1000;
        if (remainingInMs < 1)
            return CommandTimeout;
        qint64 timeInUs = 0;
        // In slices, so that a stop request is seen within one.
        const int received =
            m_transport->receive(response, timeInUs, int(qMin<qint64>(remainingInMs, StoppingWaitInMs)));
        if (received == KyXCPInterface::ReceiveTimeout)
            continue;
        if (received != 0)
            return received;
        if (receiveTimeInUs)
            *receiveTimeInUs = timeInUs;
        const int answer = handlePacket(response, timeInUs);
        if (answer != NoAnswer)
            return answer;
    }
}

int KyXCPWorkerThread::handlePacket(const QByteArray& packet, qint64 timeInUs)
{
    if (packet.isEmpty())
        return NoAnswer;
    const quint8 pid = quint8(packet.at(0));
    if (pid < 0xFC) {
        decodeDTO(packet, timeInUs);
    } else if (pid == 0xFF) {
        return CommandOk;
    } else if (pid == 0xFE) {
        handOver(KyXCPData::Error, QStringLiteral("ERROR"), 0, timeInUs, 0, packet);
        return CommandRefused;
    } else if (pid == 0xFD) {
        const qint64 code = packet.size() > 1 ? quint8(packet.at(1)) : 0;
        handOver(KyXCPData::EventBase + code, QStringLiteral("EVENT"), 0, timeInUs, 0, packet);
    } else {
        handleServiceRequest(packet, timeInUs);
    }
    return NoAnswer;
}

void KyXCPWorkerThread::readFor(int timeInMs, bool untilAnswer)
{
    if (!m_transport)
        return;
    const qint64 deadlineInUs = KyTimerBase::getCurrentTimeInUs() + qint64(timeInMs) * 1000;
    for (;;) {
        const qint64 remainingInMs = (deadlineInUs - KyTimerBase::getCurrentTimeInUs()) / 1000;
        if (remainingInMs < 1)
            return;
        QByteArray packet;
        qint64 timeInUs = 0;
        const int received = m_transport->receive(packet, timeInUs, int(remainingInMs));
        if (received == KyXCPInterface::ReceiveTimeout)
            continue;
        if (received != 0)
            return;
        if (untilAnswer) {
            if (handlePacket(packet, timeInUs) != NoAnswer)
                return;
        } else if (!packet.isEmpty() && quint8(packet.at(0)) < 0xFC) {
            decodeDTO(packet, timeInUs);
        }
    }
}

void KyXCPWorkerThread::countError()
{
    ++m_errorCount;
    if (m_errorCount > MaxConsecutiveErrors && m_owner) {
        m_owner->logWorkerMessage(QStringLiteral("FATAL: Too many consecutive errors, aborting"));
        m_owner->abortFromWorker();
    }
}

void KyXCPWorkerThread::handleServiceRequest(const QByteArray& packet, qint64 receiveTimeInUs)
{
    const QByteArray rest = packet.mid(1);
    if (rest.isEmpty())
        return;
    const quint8 code = quint8(rest.at(0));
    if (code == 0) {
        handOver(KyXCPData::ServiceReset, QStringLiteral("SERV"), 0, receiveTimeInUs, 0, rest);
    } else if (code == 1) {
        const QByteArray text = rest.mid(1);
        handOver(KyXCPData::ServiceText, QStringLiteral("SERV"), 0, receiveTimeInUs, 0, text);
        // Only a text seen while the session is set up names the device.
        if (!m_dtoAccepted.load() && QString::fromLatin1(text).contains(QLatin1String("xetk"))) {
            if (m_owner)
                m_owner->logWorkerMessage(QStringLiteral("*** ETAS X-ETK detected"));
            m_xetkDetected = true;
        }
    }
}

void KyXCPWorkerThread::handOver(qint64 id, const QString& signalName, double value, qint64 l1TimeInUs, int flags,
                                 const QByteArray& data)
{
    if (!m_owner)
        return;
    m_owner->handleWorkerData(new KyXCPData(id, signalName, value, m_owner->getCurrentTimeStampInUs(), l1TimeInUs,
                                            flags, data));
}

void KyXCPWorkerThread::handOverResponse(quint8 commandCode, const QString& text)
{
    handOver(KyXCPData::Response, QStringLiteral("RESP"), 0, KyTimerBase::getCurrentTimeInUs(),
             int(quint32(commandCode) << 24), text.toUtf8());
}

void KyXCPWorkerThread::appendWord(QByteArray& packet, quint16 value) const
{
    char bytes[2];
    if (isLittleEndian())
        qToLittleEndian(value, bytes);
    else
        qToBigEndian(value, bytes);
    packet.append(bytes, 2);
}

void KyXCPWorkerThread::appendDWord(QByteArray& packet, quint32 value) const
{
    char bytes[4];
    if (isLittleEndian())
        qToLittleEndian(value, bytes);
    else
        qToBigEndian(value, bytes);
    packet.append(bytes, 4);
}

quint16 KyXCPWorkerThread::readWord(const char* bytes) const
{
    return isLittleEndian() ? qFromLittleEndian<quint16>(bytes) : qFromBigEndian<quint16>(bytes);
}

quint32 KyXCPWorkerThread::readDWord(const char* bytes) const
{
    return isLittleEndian() ? qFromLittleEndian<quint32>(bytes) : qFromBigEndian<quint32>(bytes);
}

quint64 KyXCPWorkerThread::readQWord(const char* bytes) const
{
    return isLittleEndian() ? qFromLittleEndian<quint64>(bytes) : qFromBigEndian<quint64>(bytes);
}
