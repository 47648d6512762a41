// KyARPParser: ARP header line and the Ethernet/IPv4 address line; decodes on
// any thread.
#include "kyarpparser.h"

#include "kyetherparser.h"
#include "kyprotocoltext.h"

#include <QtCore/QtEndian>

namespace {

constexpr int ArpFixedHeader = 8;

// Positions in the frame of the four addresses of the ARP header at offset.
struct ArpLayout {
    int sha, spa, tha, tpa;
};

ArpLayout layout(const uchar* d, int offset)
{
    const int hln = d[4];
    const int pln = d[5];
    return {offset + 8, offset + 8 + hln, offset + 8 + hln + pln, offset + 8 + 2 * hln + pln};
}

// Whether the addresses the operation's line shows lie within the frame (an
// address may end exactly at the frame's end, as in the unpadded 42-byte
// frame); -1 for an operation without a line.
int operationFits(const uchar* d, int offset, int frameSize)
{
    const ArpLayout a = layout(d, offset);
    switch (qFromBigEndian<quint16>(d + 6)) {
    case 1:
    case 4:
    case 9:
        return a.tpa + 4 <= frameSize;
    case 2:
        return offset + d[4] + 14 <= frameSize;
    case 3:
    case 8:
        return a.tha + 6 <= frameSize;
    default:
        return -1;
    }
}

// Whether the header at d (available bytes) carries Ethernet/IPv4 addresses.
bool hasEthernetIPv4Addresses(const uchar* d, int available)
{
    return available >= ArpFixedHeader && qFromBigEndian<quint16>(d) == 1 && qFromBigEndian<quint16>(d + 2) == 0x0800;
}

} // namespace

KyARPParser::KyARPParser() : KyProtocolParser(0x0806, "ARP") {}

KyProtocolInfo* KyARPParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info = newRecord(parent, 0x0806, frame, offset, available, available, &KyARPParser::renderLines);
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    if (!hasEthernetIPv4Addresses(d, available) || operationFits(d, offset, frame.size()) != 1)
        return info;
    info->setValue(KyProtocolInfo::HeaderLength, quint32(frame.size() - offset));
    info->setValue(KyProtocolInfo::HeadersLength, quint32(frame.size() - offset));
    return info;
}

void KyARPParser::renderLines(const KyProtocolInfo& info, QStringList& lines)
{
    if (info.m_available < ArpFixedHeader) {
        lines.append(QStringLiteral("Invalid/corrupt ARP header"));
        return;
    }
    const QByteArray& frame = info.frame;
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + info.offset;
    const quint16 operation = qFromBigEndian<quint16>(d + 6);
    {
        KyProtocolText line;
        line << "HRD:";
        line.dec(qFromBigEndian<quint16>(d)) << " PRO:";
        line.dec(qFromBigEndian<quint16>(d + 2)) << " HLN:";
        line.dec(d[4]) << " PLN:";
        line.dec(d[5]) << " OP:";
        line.dec(operation);
        lines.append(line.toString());
    }
    if (!hasEthernetIPv4Addresses(d, info.m_available))
        return;
    const int fits = operationFits(d, info.offset, frame.size());
    if (fits < 0) {
        lines.append(QStringLiteral("Unknown ARP operation"));
        return;
    }
    if (!fits) {
        lines.append(QStringLiteral("Invalid/corrupt ARP header"));
        return;
    }
    const uchar* f = reinterpret_cast<const uchar*>(frame.constData());
    const ArpLayout a = layout(d, info.offset);
    KyProtocolText line;
    auto hw = [&](int pos) { line.hardwareAddress(frame, pos); };
    auto ip = [&](int pos) { line.ipv4(qFromBigEndian<quint32>(f + pos)); };
    switch (operation) {
    case 1: {
        line << "Request: who-has ";
        ip(a.tpa);
        const QString tha = KyEtherParser::hardwareAddressText(frame, a.tha);
        if (tha != QLatin1String("00:00:00:00:00:00"))
            line << " (" << tha << ')';
        line << " tell ";
        ip(a.spa);
        break;
    }
    case 2:
        line << "Reply: ";
        ip(a.spa);
        line << " is-at ";
        hw(a.sha);
        break;
    case 3:
        line << "Rev-Request: who-is ";
        hw(a.tha);
        line << " tell ";
        hw(a.sha);
        break;
    case 4:
        line << "Rev-Reply: ";
        hw(a.tha);
        line << " at ";
        ip(a.tpa);
        break;
    case 8:
        line << "Inv-Request: who-is ";
        hw(a.tha);
        line << " tell ";
        hw(a.sha);
        break;
    case 9:
        line << "Inv-Reply: ";
        hw(a.tha);
        line << " at ";
        ip(a.tpa);
        break;
    }
    lines.append(line.toString());
}
