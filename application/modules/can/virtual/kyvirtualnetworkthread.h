#ifndef KYVIRTUALNETWORKTHREAD_H
#define KYVIRTUALNETWORKTHREAD_H

#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>

#include <atomic>

class KyVirtualCANDriver;
class KyVirtualCANUDPSocket;

// Extends the virtual CAN networks beyond the process: every frame written
// on a virtual channel goes out as one datagram to the destination address
// at the port, and datagrams of other programs and hosts are handed to the
// driver. Runs while forwarding is on and a virtual channel is open.
//
// broadcastFrame is called on the writers' threads; the mutex serialises
// sends and the deletion of the socket. The receive loop runs on this thread.
class KyVirtualNetworkThread : public QThread
{
    Q_OBJECT
public:
    KyVirtualNetworkThread(quint16 port, const QHostAddress& destination, KyVirtualCANDriver* driver);
    ~KyVirtualNetworkThread() override;

    // Binds the socket to the port on every local IPv4 address (shared, so
    // several programs on one host can bind it), draws the host id and hands
    // the socket to this thread. False with a warning when binding fails.
    bool bindSocket();

    void broadcastFrame(quint32 id, const quint8* data, quint32 length, quint32 flags, const QString& network);

    // Ends the loop: nothing is delivered after this returns but the frame
    // being delivered now. Any thread.
    void requestStop();
    // requestStop, then waits for the thread.
    void stopThread();

    // One datagram as received, of size bytes (bytes holds fewer only when
    // size is not a datagram's: a longer datagram cut by the receive
    // buffer): a well-formed frame of another host goes to the driver.
    // Network thread, or a caller of its own while the thread does not run.
    void takeDatagram(const char* bytes, qint64 size, qint64 receptionTimeInUs);

    qint64 getHostId() const { return m_hostId; }
    quint16 getPort() const { return m_port; }

protected:
    void run() override;

private:
    // Receives and delivers every datagram waiting on the socket; false when
    // nothing was waiting.
    bool receiveOne(int fd);
    // Whether a frame from another host may be delivered: it must be one a
    // virtual channel's write sends. Its length fits its kind (classic up to
    // 8, CAN FD one of the CAN FD lengths), its kind passes the rule of
    // every write (KyCANChannel::checkFrameKind: a standard or extended flag
    // with an identifier that fits it, unless an error frame; no remote CAN
    // FD frame), and a remote request carries no data bytes. A frame that
    // fails is malformed: warns once per sending host.
    bool isValidFrame(const struct KyVirtualCANDatagram& datagram);

    std::atomic<bool> m_running{true};
    const quint16 m_port;
    const QHostAddress m_destination;
    KyVirtualCANUDPSocket* m_socket = nullptr;
    QMutex m_mutex;
    qint64 m_hostId = -1;
    KyVirtualCANDriver* const m_driver;
    QSet<quint64> m_warnedHosts; // receive loop only

};

#endif // KYVIRTUALNETWORKTHREAD_H
