#ifndef KYTCPSOCKETASYNCHPACKETIOHANDLER_H
#define KYTCPSOCKETASYNCHPACKETIOHANDLER_H

// Data mode 2 of the TCP socket source (the XCP transport's): one record of
// whatever arrived at once. Worker thread (regeneration thread in spy mode).

#include "kytcpsocketiohandler.h"

class KYETHERNET_EXPORT KyTCPSocketAsynchPacketIOHandler : public KyTCPSocketIOHandler
{
public:
    KyTCPSocketAsynchPacketIOHandler();

    // One record (0x4) of all bytes available; a close gives 0x16, a
    // failure the error text with 0x1C.
    KyReference<KyData> readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs, KyTimerBase* clock,
                                   bool& error) override;
    // All of input as one record with flags; none when nothing is pending.
    KyReference<KyData> extractPacket(KyTimerBase* clock, QByteArray& input, int& flags) override;

protected:
    ~KyTCPSocketAsynchPacketIOHandler() override;
};

#endif // KYTCPSOCKETASYNCHPACKETIOHANDLER_H
