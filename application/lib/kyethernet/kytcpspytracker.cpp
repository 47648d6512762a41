// KyTCPSpyTracker: the connection state machine of a TCP spy; runs on the
// thread that feeds the spy (Ethernet dispatch or regeneration thread).
#include "kytcpspytracker.h"

#include "kyprotocolinfo.h"

#include <QtCore/QLoggingCategory>

bool KyTCPSpyTracker::Segment::fromProtocolInfo(const KyProtocolInfo* root, qint64 frameTime, Segment& out)
{
    const KyProtocolInfo* ip = root ? root->child : nullptr;
    const KyProtocolInfo* tcp = ip ? ip->child : nullptr;
    if (!tcp || ip->protocol != 0x0800 || tcp->protocol != 6 || !tcp->hasValue(KyProtocolInfo::HeaderLength))
        return false;
    out.sourceAddress = QHostAddress(ip->uintValue(KyProtocolInfo::SourceAddress));
    out.destinationAddress = QHostAddress(ip->uintValue(KyProtocolInfo::DestinationAddress));
    out.sourcePort = quint16(tcp->uintValue(KyProtocolInfo::SourcePort));
    out.destinationPort = quint16(tcp->uintValue(KyProtocolInfo::DestinationPort));
    out.sequence = tcp->uintValue(KyProtocolInfo::SequenceNumber);
    out.tcpFlags = quint8(tcp->uintValue(KyProtocolInfo::TcpFlags));
    out.payloadLength = int(tcp->uintValue(KyProtocolInfo::PayloadLength));
    out.frameTime = frameTime;
    const qint64 offset = qint64(tcp->offset) + tcp->uintValue(KyProtocolInfo::HeaderLength);
    out.corrupt = offset + out.payloadLength > tcp->frame.size();
    out.payload = out.corrupt ? QByteArray() : tcp->frame.mid(int(offset), out.payloadLength);
    return true;
}

namespace {
bool isAny(const QHostAddress& a)
{
    return a.isNull() || a == QHostAddress(QHostAddress::Any) || a == QHostAddress(QHostAddress::AnyIPv4);
}
} // namespace

KyTCPSpyTracker::KyTCPSpyTracker(std::function<bool(const QString&)> registerKey,
                                 std::function<void(const QString&)> unregisterKey)
    : m_registerKey(std::move(registerKey)), m_unregisterKey(std::move(unregisterKey))
{
}

KyTCPSpyTracker::~KyTCPSpyTracker()
{
    // A destroyed spy must not keep other sources from following the
    // connection.
    releaseKey();
}

void KyTCPSpyTracker::configure(const QHostAddress& server, quint16 serverPort, const QHostAddress& client,
                                quint16 clientPort)
{
    m_server = server;
    m_serverPort = serverPort;
    m_clientFilter = m_configuredClient = client;
    m_clientPortFilter = m_configuredClientPort = clientPort;
    m_localAddress = client;
    m_localPort = clientPort;
}

QString KyTCPSpyTracker::keyFor(const QHostAddress& client, quint16 clientPort) const
{
    return m_server.toString() + QString::number(m_serverPort) + client.toString() + QString::number(clientPort);
}

bool KyTCPSpyTracker::claimKey(const QHostAddress& client, quint16 clientPort)
{
    const QString key = keyFor(client, clientPort);
    if (!m_registerKey(key))
        return false;
    m_registeredKey = key;
    return true;
}

void KyTCPSpyTracker::releaseKey()
{
    if (m_registeredKey.isEmpty())
        return;
    m_unregisterKey(m_registeredKey);
    m_registeredKey.clear();
}

void KyTCPSpyTracker::restoreFilters()
{
    m_clientFilter = m_configuredClient;
    m_clientPortFilter = m_configuredClientPort;
}

void KyTCPSpyTracker::learnClient(const QHostAddress& client, quint16 clientPort)
{
    if (m_clientPortFilter == 0)
        m_clientPortFilter = m_localPort = clientPort;
    if (isAny(m_clientFilter)) {
        m_clientFilter = client;
        m_localAddress = client;
    }
}

void KyTCPSpyTracker::setLastEvent(const Segment& segment, qint64 now)
{
    m_lastEventTime = now;
    m_lastEvent = {segment.sourceAddress, segment.destinationAddress, segment.sourcePort, segment.destinationPort};
    m_lastEventFlags = segment.tcpFlags;
}

