// IPV4ProtocolParser: IPv4 header, IP protocol table and the IPv4 lines;
// decodes on any thread.
#include "ipv4protocolparser.h"

#include "genericprotocolinfo.h"
#include "kyprotocoltext.h"
#include "kytcpparser.h"
#include "kyudpparser.h"

#include <QtCore/QtEndian>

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

constexpr int Ipv4MinimumHeader = 20;
constexpr quint16 MoreFragments = 0x2000;
constexpr quint16 DontFragment = 0x4000;
constexpr quint16 FragmentOffsetMask = 0x1FFF;

// The header length in bytes when the header at d (available bytes) is a
// readable IPv4 header, else 0.
int validHeaderLength(const uchar* d, int available)
{
    if (available < Ipv4MinimumHeader || (d[0] >> 4) != 4)
        return 0;
    const int headerLength = (d[0] & 0x0F) * 4;
    return headerLength >= Ipv4MinimumHeader && headerLength <= available ? headerLength : 0;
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
    return KyProtocolText().ipv4(address).toString();
}

KyProtocolInfo* IPV4ProtocolParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset,
                                          int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info =
        newRecord(parent, 0x0800, frame, offset, Ipv4MinimumHeader, available, &IPV4ProtocolParser::renderLines);
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    const int headerLength = validHeaderLength(d, available);
    if (!headerLength)
        return info;
    info->length = headerLength;
    const int totalLength = qFromBigEndian<quint16>(d + 2);
    const int datagramLength = totalLength > available ? available : totalLength;
    info->setValue(KyProtocolInfo::HeaderLength, quint32(headerLength));
    if (const KyProtocolParser* inner = findParser(d[9])) {
        info->m_pathName = inner->nameLiteral();
        // Only the first fragment starts with the transport header.
        if ((qFromBigEndian<quint16>(d + 6) & FragmentOffsetMask) == 0)
            inner->parse(info, frame, offset + headerLength, datagramLength - headerLength);
    }
    const quint32 innerHeader = info->child ? info->child->uintValue(KyProtocolInfo::HeaderLength) : 0;
    info->setValue(KyProtocolInfo::HeadersLength, quint32(headerLength) + innerHeader);
    info->setValue(KyProtocolInfo::DatagramLength, quint32(datagramLength));
    info->setValue(KyProtocolInfo::SourceAddress, qFromBigEndian<quint32>(d + 12));
    info->setValue(KyProtocolInfo::DestinationAddress, qFromBigEndian<quint32>(d + 16));
    return info;
}

void IPV4ProtocolParser::renderLines(const KyProtocolInfo& info, QStringList& lines)
{
    const uchar* d = reinterpret_cast<const uchar*>(info.frame.constData()) + info.offset;
    const int available = info.m_available;
    if (available >= Ipv4MinimumHeader && (d[0] >> 4) != 4) {
        KyProtocolText line;
        line << "Invalid version ";
        line.dec(d[0] >> 4) << " - expected to be 4";
        lines.append(line.toString());
        return;
    }
    if (!validHeaderLength(d, available)) {
        lines.append(QStringLiteral("Invalid/corrupt IPV4 header"));
        return;
    }
    const int totalLength = qFromBigEndian<quint16>(d + 2);
    const quint16 fragmentWord = qFromBigEndian<quint16>(d + 6);
    if (totalLength > available) {
        KyProtocolText line;
        line << "Packet seems to be fragmented (TLEN:";
        line.dec(totalLength) << " > ";
        line.dec(available) << ") ";
        line.dec(fragmentWord);
        lines.append(line.toString());
    }
    {
        KyProtocolText line;
        line << "DSCP:";
        line.hex(d[1] >> 2, 4) << " ECN:";
        line.dec(d[1] & 0x03) << " ID:";
        line.hex(qFromBigEndian<quint16>(d + 4), 4) << " TTL:";
        line.dec(d[8], 2) << " CRC:";
        line.hex(qFromBigEndian<quint16>(d + 10), 4) << " TLEN:";
        line.dec(totalLength);
        lines.append(line.toString());
    }
    const KyProtocolInfo* inner = info.child;
    KyProtocolText line;
    if (info.m_pathName)
        line << info.m_pathName;
    else
        (line << 'P').hex(d[9], 2);
    line << " [";
    if (fragmentWord & MoreFragments)
        line << '+';
    if (fragmentWord & DontFragment)
        line << "DF";
    line << "] ";
    line.ipv4(info.uintValue(KyProtocolInfo::SourceAddress));
    if (inner && inner->hasValue(KyProtocolInfo::SourcePort))
        (line << ':').dec(inner->uintValue(KyProtocolInfo::SourcePort));
    line << " > ";
    line.ipv4(info.uintValue(KyProtocolInfo::DestinationAddress));
    if (inner && inner->hasValue(KyProtocolInfo::DestinationPort))
        (line << ':').dec(inner->uintValue(KyProtocolInfo::DestinationPort));
    lines.append(line.toString());
    if (inner)
        lines.append(inner->lines());
}
