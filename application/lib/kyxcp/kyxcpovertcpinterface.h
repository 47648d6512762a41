#ifndef KYXCPOVERTCPINTERFACE_H
#define KYXCPOVERTCPINTERFACE_H

// XCP on TCP: packets framed with LEN and CTR through a TCP socket source
// (its KyTCPSocketInterface). Worker thread only.

#include "kyxcpoversocketinterface.h"

class KyTCPSocketInterface;

class KYXCP_EXPORT KyXCPOverTCPInterface : public KyXCPOverSocketInterface
{
public:
    // source: a TCP socket source (interface id "com.drevant.TCPSocketInterface");
    // timer: the XCP source's current timer, which gives the receive times.
    KyXCPOverTCPInterface(KySource* source, KyTimerBase* timer);

protected:
    ~KyXCPOverTCPInterface() override;

    bool sendFrame(const QByteArray& frame) override;
    void dropConnection() override;

private:
    KyTCPSocketInterface* m_socket;
};

#endif // KYXCPOVERTCPINTERFACE_H
