// XCP on TCP and UDP: frame headers, the receive buffer and the counters;
// worker thread.
#include "kyxcpoversocketinterface.h"

#include "kyqueue.h"
#include "kysaedata.h"
#include "kysource.h"
#include "kytimerbase.h"

#include <QtCore/QtEndian>

namespace {

constexpr int HeaderSize = 4;
// Bit of the socket records' flags that marks a received payload.
constexpr quint32 ReceivedFlag = 0x4;
// Longest wait on the listener queue before the active flag is looked at.
constexpr qint64 SliceInMs = 100;

// Put into the listener queue by wakeReceive; carries nothing.
class WakeMarker : public KyRefCountingObjBase
{
};

} // namespace

void KyXCPOverSocketInterface::wakeReceive()
{
    // Never blocks: a full queue is no idle receive.
    m_queue->put(new WakeMarker, 0);
}

KyXCPOverSocketInterface::KyXCPOverSocketInterface(KySource* source, KyTimerBase* timer,
                                                   const QString& transportName)
    : KyXCPInterface(255, false)
    , m_source(source)
    , m_timer(timer)
    , m_queue(source->acquireDataQeue())
    , m_transportName(transportName)
{
}

KyXCPOverSocketInterface::~KyXCPOverSocketInterface()
{
    m_source->releaseDataQueue(m_queue);
}

bool KyXCPOverSocketInterface::open()
{
    m_receiveCounter = 0;
    m_transmitCounter = 0;
    return true;
}

bool KyXCPOverSocketInterface::close()
{
    return true;
}

int KyXCPOverSocketInterface::send(const QByteArray& packet, int timeoutInMs)
{
    Q_UNUSED(timeoutInMs)
    ++m_transmitCounter;
    QByteArray frame(HeaderSize, '\0');
    qToLittleEndian<quint16>(quint16(packet.size()), frame.data());
    qToLittleEndian<quint16>(m_transmitCounter, frame.data() + 2);
    frame.append(packet);
    return sendFrame(frame) ? 0 : -4;
}

bool KyXCPOverSocketInterface::extractFrame(QByteArray& packet)
{
    const bool correction = isDTOLengthCorrection();
    if (m_buffer.size() < (correction ? HeaderSize + 1 : HeaderSize))
        return false;
    const uchar* bytes = reinterpret_cast<const uchar*>(m_buffer.constData());
    int length = qFromLittleEndian<quint16>(bytes);
    const quint16 counter = qFromLittleEndian<quint16>(bytes + 2);
    // Such devices count the header bytes into LEN of DTO frames.
    if (correction && bytes[HeaderSize] < 0xFC && length >= 5)
        length -= HeaderSize;
    if (m_buffer.size() < length + HeaderSize)
        return false;
    ++m_receiveCounter;
    if (counter != m_receiveCounter) {
        qCWarning(kyXcp).noquote() << m_transportName
                                   << m_source->getObjectText() + QLatin1String(" RX control count missmatch")
                                   << counter << m_receiveCounter;
        m_receiveCounter = counter;
    }
    packet = m_buffer.mid(HeaderSize, length);
    m_buffer.remove(0, length + HeaderSize);
    return true;
}

int KyXCPOverSocketInterface::receive(QByteArray& packet, qint64& timeInUs, int timeoutInMs)
{
    const qint64 deadline = m_timer->elapsedInUs() + qint64(timeoutInMs) * 1000;
    qint64 remaining = timeoutInMs;
    do {
        if (extractFrame(packet)) {
            timeInUs = m_timer->elapsedInUs();
            return 0;
        }
        KyReference<KyRefCountingObjBase> item
            = KyReference<KyRefCountingObjBase>::adopt(m_queue->get(int(qBound<qint64>(0, remaining, SliceInMs))));
        if (!isActive())
            return ReceiveTimeout;
        if (isWakeable() && dynamic_cast<WakeMarker*>(item.data()))
            return ReceiveTimeout;
        if (auto* record = dynamic_cast<KySAEData*>(item.data())) {
            if (record->getFlags() & ReceivedFlag)
                m_buffer.append(record->toByteArray());
        }
        remaining = (deadline - m_timer->elapsedInUs()) / 1000;
    } while (remaining > 0);
    return ReceiveTimeout;
}
