// KyUDPParser: UDP header values and line; decodes on any thread.
#include "kyudpparser.h"

#include "kyprotocoltext.h"

#include <QtCore/QtEndian>

namespace {
constexpr int UdpHeader = 8;
} // namespace

KyUDPParser::KyUDPParser() : KyProtocolParser(17, "UDP") {}

KyProtocolInfo* KyUDPParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info = newRecord(parent, 17, frame, offset, available, available, &KyUDPParser::renderLines);
    if (available < UdpHeader)
        return info;
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    info->setValue(KyProtocolInfo::HeaderLength, UdpHeader);
    info->setValue(KyProtocolInfo::SourcePort, qFromBigEndian<quint16>(d));
    info->setValue(KyProtocolInfo::DestinationPort, qFromBigEndian<quint16>(d + 2));
    info->setValue(KyProtocolInfo::UdpLength, qFromBigEndian<quint16>(d + 4));
    info->setValue(KyProtocolInfo::Checksum, qFromBigEndian<quint16>(d + 6));
    return info;
}

void KyUDPParser::renderLines(const KyProtocolInfo& info, QStringList& lines)
{
    if (info.m_available < UdpHeader) {
        lines.append(QStringLiteral("Invalid/corrupt UDP header"));
        return;
    }
    KyProtocolText line;
    line << " CRC:";
    line.hex(info.uintValue(KyProtocolInfo::Checksum), 4) << " LEN:";
    line.dec(info.uintValue(KyProtocolInfo::UdpLength)) << ' ';
    lines.append(line.toString());
}
