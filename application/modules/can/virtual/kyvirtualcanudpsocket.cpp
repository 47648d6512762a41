#include "kyvirtualcanudpsocket.h"

#include <QtCore/QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

KyVirtualCANUDPSocket::KyVirtualCANUDPSocket(QObject* parent) : QUdpSocket(parent) {}

KyVirtualCANUDPSocket::~KyVirtualCANUDPSocket() = default;

qint64 KyVirtualCANUDPSocket::writeDatagramDirect(const char* data, qint64 size, const QHostAddress& address,
                                                  quint16 port)
{
    const qintptr fd = socketDescriptor();
    if (fd < 0) {
        qWarning() << "ERROR: socket engine is not initialized";
        m_lastSendError = QStringLiteral("socket engine is not initialized");
        return -1;
    }
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    const ssize_t written =
        ::sendto(int(fd), data, size_t(size), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (written < 0) {
        m_lastSendError = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    return written;
}
