// IPV4ProtocolParser: IPv4 header, IP protocol table and the IPv4 lines;
// decodes on any thread.
#include "ipv4protocolparser.h"

#include "genericprotocolinfo.h"
#include "kytcpparser.h"
#include "kyudpparser.h"

namespace {

struct NamedProtocol {
    int number;
    const char* name;
};

// IP protocols named without being decoded (TCP and UDP have decoders).
const NamedProtocol NamedIPProtocols[] = {
    {0, "Options"}, {1, "ICMP"}, {2, "IGMP"}, {4, "IPIP"}, {8, "EGP"}, {9, "IGRP"}, {33, "DCCP"},
    {41, "IPv6"}, {43, "Routing"}, {44, "Fragment"}, {46, "RSVP"}, {47, "GRE"}, {50, "ESP"}, {51, "AH"},
    {55, "Mobile IP"}, {58, "ICMPv6"}, {62, "Mobile IP (old)"}, {88, "EIGRP"}, {89, "OSPF"}, {103, "PIM"},
    {108, "Compressed IP"}, {112, "CARP"}, {113, "PGM"}, {132, "SCTP"}, {135, "Mobility"},
};

constexpr int MinimumHeader = 20;
constexpr quint16 MoreFragments = 0x2000;
constexpr quint16 DontFragment = 0x4000;
constexpr quint16 FragmentOffsetMask = 0x1FFF;

inline quint16 be16(const uchar* d) { return quint16((d[0] << 8) | d[1]); }
inline quint32 be32(const uchar* d) { return (quint32(d[0]) << 24) | (quint32(d[1]) << 16) | (quint32(d[2]) << 8) | d[3]; }

// The header length in bytes when the header at d (available bytes) is a
// readable IPv4 header, else 0.
int validHeaderLength(const uchar* d, int available)
{
    if (available < MinimumHeader || (d[0] >> 4) != 4)
        return 0;
    const int headerLength = (d[0] & 0x0F) * 4;
    return headerLength >= MinimumHeader && headerLength <= available ? headerLength : 0;
}

} // namespace

IPV4ProtocolParser::IPV4ProtocolParser() : KyProtocolParser(0x0800, "IPv4")
{
    addParser(new KyTCPParser);
    addParser(new KyUDPParser);
    for (const NamedProtocol& protocol : NamedIPProtocols)
        addParser(new GenericProtocolInfo(protocol.number, protocol.name));
}

QString IPV4ProtocolParser::addressText(quint32 address)
{
    return QString::number(address >> 24) + QLatin1Char('.') + QString::number((address >> 16) & 0xFF)
           + QLatin1Char('.') + QString::number((address >> 8) & 0xFF) + QLatin1Char('.')
           + QString::number(address & 0xFF);
}

KyProtocolInfo* IPV4ProtocolParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset,
                                          int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info =
        newRecord(parent, 0x0800, frame, offset, MinimumHeader, available, &IPV4ProtocolParser::renderLines);
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    const int headerLength = validHeaderLength(d, available);
    if (!headerLength)
        return info;
    info->length = headerLength;
    const int totalLength = be16(d + 2);
    const int datagramLength = totalLength > available ? available : totalLength;
    info->setValue(KyProtocolInfo::HeaderLength, quint32(headerLength));
    if (const KyProtocolParser* inner = findParser(d[9])) {
        info->m_pathName = inner->nameLiteral();
        // Only the first fragment starts with the transport header.
        if ((be16(d + 6) & FragmentOffsetMask) == 0)
            inner->parse(info, frame, offset + headerLength, datagramLength - headerLength);
    }
    const quint32 innerHeader = info->child ? info->child->uintValue(KyProtocolInfo::HeaderLength) : 0;
    info->setValue(KyProtocolInfo::HeadersLength, quint32(headerLength) + innerHeader);
    info->setValue(KyProtocolInfo::DatagramLength, quint32(datagramLength));
    info->setValue(KyProtocolInfo::SourceAddress, be32(d + 12));
    info->setValue(KyProtocolInfo::DestinationAddress, be32(d + 16));
    return info;
}

void IPV4ProtocolParser::renderLines(const KyProtocolInfo& info, QStringList& lines)
{
    const uchar* d = reinterpret_cast<const uchar*>(info.frame.constData()) + info.offset;
    const int available = info.m_available;
    if (available >= MinimumHeader && (d[0] >> 4) != 4) {
        lines.append(QStringLiteral("Invalid version %1 - expected to be 4").arg(d[0] >> 4));
        return;
    }
    if (!validHeaderLength(d, available)) {
        lines.append(QStringLiteral("Invalid/corrupt IPV4 header"));
        return;
    }
    const int totalLength = be16(d + 2);
    const quint16 fragmentWord = be16(d + 6);
    QString flags;
    if (fragmentWord & MoreFragments)
        flags += QLatin1Char('+');
    if (fragmentWord & DontFragment)
        flags += QLatin1String("DF");
    if (totalLength > available) {
        lines.append(QStringLiteral("Packet seems to be fragmented (TLEN:%1 > %2) %3")
                         .arg(totalLength)
                         .arg(available)
                         .arg(fragmentWord));
    }
    lines.append(QString::asprintf("DSCP:%04x ECN:%d ID:%04x TTL:%2d CRC:%04x TLEN:%d", d[1] >> 2, d[1] & 0x03,
                                   be16(d + 4), d[8], be16(d + 10), totalLength));
    const QString transport =
        info.m_pathName ? QString::fromLatin1(info.m_pathName) : QString::asprintf("P%02x", d[9]);
    const KyProtocolInfo* inner = info.child;
    auto portText = [inner](int key) {
        return inner && inner->hasValue(key) ? QLatin1Char(':') + QString::number(inner->uintValue(key)) : QString();
    };
    lines.append(transport + QLatin1String(" [") + flags + QLatin1String("] ")
                 + addressText(info.uintValue(KyProtocolInfo::SourceAddress)) + portText(KyProtocolInfo::SourcePort)
                 + QLatin1String(" > ") + addressText(info.uintValue(KyProtocolInfo::DestinationAddress))
                 + portText(KyProtocolInfo::DestinationPort));
    if (inner)
        lines.append(inner->lines());
}
