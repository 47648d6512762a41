// KyTCPSpyTracker: follows one TCP connection to a server through captured
// segments and tells what the spy should record. Runs on the thread that
// feeds the spy (the Ethernet dispatch thread, or the regeneration thread).
#ifndef KYTCPSPYTRACKER_H
#define KYTCPSPYTRACKER_H

#include "kytcpstreamreassembler.h"

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtNetwork/QHostAddress>

#include <atomic>
#include <functional>

class KyProtocolInfo;

// The connection state machine and the two stream directions of a TCP spy,
// free of records, queues and clocks so that it can be driven by crafted
// segments. Each processed segment yields a list of events in order; the
// spy handler turns them into records (data events go through its framing).
//
// The server is the first endpoint of every event and the client the second.
// Server-to-client traffic is "received" (0x4), client-to-server traffic
// "transmitted" (0x40).
//
// The socket key of the followed connection is registered through
// registerKey and unregistered through unregisterKey, both called on the
// feeding thread; a key this tracker registered is unregistered when the
// connection closes, times out, or the tracker is destroyed.
class KYETHERNET_EXPORT KyTCPSpyTracker
{
public:
    enum TcpFlag : quint8 { Fin = 0x01, Syn = 0x02, Rst = 0x04, Psh = 0x08, Ack = 0x10 };

    enum State { Initial = 0, WaitNew = 1, SynSeen = 2, Established = 3, FinSeen = 4, Closed = 5 };

    // Record flag bits (as the TCP data records carry them).
    enum Flag : quint32 {
        Connection = 0x1,
        Disconnection = 0x2,
        Received = 0x4,
        Message = 0x8,
        Overrun = 0x20,
        Transmitted = 0x40,
        Retransmission = 0x10000,
        ConnectionRequest = 0x20000,
        ConnectionEstablished = 0x40000,
        DisconnectionRequest = 0x80000,
        DisconnectionResponse = 0x100000
    };

    // Time after a FIN without the answering FIN-ACK after which the
    // connection counts as closed, in µs.
    static constexpr qint64 FinTimeoutUs = 120000000;

    // One captured TCP segment over IPv4.
    struct Segment
    {
        QHostAddress sourceAddress;
        QHostAddress destinationAddress;
        quint16 sourcePort = 0;
        quint16 destinationPort = 0;
        quint32 sequence = 0;
        quint8 tcpFlags = 0;
        // Payload length the TCP header claims.
        int payloadLength = 0;
        // The payload bytes; empty when corrupt.
        QByteArray payload;
        // The header claims more payload than the frame holds.
        bool corrupt = false;
        // Capture time of the frame, µs.
        qint64 frameTime = 0;

        // Reads a decoded Ethernet/IPv4/TCP chain (root: the Ethernet
        // record); false when it is not one.
        static bool fromProtocolInfo(const KyProtocolInfo* root, qint64 frameTime, Segment& out);
    };

    struct Event
    {
        enum Kind {
            ConnectionEvent,    // connection record, waits for room
            DisconnectionEvent, // disconnection record, waits for room
            Data,               // in-order stream bytes for the framing, never waits
            MessageEvent,       // message record (text in payload)
            LogWarning          // a line for the project log, no record
        };
        Kind kind = Data;
        quint32 flags = 0;
        // TCP header flags for bits 8 to 15, when withTcpFlags.
        quint8 tcpFlags = 0;
        bool withTcpFlags = false;
        // Whether the record waits (bounded) for room in the queue.
        bool waitForRoom = false;
        quint16 firstPort = 0;
        quint16 secondPort = 0;
        QHostAddress firstAddress;
        QHostAddress secondAddress;
        // Data: the new in-order bytes; messages: the UTF-8 text.
        QByteArray payload;
        qint64 deviceTime = 0;
        qint64 time = 0;
        // Data: the direction, true from the server to the client.
        bool serverToClient = false;
    };

    KyTCPSpyTracker(std::function<bool(const QString&)> registerKey, std::function<void(const QString&)> unregisterKey);
    ~KyTCPSpyTracker();
    KyTCPSpyTracker(const KyTCPSpyTracker&) = delete;
    KyTCPSpyTracker& operator=(const KyTCPSpyTracker&) = delete;

    // Sets the spied server and the client filter (Any and 0 for any client);
    // the client's endpoint of the records starts as the filter.
    void configure(const QHostAddress& server, quint16 serverPort, const QHostAddress& client, quint16 clientPort);

    // Handles one segment; now is the capture clock in µs. Appends the
    // resulting events to events.
    void process(const Segment& segment, qint64 now, QVector<Event>& events);

    // Any thread (atomic).
    int state() const { return m_state.load(std::memory_order_relaxed); }
    // The key this tracker holds registered, empty when none.
    QString registeredKey() const { return m_registeredKey; }

    quint16 clientPort() const { return m_localPort; }
    QHostAddress clientAddress() const { return m_localAddress; }

private:
    struct Endpoints
    {
        QHostAddress sourceAddress;
        QHostAddress destinationAddress;
        quint16 sourcePort = 0;
        quint16 destinationPort = 0;
        bool operator==(const Endpoints& o) const
        {
            return sourcePort == o.sourcePort && destinationPort == o.destinationPort &&
                   sourceAddress == o.sourceAddress && destinationAddress == o.destinationAddress;
        }
    };

    QString keyFor(const QHostAddress& client, quint16 clientPort) const;
    bool claimKey(const QHostAddress& client, quint16 clientPort);
    void releaseKey();
    void restoreFilters();
    void learnClient(const QHostAddress& client, quint16 clientPort);
    void setLastEvent(const Segment& segment, qint64 now);
    bool sameAsLastEvent(const Segment& segment) const;
    Event handlerEvent(Event::Kind kind, quint32 flags, const Segment& segment, qint64 now) const;
    void close(quint32& flags, const Segment& segment, qint64 now, QVector<Event>& events);

    std::function<bool(const QString&)> m_registerKey;
    std::function<void(const QString&)> m_unregisterKey;

    QHostAddress m_server;
    quint16 m_serverPort = 0;
    QHostAddress m_clientFilter;
    QHostAddress m_configuredClient;
    quint16 m_clientPortFilter = 0;
    quint16 m_configuredClientPort = 0;
    // The client end of data, disconnection and some message records.
    QHostAddress m_localAddress;
    quint16 m_localPort = 0;

    std::atomic<int> m_state{Initial};
    qint64 m_lastEventTime = 0;
    Endpoints m_lastEvent;
    quint8 m_lastEventFlags = 0;
    QString m_registeredKey;

    KyTCPStreamReassembler m_serverToClient;
    KyTCPStreamReassembler m_clientToServer;
};

#endif // KYTCPSPYTRACKER_H
