// KyEtherParser: Ethernet II header, EtherType table and payload dump. Decodes
// on any thread; the process-wide instance is created under a lock.
#include "kyetherparser.h"

#include "genericprotocolinfo.h"
#include "ipv4protocolparser.h"
#include "kyarpparser.h"
#include "kyprotocoltext.h"

#include <QtCore/QMutex>

namespace {

struct NamedType {
    int number;
    const char* name;
};

// EtherTypes named without being decoded (IPv4 and ARP have decoders).
const NamedType NamedEtherTypes[] = {
    {0x00FE, "GRE-OSI"}, {0x0200, "PUP"}, {0x0500, "Sprite"}, {0x0600, "NS"}, {0x0707, "GeoNet (old)"},
    {0x1000, "Trail"}, {0x1111, "CALM FAST"}, {0x6001, "MOP DL"}, {0x6002, "MOP RC"}, {0x6003, "DN"},
    {0x6004, "LAT"}, {0x6007, "SCA"}, {0x6558, "TEB"}, {0x8035, "Reverse ARP"}, {0x8038, "Lanbridge"},
    {0x803C, "DEC DNS"}, {0x803E, "DEC DTS"}, {0x805B, "VEXP"}, {0x805C, "VPROD"}, {0x809B, "Appletalk"},
    {0x80F3, "Appletalk ARP"}, {0x8100, "802.1Q"}, {0x8137, "IPX"}, {0x86DD, "IPv6"}, {0x8808, "MPCP"},
    {0x8809, "Slow Protocols"}, {0x880B, "PPP"}, {0x8847, "MPLS unicast"}, {0x8848, "MPLS multicast"},
    {0x8863, "PPPoE D"}, {0x8864, "PPPoE S"}, {0x886F, "MS NLB heartbeat"}, {0x8870, "Jumbo"},
    {0x888E, "EAPOL"}, {0x8899, "RRCP"}, {0x88A8, "802.1Q-QinQ"}, {0x88CA, "TIPC"}, {0x88CC, "LLDP"},
    {0x8902, "CFM"}, {0x8947, "GeoNet"}, {0x9000, "Loopback"}, {0x9100, "VMAN"}, {0x9200, "802.1Q-9200"},
    {0xABCD, "CFM (old)"}, {0xFEFE, "OSI"},
};

constexpr int EthernetHeader = 14;
constexpr int DumpBytesPerLine = 16;
constexpr int DumpHexWidth = 47; // 16 bytes as "%02x" separated by one blank
constexpr int DumpMaxLines = 10;

// One dump line: hex part (padded to 47 characters when pad), a blank, and
// the bytes as printable ASCII or ".".
QString dumpLine(const uchar* bytes, int count, bool pad)
{
    KyProtocolText line;
    line.hexBytes(bytes, count, ' ');
    if (pad)
        line.padTo(DumpHexWidth);
    line << ' ';
    for (int i = 0; i < count; ++i)
        line << (bytes[i] >= 0x20 && bytes[i] <= 0x7E ? char(bytes[i]) : '.');
    return line.toString();
}

// The payload dump: bytes from start to the end of the frame, the marker
// line before the byte at markerPos, at most ten lines then "...".
void appendDump(const QByteArray& frame, int start, int markerPos, QStringList& lines)
{
    const uchar* data = reinterpret_cast<const uchar*>(frame.constData());
    const int end = frame.size();
    int lineStart = start;
    int emitted = 0;
    for (int pos = start; pos < end; ++pos) {
        if (pos == markerPos) {
            if (pos > lineStart) {
                lines.append(dumpLine(data + lineStart, pos - lineStart, false));
                ++emitted;
            }
            lines.append(QStringLiteral("Trailing Ethernet data:"));
            lineStart = pos;
        }
        // Lines end every 16 bytes counted from the first dumped byte, also
        // after the marker cut one short.
        if ((pos - start) % DumpBytesPerLine == DumpBytesPerLine - 1) {
            // A line flushed at the marker may have made it eleven.
            if (emitted >= DumpMaxLines) {
                lines.append(QStringLiteral("..."));
                return;
            }
            lines.append(dumpLine(data + lineStart, pos + 1 - lineStart, false));
            ++emitted;
            lineStart = pos + 1;
        }
    }
    if (end > lineStart)
        lines.append(dumpLine(data + lineStart, end - lineStart, true));
}

} // namespace

KyEtherParser::KyEtherParser() : KyProtocolParser(1, "Ethernet")
{
    addParser(new IPV4ProtocolParser);
    addParser(new KyARPParser);
    for (const NamedType& type : NamedEtherTypes)
        addParser(new GenericProtocolInfo(type.number, type.name));
}

KyEtherParser* KyEtherParser::instance()
{
    // The root decoder is created once under the lock (tested again after
    // locking) and released when the library is unloaded.
    static QBasicAtomicPointer<KyEtherParser> root = Q_BASIC_ATOMIC_INITIALIZER(nullptr);
    static QBasicMutex lock;
    KyEtherParser* parser = root.loadAcquire();
    if (!parser) {
        QMutexLocker locker(&lock);
        parser = root.loadAcquire();
        if (!parser) {
            static KyReference<KyEtherParser> holder(new KyEtherParser);
            parser = holder.data();
            root.storeRelease(parser);
        }
    }
    return parser;
}

QString KyEtherParser::hardwareAddressText(const QByteArray& frame, int pos)
{
    return KyProtocolText().hardwareAddress(frame, pos).toString();
}

KyProtocolInfo* KyEtherParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info = newRecord(parent, 0, frame, offset, EthernetHeader, available, &KyEtherParser::renderLines);
    if (available < EthernetHeader)
        return info;
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    const quint16 etherType = quint16((d[12] << 8) | d[13]);
    info->setValue(KyProtocolInfo::HeaderLength, EthernetHeader);
    info->setValue(KyProtocolInfo::EtherType, etherType);
    if (const KyProtocolParser* inner = findParser(etherType)) {
        info->m_pathName = inner->nameLiteral();
        KyProtocolInfo* innerInfo = inner->parse(info, frame, offset + EthernetHeader, available - EthernetHeader);
        info->m_pathAppendsChild = innerInfo && innerInfo->hasValue(KyProtocolInfo::ProtocolPath);
    }
    return info;
}

void KyEtherParser::renderLines(const KyProtocolInfo& info, QStringList& lines)
{
    if (info.m_available < EthernetHeader) {
        lines.append(QStringLiteral("Invalid/corrupt Ethernet frame"));
        return;
    }
    KyProtocolText line;
    line << "SRC ";
    line.hardwareAddress(info.frame, info.offset + 6) << " DST ";
    line.hardwareAddress(info.frame, info.offset);
    lines.append(line.toString());
    int headers = 0;
    int datagram = 0;
    if (info.child) {
        lines.append(info.child->lines());
        headers = int(info.child->uintValue(KyProtocolInfo::HeadersLength));
        datagram = int(info.child->uintValue(KyProtocolInfo::DatagramLength));
    }
    const int start = info.offset + EthernetHeader + headers;
    if (start < info.frame.size())
        appendDump(info.frame, start, info.offset + EthernetHeader + datagram, lines);
}
