#ifndef KYVIRTUALCANDATAGRAM_H
#define KYVIRTUALCANDATAGRAM_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The forwarding datagram of the virtual CAN network: one frame in exactly
// 136 bytes.
//
//   offset size
//      0    4  magic 0x21421442, little-endian (bytes 42 14 42 21)
//      4    8  host id of the sender, big-endian
//     12    4  frame id, big-endian
//     16    4  frame flags, big-endian
//     20    1  data length, 0..64
//     21    1  zero
//     22   64  data bytes, then zeros
//     86   50  network name in UTF-8, zero padded (no terminator when full)
//
// The frame's time stamp is not carried: the receiver stamps the frame.
struct KyVirtualCANDatagram
{
    static constexpr int Size = 136;
    static constexpr quint32 Magic = 0x21421442u;
    static constexpr int MaxDataLength = 64;
    static constexpr int NameSize = 50;
    static constexpr int NameOffset = 86;
    static constexpr int DataOffset = 22;

    quint64 hostId = 0;
    quint32 id = 0;
    quint32 flags = 0;
    quint32 length = 0;
    quint8 data[MaxDataLength] = {};
    QString network;

    // The datagram; data beyond 64 bytes is cut, the name is cut to 50 bytes
    // on a UTF-8 character boundary.
    QByteArray encode() const;
    // False for anything but a well-formed datagram (size, magic, length).
    static bool decode(const QByteArray& datagram, KyVirtualCANDatagram& out);
    // The UTF-8 bytes of name, at most 50 of them and never a cut character.
    static QByteArray encodeName(const QString& name);
};

#endif // KYVIRTUALCANDATAGRAM_H
