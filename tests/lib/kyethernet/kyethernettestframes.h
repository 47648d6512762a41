#ifndef KYETHERNETTESTFRAMES_H
#define KYETHERNETTESTFRAMES_H

// Small Ethernet II frames for the Ethernet tests: UDP and TCP over IPv4
// (10.0.0.1 -> 10.0.0.2), IPv4 of another protocol and ARP, all built byte
// by byte here.

#include <QtCore/QByteArray>
#include <QtCore/QtEndian>

namespace KyEthernetTestFrames {

inline QByteArray be16(quint16 v)
{
    QByteArray b(2, 0);
    qToBigEndian(v, b.data());
    return b;
}

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

inline QByteArray ethernet(quint16 type, const QByteArray& payload)
{
    return QByteArray::fromHex("020000000002") + QByteArray::fromHex("020000000001") + be16(type) + payload;
}

inline QByteArray ipv4(quint8 protocol, const QByteArray& payload)
{
    QByteArray b;
    b += char(0x45);
    b += char(0);
    b += be16(quint16(20 + payload.size()));
    b += be16(0x1234);
    b += be16(0x4000);
    b += char(64);
    b += char(protocol);
    b += be16(0);
    b += be32(0x0a000001);
    b += be32(0x0a000002);
    return ethernet(0x0800, b + payload);
}

inline QByteArray udp(quint16 sourcePort, quint16 destinationPort, const QByteArray& payload)
{
    return ipv4(17, be16(sourcePort) + be16(destinationPort) + be16(quint16(8 + payload.size())) + be16(0) + payload);
}

inline QByteArray tcp(quint16 sourcePort, quint16 destinationPort, quint32 sequence, const QByteArray& payload)
{
    QByteArray h = be16(sourcePort) + be16(destinationPort) + be32(sequence) + be32(0);
    h += char(0x50); // 20-byte header
    h += char(0x18); // PSH ACK
    h += be16(8192) + be16(0) + be16(0);
    return ipv4(6, h + payload);
}

// An ARP request as a host sends it, padded to 60 bytes.
inline QByteArray arp()
{
    QByteArray a = be16(1) + be16(0x0800);
    a += char(6);
    a += char(4);
    a += be16(1);
    a += QByteArray::fromHex("020000000001") + be32(0x0a000001) + QByteArray(6, '\0') + be32(0x0a000002);
    QByteArray f = ethernet(0x0806, a);
    f.append(QByteArray(60 - f.size(), '\0'));
    return f;
}

} // namespace KyEthernetTestFrames

#endif // KYETHERNETTESTFRAMES_H
