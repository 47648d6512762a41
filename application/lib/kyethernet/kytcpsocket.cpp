// KyTCPSocket: a plain QTcpSocket; worker thread of the TCP socket source.
#include "kytcpsocket.h"

KyTCPSocket::KyTCPSocket(QObject* parent)
    : QTcpSocket(parent)
{
}

KyTCPSocket::~KyTCPSocket() = default;
