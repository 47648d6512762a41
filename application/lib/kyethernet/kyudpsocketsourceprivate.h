#ifndef KYUDPSOCKETSOURCEPRIVATE_H
#define KYUDPSOCKETSOURCEPRIVATE_H

// State and network work of a KyUDPSocketSource: the socket of each mode, the
// receive loop, the spy reception and the byte counters. Settings belong to
// the GUI thread (the worker reads them when the socket opens); the socket is
// created, waited on and closed on the source's worker thread; the spy
// reception runs on the Ethernet source's dispatch thread or the
// regeneration thread.

#include "kyethernet_global.h"
#include "kyreference.h"
#include "kysocketsourcesettings.h"
#include "kyudpliveplaybacksettings.h"
#include "kyudpsocketsourceqmlproxy.h"

#include <QtCore/QDataStream>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtNetwork/QHostAddress>

#include <atomic>
#include <deque>
#include <memory>

class KyData;
class KyEthernetFrameData;
class KyEthernetSource;
class KyProtocolInfo;
class KyQueue;
class KyTimerBase;
class KyUDPBatchReceiver;
class KyUDPSocketSource;
class QAction;
class QFile;
class QTimer;
class QUdpSocket;

class KYETHERNET_EXPORT KyUDPSocketSourcePrivate : public QObject, public KySocketSourceSettings
{
    Q_OBJECT
public:
    static constexpr int RecordQueueCapacity = 1023;
    // How long the client socket may take to connect, in ms.
    static constexpr int ConnectTimeoutMs = 1000;
    // Binds tried for the send-only socket of a spy in live playback.
    static constexpr int UniqueBindAttempts = 10;
    // Records taken from a non-empty record queue before the socket is read
    // again: queued copies of sent datagrams never hold up reception longer.
    static constexpr int ReadInterval = 32;
    // Receive buffer of the client and server sockets, in bytes (the system
    // caps it at net.core.rmem_max): a burst of a few thousand datagrams
    // waits in the kernel instead of being dropped there.
    static constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
    // While copies of sent datagrams follow each other closer than
    // CopyRunGapUs, the capture waits at most CopyRunWaitMs without asking
    // the sender for a wake-up: a sender playing flat out pays no wake-up
    // per datagram, and its copies are handed out within CopyRunWaitMs.
    static constexpr int CopyRunGapUs = 500;
    static constexpr int CopyRunWaitMs = 1;

    // No parent: the source creates it and deletes it in its destructor.
    explicit KyUDPSocketSourcePrivate(KyUDPSocketSource* source);
    ~KyUDPSocketSourcePrivate() override;

    // Capturing thread (the worker, or the live capture thread in live
    // playback), under the mutex (taken inside). Opens the socket of the
    // socket mode (the live-playback variant while the source live-plays);
    // false (after the log line of the failure) when it cannot. A connected
    // client emits the source's socketConnected once the mutex is released,
    // so that a receiver may send at once.
    bool openSocket();
    // Capturing or regeneration thread. Deletes the socket, drops the spy
    // subscription and releases the record queue.
    void closeSocket();
    // Capturing thread, the one that opened the socket, without the
    // mutex except to queue the received records. Reads every datagram
    // waiting (up to the room in the record queue) at once, then hands out
    // the queue's records one per call; waits up to timeoutMs for the socket
    // or a record only when both are empty.
    KyReference<KyData> nextRecord(int timeoutMs, KyTimerBase* clock, bool& error);
    // Resolves the spy end points into from/to address and port; false (with
    // a log line for a failed lookup) when they are not known, also when no
    // Ethernet source is spied.
    bool resolveSpyEndPoints();
    // Sets the live-playback interface name and works out its index; takes
    // the mutex.
    void setInterfaceName(const QString& name);

    void resetByteCounters();
    // Sends one datagram on the open socket (mutex held) straight to its
    // descriptor, through the interface of interfaceIndex when not 0: the
    // senders run on other threads than the one the QUdpSocket belongs to
    // (the worker in live playback, an XCP master's worker), so they never
    // use that object. An IPv4 destination of an IPv6 socket goes to its
    // mapped address. The bytes sent, -1 on failure (errno set).
    qint64 sendDatagram(const QByteArray& data, const QHostAddress& address, quint16 port, uint interfaceIndex);