bool KyTCPSpyTracker::sameAsLastEvent(const Segment& segment) const
{
    return m_lastEvent ==
           Endpoints{segment.sourceAddress, segment.destinationAddress, segment.sourcePort, segment.destinationPort};
}

KyTCPSpyTracker::Event KyTCPSpyTracker::handlerEvent(Event::Kind kind, quint32 flags, const Segment& segment,
                                                     qint64 now) const
{
    Event e;
    e.kind = kind;
    e.flags = flags;
    e.tcpFlags = segment.tcpFlags;
    e.firstPort = m_serverPort;
    e.secondPort = m_localPort;
    e.firstAddress = m_server;
    e.secondAddress = m_localAddress;
    e.deviceTime = segment.frameTime;
    e.time = now;
    return e;
}

void KyTCPSpyTracker::process(const Segment& segment, qint64 now, QVector<Event>& events)
{
    if (state() == FinSeen && now - m_lastEventTime > FinTimeoutUs) {
        releaseKey();
        Event e = handlerEvent(Event::MessageEvent, Message, segment, now);
        e.payload = QByteArrayLiteral("Timeout waiting for FIN-ACK");
        e.waitForRoom = true;
        events.append(e);
        m_state = Closed;
        restoreFilters();
    }

    const bool any = isAny(m_clientFilter);
    // The server's port, not only its address, tells the direction: client
    // and server may share one host (a spy on "lo").
    bool serverToClient;
    if (segment.sourceAddress == m_server && segment.sourcePort == m_serverPort) {
        if (!any && m_clientFilter != segment.destinationAddress)
            return;
        serverToClient = true;
    } else if (segment.destinationAddress == m_server) {
        if (!any && m_clientFilter != segment.sourceAddress)
            return;
        serverToClient = false;
    } else {
        return;
    }

    const quint8 tcpFlags = segment.tcpFlags;
    if ((tcpFlags & Syn) && state() == Closed) {
        qCDebug(kyEthernet) << "Wait for new connection";
        m_lastEventTime = 0;
        m_lastEvent = Endpoints();
        m_lastEventFlags = 0;
        m_state = WaitNew;
    }
    if (segment.payloadLength == 0 && !(tcpFlags & (Fin | Syn | Rst)))
        return;

    if (serverToClient) {
        if (segment.sourcePort != m_serverPort ||
            (m_clientPortFilter != 0 && segment.destinationPort != m_clientPortFilter))
            return;
    } else {
        if ((m_clientPortFilter != 0 && segment.sourcePort != m_clientPortFilter) ||
            segment.destinationPort != m_serverPort)
            return;
    }

    const quint32 direction = serverToClient ? Received : Transmitted;
    const QHostAddress client = serverToClient ? segment.destinationAddress : segment.sourceAddress;
    const quint16 clientPort = serverToClient ? segment.destinationPort : segment.sourcePort;
    quint32 flags = 0;

    if ((tcpFlags & Syn) && state() <= Established) {
        qCDebug(kyEthernet) << "TCP connect";
        Event connection;
        connection.firstPort = m_serverPort;
        connection.secondPort = clientPort;
        connection.firstAddress = m_server;
        connection.secondAddress = client;
        connection.tcpFlags = tcpFlags;
        connection.withTcpFlags = true;
        connection.waitForRoom = true;
        connection.deviceTime = segment.frameTime;
        connection.time = now;
        flags |= direction;

        auto message = [&](const char* text) {
            Event e = connection;
            e.kind = Event::MessageEvent;
            e.flags = Message;
            e.payload = QByteArray(text);
            events.append(e);
        };

        // (A SYN of another client than the one followed did not pass the
        // port filter above, so it claims no key.)
        const int s = state();
        if ((s == Initial || s == WaitNew) && !claimKey(client, clientPort))
            return;
        if (s == WaitNew && (tcpFlags & Ack)) {
            // Not followed after all: the key goes back so that the next SYN
            // can claim it.
            releaseKey();
            message("First SYN received with unexcepted ACK flag set");
            return;
        }

        KyTCPStreamReassembler& stream = serverToClient ? m_serverToClient : m_clientToServer;
        stream.reset();
        learnClient(client, clientPort);

        switch (s) {
        case Initial:
        case WaitNew:
            if (tcpFlags & Ack) {
                m_state = Established;
                flags |= ConnectionEstablished;
            } else {
                m_state = SynSeen;
                flags |= ConnectionRequest;
            }
            break;
        case SynSeen:
            if (tcpFlags & Ack) {
                m_state = Established;
                flags |= ConnectionEstablished;
            } else if (sameAsLastEvent(segment)) {
                flags |= ConnectionRequest | Retransmission;
            } else {
                message("Unexcepted SYN received, waiting for SYN-ACK");
                return;
            }
            break;
        default: // Established
            if ((m_lastEventFlags & Ack) && sameAsLastEvent(segment)) {
                flags |= ConnectionEstablished | Retransmission;
            } else {
                message("SYN received in the middle of TCP stream");
                return;
            }
            break;
        }
        setLastEvent(segment, now);
        connection.kind = Event::ConnectionEvent;
        connection.flags = flags | Connection;
        events.append(connection);
    }

    if (tcpFlags & (Fin | Rst))
        flags |= Disconnection;
    if (state() == Initial) {
        // The capture joins a running connection.
        if (!claimKey(client, clientPort))
            return;
        learnClient(client, clientPort);
        m_state = Established;
    }
    flags |= direction;

    if (state() == Established) {
        if (segment.corrupt) {
            Event e = handlerEvent(Event::MessageEvent, flags | Message, segment, now);
            e.payload = QByteArrayLiteral("TCP packet corrupt, invalid length");
            events.append(e);
            return;
        }
        KyTCPStreamReassembler& stream = serverToClient ? m_serverToClient : m_clientToServer;
        KyTCPStreamReassembler::Result r = stream.append(tcpFlags, segment.sequence, segment.payload);
        if (r.listFull) {
            Event e = handlerEvent(Event::LogWarning, 0, segment, now);
            e.payload = QByteArrayLiteral("WARNING: too many out-of-order segments, can't reseamble TCP stream");
            events.append(e);
        }
        if (r.gapBytes > 0) {
            Event e = handlerEvent(Event::MessageEvent, Message | Overrun, segment, now);
            e.payload = QStringLiteral("TCP stream gap: %1 bytes lost").arg(r.gapBytes).toUtf8();
            e.waitForRoom = true;
            events.append(e);
        }
        if (!segment.payload.isEmpty()) {
            Event e = handlerEvent(Event::Data, flags, segment, now);
            e.withTcpFlags = true;
            e.payload = r.data;
            e.serverToClient = serverToClient;
            e.deviceTime = now;
            events.append(e);
        }
    }

    if (tcpFlags & (Fin | Rst))
        close(flags, segment, now, events);
}

