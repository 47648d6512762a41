#ifndef KYETHERNETTSHARK_H
#define KYETHERNETTSHARK_H

// The keyed values of decoded frames against tshark (an independent
// decoder): a scapy-made pcap (make_mixed_pcap.py through /usr/bin/python3),
// tshark's fields of each frame, and the same fields of a decoded frame in
// tshark's format. Frames tshark does not see as IPv4 give empty fields.

#include "ipv4protocolparser.h"
#include "kyprotocolinfo.h"
#include "kytestpaths.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>

// Writes the mixed pcap to path; false when python3 or scapy is missing.
inline bool kyMakeMixedPcap(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {kyTestSourceDir() + QStringLiteral("/lib/kyethernet/make_mixed_pcap.py"), path});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One line per frame of the pcap: IPv4 source and destination, IPv4 header
// length, total length, TCP source and destination port, sequence and
// acknowledgement number, header length, payload length, window, UDP source
// and destination port and length, separated by blanks. Later IPv4
// fragments are not reassembled. Empty when tshark is missing or fails.
inline QStringList kyTsharkKeyedFields(const QString& pcapPath)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        return {};
    QStringList args{QStringLiteral("-r"), pcapPath, QStringLiteral("-o"), QStringLiteral("ip.defragment:FALSE"),
                     QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-E"),
                     QStringLiteral("separator= "), QStringLiteral("-E"), QStringLiteral("occurrence=f")};
    for (const char* field : {"ip.src", "ip.dst", "ip.hdr_len", "ip.len", "tcp.srcport", "tcp.dstport", "tcp.seq_raw",
                              "tcp.ack_raw", "tcp.hdr_len", "tcp.len", "tcp.window_size_value", "udp.srcport",
                              "udp.dstport", "udp.length"})
        args << QStringLiteral("-e") << QLatin1String(field);
    QProcess p;
    p.start(tshark, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The fields of kyTsharkKeyedFields for one decoded frame (its root record).
inline QString kyKeyedFields(const KyProtocolInfo* root)
{
    const KyProtocolInfo* ip = root && root->child && root->child->protocol == 0x0800 ? root->child : nullptr;
    const KyProtocolInfo* inner = ip ? ip->child : nullptr;
    const KyProtocolInfo* tcp = inner && inner->protocol == 6 ? inner : nullptr;
    const KyProtocolInfo* udp = inner && inner->protocol == 17 ? inner : nullptr;
    auto number = [](const KyProtocolInfo* info, int key) {
        return info && info->hasValue(key) ? QString::number(info->uintValue(key)) : QString();
    };
    auto address = [ip](int key) {
        return ip && ip->hasValue(key) ? IPV4ProtocolParser::addressText(ip->uintValue(key)) : QString();
    };
    QString totalLength;
    if (ip && ip->hasValue(KyProtocolInfo::HeaderLength)) {
        const uchar* d = reinterpret_cast<const uchar*>(ip->frame.constData()) + ip->offset;
        totalLength = QString::number((d[2] << 8) | d[3]);
    }
    return QStringList{address(KyProtocolInfo::SourceAddress),
                       address(KyProtocolInfo::DestinationAddress),
                       number(ip, KyProtocolInfo::HeaderLength),
                       totalLength,
                       number(tcp, KyProtocolInfo::SourcePort),
                       number(tcp, KyProtocolInfo::DestinationPort),
                       number(tcp, KyProtocolInfo::SequenceNumber),
                       number(tcp, KyProtocolInfo::AcknowledgementNumber),
                       number(tcp, KyProtocolInfo::HeaderLength),
                       number(tcp, KyProtocolInfo::PayloadLength),
                       number(tcp, KyProtocolInfo::WindowSize),
                       number(udp, KyProtocolInfo::SourcePort),
                       number(udp, KyProtocolInfo::DestinationPort),
                       number(udp, KyProtocolInfo::UdpLength)}
        .join(QLatin1Char(' '));
}

// The payload bytes of the first TCP connection in the pcap as tshark
// reassembles them ("follow,tcp,raw"): fromHost gets the bytes the host
// with the address text host sent, toHost those it received (the other
// end is taken for host when host is not tshark's first node). False when
// tshark is missing or fails.
inline bool kyTsharkFollowTcp(const QString& pcapPath, const QString& host, QByteArray& fromHost, QByteArray& toHost)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        return false;
    QProcess p;
    p.start(tshark, {QStringLiteral("-r"), pcapPath, QStringLiteral("-q"), QStringLiteral("-z"),
                     QStringLiteral("follow,tcp,raw,0")});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    // Lines of node 0's bytes start in column 0, node 1's with a tab.
    QByteArray node[2];
    QString node0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Node 0: "))
            node0 = QString::fromLatin1(line.mid(8));
        else if (line.startsWith('\t'))
            node[1] += QByteArray::fromHex(line.trimmed());
        else if (!line.isEmpty() && QByteArray::fromHex(line).toHex() == line)
            node[0] += QByteArray::fromHex(line);
    }
    if (node0.isEmpty())
        return false;
    const bool hostIsNode0 = node0.section(QLatin1Char(':'), 0, 0) == host;
    fromHost = node[hostIsNode0 ? 0 : 1];
    toHost = node[hostIsNode0 ? 1 : 0];
    return true;
}

#endif // KYETHERNETTSHARK_H
