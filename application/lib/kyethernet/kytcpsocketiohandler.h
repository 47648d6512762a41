#ifndef KYTCPSOCKETIOHANDLER_H
#define KYTCPSOCKETIOHANDLER_H

// Cuts the bytes of one TCP stream into KyTCPData records (fixed packets,
// text lines or what arrives at once) and counts them. Worker thread of the
// TCP socket source (or the regeneration thread in spy mode), except
// createSentPacketData, which the sending thread calls under the source's
// mutex.

#include "kyethernet_global.h"
#include "kyrefcountingobjbase.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtNetwork/QHostAddress>

#include <atomic>

class KyAbstractTCPSocketWrapper;
class KyData;
class KyTimerBase;

class KYETHERNET_EXPORT KyTCPSocketIOHandler : public KyRefCountingObjBase
{
public:
    // Flag bits of the records made here (the flag word of KyTCPData).
    enum Flag : int {
        Connection = 0x1,
        Disconnection = 0x2,
        Received = 0x4,
        Message = 0x8,
        StreamEnd = 0x10,
        Overrun = 0x20,
        Transmitted = 0x40,
        TextLines = 0x200000
    };

    KyTCPSocketIOHandler();

    // Reads from a client or server connection until a record is complete
    // or timeoutMs passed; none when nothing complete arrived. Sets error
    // (and counts it) when the socket failed.
    virtual KyReference<KyData> readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs, KyTimerBase* clock,
                                           bool& error) = 0;
    // Cuts the next record from the front of input (the stream rebuilt by
    // spy mode, or what readPacket read); none when input holds no complete
    // record. May change flags (see the subclasses).
    virtual KyReference<KyData> extractPacket(KyTimerBase* clock, QByteArray& input, int& flags) = 0;

    // A record of the pending bytes (emptied) with the endpoint fields,
    // counting its payload as received (0x4) or transmitted (0x40).
    KyReference<KyData> createPacketData(KyTimerBase* clock, int flags);
    // A transmitted record (0x40) of bytes; counts them.
    KyReference<KyData> createSentPacketData(KyTimerBase* clock, const QByteArray& bytes);

    // Endpoints written into every record: the peer first, the local end
    // second (in spy mode the spied server first).
    quint16 peerPort = 0;
    quint16 localPort = 0;
    QHostAddress peerAddress;
    QHostAddress localAddress;

    // Counters for the statistics; read from any thread.
    std::atomic<qint64> receivedBytes{0};
    std::atomic<qint64> transmittedBytes{0};
    std::atomic<qint64> xRunCount{0};
    std::atomic<qint64> errorCount{0};

protected:
    ~KyTCPSocketIOHandler() override;

    // Adds 1 to the error count, sets error and puts the socket's error text
    // in place of the pending bytes.
    void takeSocketFailure(KyAbstractTCPSocketWrapper* socket, bool& error);
    // True when a failed read means the peer closed the connection.
    static bool isClosed(KyAbstractTCPSocketWrapper* socket);
    // Waits for bytes until deadline (ms, KyTimerBase::getCurrentTimeInMs);
    // true when some are available. A connection that closed counts as
    // "available" so that the caller's read reports the close.
    static bool waitForBytes(KyAbstractTCPSocketWrapper* socket, qint64 deadline);

    QByteArray m_pending;
};

#endif // KYTCPSOCKETIOHANDLER_H