void KyTCPSpyTracker::close(quint32& flags, const Segment& segment, qint64 now, QVector<Event>& events)
{
    const quint8 tcpFlags = segment.tcpFlags;
    qCDebug(kyEthernet) << "TCP Disconnect" << m_serverToClient.expected() << m_clientToServer.expected() << state();
    auto closeConnection = [&]() {
        m_state = Closed;
        flags |= DisconnectionResponse;
        restoreFilters();
        releaseKey();
    };
    bool record = true;
    if (tcpFlags & Rst) {
        closeConnection();
    } else {
        switch (state()) {
        case Established:
            m_state = FinSeen;
            flags |= DisconnectionRequest;
            break;
        case FinSeen:
            if (tcpFlags & Ack)
                closeConnection();
            else if ((m_lastEventFlags & Fin) && sameAsLastEvent(segment))
                flags |= DisconnectionRequest | Retransmission;
            break;
        case Closed:
            if ((tcpFlags & Ack) && (m_lastEventFlags & Fin) && (m_lastEventFlags & Ack) &&
                sameAsLastEvent(segment)) {
                flags |= DisconnectionResponse | Retransmission;
            } else {
                record = false;
                if (sameAsLastEvent(segment)) {
                    Event e = handlerEvent(Event::MessageEvent, Message, segment, now);
                    e.payload = QByteArrayLiteral("FIN received without ACK flag set");
                    e.withTcpFlags = true;
                    e.waitForRoom = true;
                    events.append(e);
                }
            }
            break;
        default:
            break;
        }
    }
    if (!record)
        return;
    setLastEvent(segment, now);
    Event e = handlerEvent(Event::DisconnectionEvent, flags | Disconnection, segment, now);
    e.withTcpFlags = true;
    e.waitForRoom = true;
    e.time = m_lastEventTime;
    events.append(e);
}
