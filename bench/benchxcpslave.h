#ifndef BENCHXCPSLAVE_H
#define BENCHXCPSLAVE_H

// The floors of the XCP benchmarks talk to the tests' XCP slave without a
// master: its DAQ list set up by direct calls, its UDP stream read by a bare
// socket.

#include "kytestxcpslave.h"

#include <QtCore/QByteArray>
#include <QtCore/QPair>
#include <QtCore/QVector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Entries (size, address) as ODT 0 of DAQ list 0 on eventChannel, started;
// false when the slave refused a command.
inline bool benchStartSlaveDaq(KyTestXcpSlave& slave, const QVector<QPair<int, quint32>>& entries,
                               quint16 eventChannel)
{
    auto ok = [&slave](const QByteArray& command) {
        const QVector<QByteArray> out = slave.handleCommand(command);
        return !out.isEmpty() && quint8(out.last().at(0)) == 0xFF;
    };
    bool good = ok(QByteArray::fromHex("d6")) && ok(QByteArray::fromHex("d5000100"))
                && ok(QByteArray::fromHex("d400000001"))
                && ok(QByteArray::fromHex("d300000000") + char(entries.size()))
                && ok(QByteArray::fromHex("e20000000000"));
    for (int i = 0; good && i < entries.size(); ++i) {
        QByteArray writeDaq = QByteArray::fromHex("e1ff");
        writeDaq += char(entries.at(i).first);
        writeDaq += char(0);
        writeDaq += slave.dword(entries.at(i).second);
        good = ok(writeDaq);
    }
    // SET_DAQ_LIST_MODE (list 0, the event channel little-endian, prescaler
    // 1), select it, start the selected lists.
    QByteArray mode = QByteArray::fromHex("e0000000");
    mode += char(eventChannel & 0xFF);
    mode += char(eventChannel >> 8);
    mode += QByteArray::fromHex("0100");
    return good && ok(mode) && ok(QByteArray::fromHex("de020000")) && ok(QByteArray::fromHex("dd01"));
}

// A plain UDP socket on 127.0.0.1 with a receive buffer of receiveBuffer
// bytes that sent CONNECT to the slave's server on port (so the server
// knows where to send); -1 when it could not.
inline int benchConnectUdpSlave(quint16 port, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // As root the limit of net.core.rmem_max does not apply.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to = local;
    to.sin_port = htons(port);
    const char connect[] = {2, 0, 1, 0, char(0xFF), 0}; // LEN, CTR, CONNECT normal
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::sendto(fd, connect, sizeof connect, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != sizeof connect) {
        ::close(fd);
        return -1;
    }
    return fd;
}

#endif // BENCHXCPSLAVE_H
