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
// Malformed datagrams logged one by one; the rest are counted only.
constexpr qint64 LoggedMalformedDatagrams = 10;
// Bytes of a dropped datagram shown in its warning.
constexpr int ShownDatagramBytes = 16;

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
                                                   const QString& transportName, bool datagrams)
    : KyXCPInterface(255, false)
    , m_source(source)
    , m_timer(timer)
    , m_queue(source->acquireDataQeue())
    , m_transportName(transportName)
    , m_datagrams(datagrams)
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
    m_malformedDatagrams = 0;
    m_buffer.clear();
    return true;
}

bool KyXCPOverSocketInterface::close()
{
    if (m_malformedDatagrams > LoggedMalformedDatagrams)
        log(QStringLiteral("WARNING: %1 malformed XCP datagrams dropped in this session")
                .arg(m_malformedDatagrams));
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

int KyXCPOverSocketInterface::frameSize(const uchar* bytes, int available) const
{
    const bool correction = isDTOLengthCorrection();
    if (available < (correction ? HeaderSize + 1 : HeaderSize))
        return -1;
    int length = qFromLittleEndian<quint16>(bytes);
    // Such devices count the header bytes into LEN of DTO frames.
    if (correction && bytes[HeaderSize] < 0xFC && length >= 5)
        length -= HeaderSize;
    return HeaderSize + length;
}

void KyXCPOverSocketInterface::takeDatagram(const QByteArray& datagram)
{
    const uchar* bytes = reinterpret_cast<const uchar*>(datagram.constData());
    const int size = datagram.size();
    int at = 0;
    int frame = -1;
    while (at < size) {
        frame = frameSize(bytes + at, size - at);
        if (frame < 0 || frame > size - at)
            break;
        at += frame;
    }
    if (size > 0 && at == size) {
        m_buffer.append(datagram);
        return;
    }
    // Its counter is not taken either: a frame after it that continues the
    // count of the good ones is no jump.
    ++m_malformedDatagrams;
    if (m_malformedDatagrams > LoggedMalformedDatagrams)
        return;
    QString why;
    if (size == 0)
        why = QStringLiteral("empty");
    else if (frame < 0)
        why = QStringLiteral("%1 bytes after the last frame are no frame header").arg(size - at);
    else
        why = QStringLiteral("LEN %1 at byte %2 exceeds the %3 bytes left")
                  .arg(qFromLittleEndian<quint16>(bytes + at))
                  .arg(at)
                  .arg(size - at - HeaderSize);
    QString message = QStringLiteral("WARNING: malformed XCP datagram dropped (%1 bytes: %2%3): %4")
                          .arg(size)
                          .arg(QString::fromLatin1(datagram.left(ShownDatagramBytes).toHex()))
                          .arg(size > ShownDatagramBytes ? QStringLiteral("...") : QString())
                          .arg(why);
    if (m_malformedDatagrams == LoggedMalformedDatagrams)
        message += QStringLiteral("; further ones are only counted");
    log(message);
}

bool KyXCPOverSocketInterface::extractFrame(QByteArray& packet)
{
    const uchar* bytes = reinterpret_cast<const uchar*>(m_buffer.constData());
    const int frame = frameSize(bytes, m_buffer.size());
    if (frame < 0 || m_buffer.size() < frame)
        return false;
    const int length = frame - HeaderSize;
    const quint16 counter = qFromLittleEndian<quint16>(bytes + 2);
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
            if (record->getFlags() & ReceivedFlag) {
                if (m_datagrams)
                    takeDatagram(record->toByteArray());
                else
                    m_buffer.append(record->toByteArray());
            }
        }
        remaining = (deadline - m_timer->elapsedInUs()) / 1000;
    } while (remaining > 0);
    return ReceiveTimeout;
}
