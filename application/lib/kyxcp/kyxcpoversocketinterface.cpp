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
// Bits of the socket records' flags: a received payload; on TCP the end of
// the connection (a disconnection, the end of the stream) and a record whose
// payload is the socket's error text, no bytes of the peer.
constexpr quint32 ReceivedFlag = 0x4;
constexpr quint32 DisconnectionFlag = 0x2;
constexpr quint32 MessageFlag = 0x8;
constexpr quint32 StreamEndFlag = 0x10;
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
    m_streamFrames = 0;
    m_broken = false;
    m_connectionEnded = false;
    m_droppedConnection.store(false);
    m_buffer.clear();
    // Bytes of an earlier session (an earlier connection) would be read as
    // the start of this one's; the slave sends nothing of it before CONNECT.
    m_queue->clear();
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
    // The socket may already carry the next connection, which is not this
    // session's.
    if (m_connectionEnded)
        return -4;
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
    bool tooLong = false;
    while (at < size) {
        frame = frameSize(bytes + at, size - at);
        if (frame < 0 || frame > size - at)
            break;
        if (frame - HeaderSize > maxReceiveLength()) {
            tooLong = true;
            break;
        }
        at += frame;
    }
    if (size > 0 && at == size && !tooLong) {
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
    else if (tooLong)
        why = QStringLiteral("LEN %1 at byte %2 exceeds MAX_CTO/MAX_DTO (%3)")
                  .arg(QString::number(frame - HeaderSize), QString::number(at), QString::number(maxReceiveLength()));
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

void KyXCPOverSocketInterface::breakStream(const QString& why)
{
    m_broken = true;
    m_buffer.clear();
    log(QStringLiteral("ERROR: XCP on TCP lost its frame boundaries after %1 frames from %2: %3; the connection "
                       "is dropped and the session starts again")
            .arg(QString::number(m_streamFrames), m_source->getObjectText(), why));
    // Before the drop: the socket source reports the disconnection at once.
    m_droppedConnection.store(true);
    dropConnection();
}

bool KyXCPOverSocketInterface::extractFrame(QByteArray& packet)
{
    if (m_broken)
        return false;
    const uchar* bytes = reinterpret_cast<const uchar*>(m_buffer.constData());
    const int available = m_buffer.size();
    const int frame = frameSize(bytes, available);
    if (frame < 0)
        return false;
    const int length = frame - HeaderSize;
    const quint16 counter = qFromLittleEndian<quint16>(bytes + 2);
    if (!m_datagrams) {
        // A stream: a frame's LEN is all that tells where the next begins.
        const auto lengthProblem = [this](int len, quint16 ctr) {
            if (len < 1)
                return QStringLiteral("frame CTR %1 has LEN 0").arg(ctr);
            if (len > maxReceiveLength())
                return QStringLiteral("LEN %1 of frame CTR %2 exceeds MAX_CTO/MAX_DTO (%3)")
                    .arg(QString::number(len), QString::number(ctr), QString::number(maxReceiveLength()));
            return QString();
        };
        QString problem = lengthProblem(length, counter);
        if (problem.isEmpty() && m_streamFrames > 0 && counter != quint16(m_receiveCounter + 1))
            problem = QStringLiteral("CTR %1 where %2 was due").arg(counter).arg(quint16(m_receiveCounter + 1));
        if (problem.isEmpty() && available > frame) {
            // The next header proves this frame's LEN; until it is all
            // there the frame waits.
            const int next = frameSize(bytes + frame, available - frame);
            if (next < 0)
                return false;
            const quint16 nextCounter = qFromLittleEndian<quint16>(bytes + frame + 2);
            problem = lengthProblem(next - HeaderSize, nextCounter);
            if (problem.isEmpty() && nextCounter != quint16(counter + 1))
                problem = QStringLiteral("CTR %1 where %2 was due").arg(nextCounter).arg(quint16(counter + 1));
        }
        if (!problem.isEmpty()) {
            breakStream(problem);
            return false;
        }
        if (available < frame)
            return false;
        // A frame ending the bytes received: a wrong LEN covering them
        // exactly would go unnoticed. Command answers, events and service
        // packets are taken (the slave may send nothing after them for long);
        // a DTO only when the DAQ layout gives it this length.
        if (available == frame && bytes[HeaderSize] < 0xFC
            && !fitsDtoLayout(reinterpret_cast<const char*>(bytes) + HeaderSize, length))
            return false;
        ++m_streamFrames;
        m_receiveCounter = counter;
    } else {
        if (available < frame)
            return false;
        // Datagrams get lost: a jump of the counter is no fault of the frames.
        ++m_receiveCounter;
        if (counter != m_receiveCounter) {
            qCWarning(kyXcp).noquote() << m_transportName
                                       << m_source->getObjectText() + QLatin1String(" RX control count missmatch")
                                       << counter << m_receiveCounter;
            m_receiveCounter = counter;
        }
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
        if (m_broken)
            return StreamBroken;
        if (m_connectionEnded)
            return ConnectionEnded;
        KyReference<KyRefCountingObjBase> item
            = KyReference<KyRefCountingObjBase>::adopt(m_queue->get(int(qBound<qint64>(0, remaining, SliceInMs))));
        if (isWakeable() && dynamic_cast<WakeMarker*>(item.data()))
            return ReceiveTimeout;
        if (auto* record = dynamic_cast<KySAEData*>(item.data())) {
            const quint32 flags = record->getFlags();
            if (m_datagrams) {
                if (flags & ReceivedFlag)
                    takeDatagram(record->toByteArray());
            } else {
                if ((flags & ReceivedFlag) && !(flags & MessageFlag))
                    m_buffer.append(record->toByteArray());
                // The frames received before the end are still taken.
                if (flags & (DisconnectionFlag | StreamEndFlag))
                    m_connectionEnded = true;
            }
        }
        // Stopping: what came is still read (the answers of the closing
        // commands), but the receive waits no further slice.
        if (!isActive()) {
            if (extractFrame(packet)) {
                timeInUs = m_timer->elapsedInUs();
                return 0;
            }
            return m_broken ? int(StreamBroken) : m_connectionEnded ? int(ConnectionEnded) : int(ReceiveTimeout);
        }
        remaining = (deadline - m_timer->elapsedInUs()) / 1000;
    } while (remaining > 0);
    return ReceiveTimeout;
}
