// XCP on TCP: hands whole frames to the TCP socket source; worker thread.
#include "kyxcpovertcpinterface.h"

#include "kytcpsocketinterface.h"
#include "kysource.h"

KyXCPOverTCPInterface::KyXCPOverTCPInterface(KySource* source, KyTimerBase* timer)
    : KyXCPOverSocketInterface(source, timer, QStringLiteral("XCP-over-TCP"), false)
    , m_socket(qobject_cast<KyTCPSocketInterface*>(source))
{
    // The XCP source only builds this transport on a TCP socket source.
    Q_ASSERT(m_socket);
}

KyXCPOverTCPInterface::~KyXCPOverTCPInterface() = default;

bool KyXCPOverTCPInterface::sendFrame(const QByteArray& frame)
{
    return m_socket && m_socket->send(frame) == KyTCPSocketInterface::SendOk;
}

void KyXCPOverTCPInterface::dropConnection()
{
    if (m_socket)
        m_socket->dropConnection();
}
