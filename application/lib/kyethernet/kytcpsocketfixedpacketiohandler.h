#ifndef KYTCPSOCKETFIXEDPACKETIOHANDLER_H
#define KYTCPSOCKETFIXEDPACKETIOHANDLER_H

// Data mode 0 of the TCP socket source: records of a fixed number of bytes.
// Worker thread (regeneration thread in spy mode).

#include "kytcpsocketiohandler.h"

class KYETHERNET_EXPORT KyTCPSocketFixedPacketIOHandler : public KyTCPSocketIOHandler
{
public:
    // packetSize: bytes per record, at least 1.
    explicit KyTCPSocketFixedPacketIOHandler(int packetSize);

    int packetSize() const { return m_packetSize; }

    // A record of packetSize bytes (0x4); a close gives the incomplete
    // packet with 0x12, a failure the error text with 0x18.
    KyReference<KyData> readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs, KyTimerBase* clock,
                                   bool& error) override;
    // Moves the missing bytes from input. With 0x2 in flags and too few
    // bytes, the rest becomes a record with flags | 0x10 and 0x2 is cleared
    // in flags.
    KyReference<KyData> extractPacket(KyTimerBase* clock, QByteArray& input, int& flags) override;

protected:
    ~KyTCPSocketFixedPacketIOHandler() override;

private:
    const int m_packetSize;
};

#endif // KYTCPSOCKETFIXEDPACKETIOHANDLER_H
