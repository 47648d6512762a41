#ifndef KYTESTXCPSLAVESERVER_H
#define KYTESTXCPSLAVESERVER_H

// Carries a KyTestXcpSlave's packets on one transport, on a thread of its
// own (so a test may block its main thread in a master's receive): XCP on
// UDP or TCP on 127.0.0.1 with an ephemeral port (frames LEN, CTR
// little-endian, then the packet), or XCP on CAN / CAN FD on a channel of
// the virtual CAN bus (channel 1 beside the source's channel 0).
//
//     KyTestXcpSlave slave(config, 0x1000, image);
//     KyTestXcpSlaveServer server(&slave);
//     const quint16 port = server.startUdp();       // 0 on failure
//     server.setEventCycle(1, 10);                  // event channel 1 every 10 ms
//     server.triggerEvent(2);                       // one sample of channel 2 now
//     server.streamEvent(1, 100000);                // 100,000 samples back to back
//
// The slave is not owned and must outlive the server. Every public method is
// called from the test's thread.

#include <QtCore/QAtomicInteger>
#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtNetwork/QHostAddress>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QVector>

#include <functional>

class KyCANChannel;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class KyTestXcpSlave;

class KyTestXcpSlaveServer : public QThread
{
    Q_OBJECT
public:
    explicit KyTestXcpSlaveServer(KyTestXcpSlave* slave);
    ~KyTestXcpSlaveServer() override;

    // Start serving; the port bound, or 0 when the socket failed.
    quint16 startUdp();
    quint16 startTcp();
    // CAN: commands are the frames with masterId, the slave sends with
    // slaveId (bit 31 set: extended identifier). fd sends CAN FD frames;
    // padTo > 0 pads every frame to that length with 0x00, else FD frames
    // longer than 8 bytes are padded to the next valid FD length.
    // The channel must be open and on bus.
    bool startCan(KyCANChannel* channel, quint32 masterId, quint32 slaveId, bool fd = false, int padTo = 0);
    // Stops the thread (also done by the destructor).
    void stopServing();

    // One sample of the event channel (the DTOs of its running lists).
    void triggerEvent(quint16 eventChannel);
    // Samples the event channel every periodInMs; 0 stops it and returns
    // once the server's thread has: no sample of the channel follows (a
    // sample due meanwhile may still be sent before the return).
    void setEventCycle(quint16 eventChannel, int periodInMs);
    // Sends a packet outside any command (an EV or SERV packet, a DTO); on
    // UDP to the last sender, dropped before the first datagram came.
    void sendPacket(const QByteArray& packet);
    // These bytes as they are (no frame header added), as a faulty ECU
    // sends them: on UDP one datagram to the last sender, on TCP into the
    // stream.
    void sendRaw(const QByteArray& bytes);
    // TCP and UDP: one frame as a faulty slave or gateway writes it: LEN
    // declaredLength (whatever packet holds), its counter counterStep past
    // the last frame's, then the packet's bytes (the frames after it count
    // on from there).
    void sendBadFrame(quint16 declaredLength, const QByteArray& packet, int counterStep = 1);
    // The answer to the next command with this code goes delayInMs after the
    // command came (a slave slow to answer), and the answers to the commands
    // after it follow it in order; DTOs are not held back.
    void delayNextAnswer(quint8 command, int delayInMs);
    // TCP: closes the master's connection at once (as a cable pulled at the
    // ECU); the server goes on listening for the next one.
    void dropTcpClient();
    // TCP and UDP: LEN of DTO frames counts the 4 header bytes too, as some
    // devices do.
    void setDtoLengthCountsHeader(bool on) { m_lengthCountsHeader = on ? 1 : 0; }

    // Packets the server has written to its transport so far.
    int sentFrameCount() const { return m_sentFrames.loadAcquire(); }

    // --- Streaming (benchmarks) ---
    // Samples the event channel back to back on the server's thread, as fast
    // as the transport takes the DTOs: bursts of StreamBurst samples, with
    // commands and posted work handled between bursts (each burst posts the
    // next). Ends after `samples` samples that produced DTOs (0: runs until
    // stopStreaming). Replaces a stream that is still running.
    void streamEvent(quint16 eventChannel, qint64 samples = 0);
    void stopStreaming();
    bool isStreaming() const { return m_streaming.loadAcquire() != 0; }
    // Samples of the current stream that produced DTOs so far.
    qint64 streamedSamples() const { return m_streamedSamples.loadAcquire(); }

protected:
    void run() override;

private:
    enum Kind { Udp, Tcp, Can };
    bool startAs(Kind kind);
    // Runs f on the server's thread.
    void post(std::function<void()> f);
    void send(const QByteArray& packet);
    // TCP and UDP: LEN length, the current counter, the packet; true when
    // written whole (server thread).
    bool sendFrame(quint16 length, const QByteArray& packet);
    void handle(const QByteArray& packet);
    void sample(quint16 eventChannel);
    void runCan();
    // The event cycles' timers, on the server's thread when it ends.
    void deleteEventTimers();
    // One burst of the stream (server thread).
    void streamBurst(quint16 eventChannel, qint64 samples, int generation);

    KyTestXcpSlave* m_slave;
    Kind m_kind = Udp;
    QObject* m_context = nullptr; // moved to the server's thread; posted work runs there
    QSemaphore m_ready;
    QElapsedTimer m_clock;        // the slave's time stamp clock
    QAtomicInteger<int> m_lengthCountsHeader = 0;
    QAtomicInteger<int> m_sentFrames = 0;
    QAtomicInteger<int> m_stop = 0;
    quint16 m_port = 0;
    bool m_started = false;

    // Streaming
    static constexpr int StreamBurst = 32;
    QAtomicInteger<int> m_streaming = 0;
    QAtomicInteger<int> m_streamGeneration = 0; // counts streamEvent calls
    QAtomicInteger<qint64> m_streamedSamples = 0;

    // UDP / TCP (server thread only)
    QUdpSocket* m_udp = nullptr;
    QTcpServer* m_tcpServer = nullptr;
    QTcpSocket* m_tcp = nullptr;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    QByteArray m_rxBuffer;
    quint16 m_txCounter = 0;
    QHash<quint8, int> m_answerDelays; // command code -> ms (server thread)
    QVector<QByteArray> m_heldAnswers;  // sent when the delayed answer goes
    bool m_holdingAnswers = false;

    // CAN
    KyCANChannel* m_channel = nullptr;
    quint32 m_masterId = 0, m_slaveId = 0;
    bool m_fd = false;
    int m_padTo = 0;
};

#endif // KYTESTXCPSLAVESERVER_H
