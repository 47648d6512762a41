#ifndef KYUDPBATCHRECEIVER_H
#define KYUDPBATCHRECEIVER_H

// Reads the datagrams waiting on an IPv4 UDP socket in batches (one recvmmsg
// for up to BatchSize of them) and waits for the socket or for a wake-up.
// receive and wait run on one thread (the UDP socket source's capture
// thread); wake may be called from any thread.

#include <QtNetwork/QHostAddress>

#include <atomic>
#include <memory>

class KyQueue;
struct mmsghdr;

class KyUDPBatchReceiver
{
public:
    // Datagrams one receive reads at most.
    static constexpr int BatchSize = 32;
    // Bytes kept for each datagram: the largest UDP payload fits.
    static constexpr int SlotSize = 65536;

    // descriptor: a bound IPv4 UDP socket with IP_PKTINFO switched on (as
    // QUdpSocket leaves it), not owned; localPort: its port.
    KyUDPBatchReceiver(int descriptor, quint16 localPort);
    ~KyUDPBatchReceiver();
    KyUDPBatchReceiver(const KyUDPBatchReceiver&) = delete;
    KyUDPBatchReceiver& operator=(const KyUDPBatchReceiver&) = delete;

    // False when the wake-up descriptor could not be made.
    bool isValid() const { return m_wakeDescriptor >= 0; }

    // Reads up to max (1 to BatchSize) waiting datagrams without blocking
    // and returns how many. 0 when none waits, also when the socket reported
    // an ICMP error instead (the read clears it, as a peek does); -1 when
    // the socket itself failed (errno set).
    int receive(int max);

    // True when the socket has something to read; does not block.
    bool isReadable() const;

    // Datagram i (below the count receive returned) of the last batch.
    const char* payload(int i) const;
    int payloadSize(int i) const;
    QHostAddress senderAddress(int i) const;
    quint16 senderPort(int i) const;
    // The datagram's destination address (null when the socket gave none);
    // the port is the socket's own.
    QHostAddress destinationAddress(int i) const;
    quint16 destinationPort() const { return m_localPort; }

    // Blocks until the socket has something to read (a datagram or an
    // error), wake() is called (only when wakeable), or timeoutMs (>= 0)
    // passes; returns at once when queue (may be null) holds an element.
    // True when the socket is readable.
    bool wait(int timeoutMs, const KyQueue* queue, bool wakeable = true);
    // Ends a wait in progress or the next one that finds queue empty; costs
    // a system call only while the reader waits. Any thread.
    void wake();

private:
    struct Slot;

    const int m_descriptor;
    const quint16 m_localPort;
    int m_wakeDescriptor = -1;
    std::atomic<bool> m_waiting{false};
    std::unique_ptr<char[]> m_payloads; // BatchSize slots of SlotSize bytes
    std::unique_ptr<Slot[]> m_slots;
    std::unique_ptr<mmsghdr[]> m_messages;
};

#endif // KYUDPBATCHRECEIVER_H
