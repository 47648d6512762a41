#include "kyvirtualcandatagram.h"

#include <QtCore/QtEndian>

#include <cstring>

QByteArray KyVirtualCANDatagram::encodeName(const QString& name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= NameSize)
        return utf8;
    // Back up over continuation bytes (10xxxxxx) so that the cut falls before
    // a character's first byte.
    int cut = NameSize;
    while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return utf8;
}

QByteArray KyVirtualCANDatagram::encode() const
{
    QByteArray out(Size, '\0');
    uchar* p = reinterpret_cast<uchar*>(out.data());
    qToLittleEndian<quint32>(Magic, p);
    qToBigEndian<quint64>(hostId, p + 4);
    qToBigEndian<quint32>(id, p + 12);
    qToBigEndian<quint32>(flags, p + 16);
    const quint32 n = qMin<quint32>(length, MaxDataLength);
    p[20] = uchar(n);
    if (n > 0)
        std::memcpy(p + DataOffset, data, n);
    const QByteArray name = encodeName(network);
    std::memcpy(p + NameOffset, name.constData(), size_t(name.size()));
    return out;
}

bool KyVirtualCANDatagram::decode(const QByteArray& datagram, KyVirtualCANDatagram& out)
{
    if (datagram.size() != Size)
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(datagram.constData());
    if (qFromLittleEndian<quint32>(p) != Magic)
        return false;
    if (p[20] > MaxDataLength)
        return false;
    out.hostId = qFromBigEndian<quint64>(p + 4);
    out.id = qFromBigEndian<quint32>(p + 12);
    out.flags = qFromBigEndian<quint32>(p + 16);
    out.length = p[20];
    std::memset(out.data, 0, sizeof(out.data));
    std::memcpy(out.data, p + DataOffset, out.length);
    const char* name = reinterpret_cast<const char*>(p + NameOffset);
    int nameLength = 0;
    while (nameLength < NameSize && name[nameLength] != '\0')
        ++nameLength;
    out.network = QString::fromUtf8(name, nameLength);
    return true;
}
