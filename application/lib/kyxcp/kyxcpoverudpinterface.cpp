// XCP on UDP: hands whole frames to the UDP socket source; worker thread.
#include "kyxcpoverudpinterface.h"

#include "kyudpsocketinterface.h"
#include "kysource.h"

KyXCPOverUDPInterface::KyXCPOverUDPInterface(KySource* source, KyTimerBase* timer)
    : KyXCPOverSocketInterface(source, timer, QStringLiteral("XCP-over-UDP"), true)
    , m_socket(qobject_cast<KyUDPSocketInterface*>(source))
{
    // The XCP source only builds this transport on a UDP socket source.
    Q_ASSERT(m_socket);
}

KyXCPOverUDPInterface::~KyXCPOverUDPInterface() = default;

bool KyXCPOverUDPInterface::sendFrame(const QByteArray& frame)
{
    return m_socket && m_socket->send(frame) == KyUDPSocketInterface::SendOk;
}