    // A datagram of live playback; time is the capture-clock time (µs) read
    // just before the system call that sent it.
    struct Outgoing
    {
        QByteArray payload;
        QHostAddress address;
        quint16 port = 0;
        bool sent = false;
        qint64 time = 0;
    };
    // Most datagrams handed to one sendmmsg call.
    static constexpr int SendBatchSize = 64;
    // Sends the datagrams in order on the open socket (mutex held) and sets
    // sent and time of each: runs of IPv4 destinations without an interface
    // index go straight to the descriptor with sendmmsg, as many per call as
    // the kernel takes (a datagram it refuses fails alone, the rest follow);
    // the others go through sendDatagram one by one.
    void sendDatagrams(Outgoing* datagrams, int count, uint interfaceIndex, KyTimerBase* clock);
    // Sends one datagram to the connected peer (client mode) straight to
    // the descriptor, like sendDatagram (mutex held). The bytes sent, -1 on
    // failure (errno set).
    qint64 sendConnected(const QByteArray& data);
    // The open socket's ends, read when it opened: the records of sent
    // datagrams carry them without asking the socket (mutex held).
    QHostAddress sendLocalAddress() const { return m_localAddress; }
    quint16 sendLocalPort() const { return m_localPort; }
    QHostAddress sendPeerAddress() const { return m_peerAddress; }
    quint16 sendPeerPort() const { return m_peerPort; }

    KyUDPSocketSource* const source;
    // Guards opening and closing the socket, each send from the test of the
    // socket to the queueing of its record, the building and queueing of a
    // received record, and the live playback settings.
    mutable QMutex mutex;
    QUdpSocket* socket = nullptr; // owned, no parent; created on the worker thread
    int port = 0; // handed to the socket as a 16-bit port
    bool shareAddress = false;
    bool reuseAddress = false;
    QString clientAddressFilter;
    // Server mode: the resolved client address filter; null takes every sender.
    QHostAddress filterAddress;
    // Spy end points; port 0 is any port, QHostAddress::Any any host.
    int fromPort = 0;
    int toPort = 0;
    QHostAddress toAddress;
    QHostAddress fromAddress;
    // Records for the worker: received, sent, spied and live-playback copies.
    // Replaced whenever the socket opens or a regeneration starts.
    KyReference<KyQueue> recordQueue;
    QFile* regenerationFile = nullptr; // owned, regeneration only
    QDataStream regenerationStream;
    // Payload bytes since the socket opened; spy: from-to counts as
    // received, to-from as transmitted. Read by the statistics without a lock.
    std::atomic<qint64> receivedBytes{0};
    std::atomic<qint64> transmittedBytes{0};
    QAction* livePlaybackAction = nullptr; // parent: the source
    KyUDPLivePlaybackSettings m_livePlayback; // under mutex
    QTimer* statisticsTimer = nullptr; // GUI thread, while playing
    std::atomic<qint64> playedBytes{0};
    // Stands for the source in scripts and QML views; made with this object.
    KyReference<KyUDPSocketSourceQMLProxy> qmlProxy;
    // Live playback's datagrams of one batch (worker thread only), kept to
    // reuse its storage.
    QVector<Outgoing> outgoing;

public slots:
    // Spy reception: one IPv4/UDP frame of the spied Ethernet source (its
    // dispatch thread) or of a regeneration. Queues without the mutex.
    void processUDPData(KyEthernetFrameData* frame, KyProtocolInfo* info);

private:
    bool openClient();
    bool openServer();
    bool openLivePlaybackSpy();
    bool openSpy();
    void queueSpyRecord(KyData* record);
    // Sets up the batched reads of an IPv4 socket (m_receiver); an IPv6
    // socket is read through QUdpSocket.
    void startBatchReception();
    // Reads the waiting datagrams into queue; false on a receive error.
    bool readDatagrams(KyQueue* queue, KyTimerBase* clock);
    // One datagram read through QUdpSocket (IPv6 sockets).
    bool readDatagram(KyQueue* queue, KyTimerBase* clock);
    // Builds the record of a received datagram and queues it (mutex held);
    // a full queue drops it and marks the next record handed out.
    void queueReceived(KyQueue* queue, KyTimerBase* clock, quint16 senderPort, quint16 destinationPort,
                       const QHostAddress& sender, const QHostAddress& destination, const QByteArray& payload);

    bool m_subscribed = false;
    // The socket mode the open used; the capture keeps it until it closes.
    int m_openMode = 0;
    // Capture thread: batched reads of an IPv4 socket while it is open
    // (null for IPv6 and spy), records handed out since the last read, the
    // datagrams the last read found, and a received record the full queue
    // dropped (marks the next one).
    std::unique_ptr<KyUDPBatchReceiver> m_receiver;
    int m_descriptor = -1; // the socket's, while m_receiver is set
    // The bound or connected socket's descriptor and address family
    // (AF_INET, AF_INET6) while it is open, for the senders; -1 and 0
    // otherwise. Under the mutex.
    int m_sendDescriptor = -1;
    int m_sendFamily = 0;
    QHostAddress m_localAddress;
    quint16 m_localPort = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    // Records taken from the record queue in one go, handed out first.
    std::deque<KyReference<KyData>> m_taken;
    int m_takenSinceRead = 0;
    int m_lastReadCount = 0;
    // When the last copy of a sent datagram was handed out (µs, system
    // clock) and whether it followed the one before within CopyRunGapUs.
    qint64 m_lastCopyTime = 0;
    bool m_copiesFlowing = false;
    bool m_overrun = false;
};

#endif // KYUDPSOCKETSOURCEPRIVATE_H
