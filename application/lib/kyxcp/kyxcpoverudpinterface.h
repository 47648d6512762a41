#ifndef KYXCPOVERUDPINTERFACE_H
#define KYXCPOVERUDPINTERFACE_H

// XCP on UDP: packets framed with LEN and CTR through a UDP socket source
// (its KyUDPSocketInterface). Worker thread only.

#include "kyxcpoversocketinterface.h"

class KyUDPSocketInterface;

class KYXCP_EXPORT KyXCPOverUDPInterface : public KyXCPOverSocketInterface
{
public:
    // source: a UDP socket source (interface id "com.drevant.UDPSocketInterface");
    // timer: the XCP source's current timer, which gives the receive times.
    KyXCPOverUDPInterface(KySource* source, KyTimerBase* timer);

protected:
    ~KyXCPOverUDPInterface() override;

    bool sendFrame(const QByteArray& frame) override;

private:
    KyUDPSocketInterface* m_socket;
};

#endif // KYXCPOVERUDPINTERFACE_H
