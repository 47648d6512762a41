// KyTCPParser: TCP header values, the flags line and the options line;
// decodes on any thread.
#include "kytcpparser.h"

namespace {

constexpr int MinimumHeader = 20;
constexpr quint8 Fin = 0x01, Syn = 0x02, Rst = 0x04, Ack = 0x10, Urg = 0x20;

inline quint16 be16(const uchar* d) { return quint16((d[0] << 8) | d[1]); }
inline quint32 be32(const uchar* d) { return (quint32(d[0]) << 24) | (quint32(d[1]) << 16) | (quint32(d[2]) << 8) | d[3]; }

QString hexBytes(const uchar* d, int count)
{
    QString text;
    text.reserve(count * 2);
    for (int i = 0; i < count; ++i)
        text += QString::asprintf("%02x", d[i]);
    return text;
}

const QString Overflow = QStringLiteral("(overflow ...)");

// The text of one option of the given kind with its n data bytes at data.
QString optionText(quint8 kind, const uchar* data, int n)
{
    // A value that needs more bytes than the option carries reads as overflow.
    auto u16 = [&](const char* label) {
        return QLatin1String(label) + (n < 2 ? Overflow : QString::number(be16(data)));
    };
    auto u32 = [&](const char* label) {
        return QLatin1String(label) + (n < 4 ? Overflow : QString::number(be32(data)));
    };
    switch (kind) {
    case 2:
        return u16("mss ");
    case 3:
        return QLatin1String("wscale ") + QString::number(data[0]);
    case 4:
        return QStringLiteral("sackOK");
    case 5: {
        if (n % 8)
            return QStringLiteral("malformed sack");
        QString text = QLatin1String("sack ") + QString::number(n / 8);
        for (int i = 0; i < n; i += 8) {
            text += QLatin1String(" {") + QString::number(be32(data + i)) + QLatin1Char(':')
                    + QString::number(be32(data + i + 4)) + QLatin1Char('}');
        }
        return text;
    }
    case 6:
        return u32("echo ");
    case 7:
        return u32("echoreply ");
    case 8:
        if (n < 8)
            return QLatin1String("TS ") + Overflow;
        return QLatin1String("TS val ") + QString::number(be32(data)) + QLatin1String(" ecr ")
               + QString::number(be32(data + 4));
    case 11:
        return u32("cc ");
    case 12:
        return u32("ccnew ");
    case 13:
        return u32("ccecho ");
    case 19:
        return QLatin1String("md5 ") + (n < 16 ? Overflow : hexBytes(data, 16));
    case 20:
        return QLatin1String("enhanced auth key id ") + QString::number(qint8(data[0])) + QLatin1Char(' ')
               + hexBytes(data + 1, n - 1);
    case 28: {
        if (n < 2)
            return QLatin1String("uto ") + Overflow;
        const quint16 v = be16(data);
        return QLatin1String("uto ") + QString::number(v & 1 ? (v / 2) * 60 : v / 2);
    }
    case 30:
        return QStringLiteral("mptcp (TODO)");
    case 254:
        return QStringLiteral("exp (TODO)");
    default:
        return QLatin1String("OPT") + QString::number(kind) + QLatin1Char(' ') + hexBytes(data, n);
    }
}

// The option texts of the bytes from 20 up to headerLength of the header at d.
QStringList optionTexts(const uchar* d, int headerLength)
{
    QStringList texts;
    int cursor = MinimumHeader;
    while (cursor < headerLength) {
        const quint8 kind = d[cursor++];
        if (kind == 0) {
            texts.append(QStringLiteral("eol"));
            break;
        }
        if (kind == 1) {
            texts.append(QStringLiteral("nop"));
            continue;
        }
        if (cursor >= headerLength) {
            texts.append(Overflow);
            break;
        }
        const int n = int(d[cursor++]) - 2;
        if (n == 0 && kind == 4) {
            texts.append(QStringLiteral("sackOK"));
            continue;
        }
        if (n <= 0) {
            texts.append(QStringLiteral("(invalid option length %1)").arg(n));
            break;
        }
        if (cursor + n > headerLength) {
            texts.append(QStringLiteral("(overflow on option length %1)").arg(n));
            break;
        }
        texts.append(optionText(kind, d + cursor, n));
        cursor += n;
    }
    return texts;
}

} // namespace

KyTCPParser::KyTCPParser() : KyProtocolParser(6, "TCP") {}

KyProtocolInfo* KyTCPParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info = newRecord(parent, 6, frame, offset, available, available, &KyTCPParser::renderLines);
    if (available < MinimumHeader)
        return info;
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    info->setValue(KyProtocolInfo::SourcePort, be16(d));
    info->setValue(KyProtocolInfo::DestinationPort, be16(d + 2));
    info->setValue(KyProtocolInfo::SequenceNumber, be32(d + 4));
    info->setValue(KyProtocolInfo::AcknowledgementNumber, be32(d + 8));
    info->setValue(KyProtocolInfo::DataOffsetByte, d[12]);
    info->setValue(KyProtocolInfo::TcpFlags, d[13]);
    info->setValue(KyProtocolInfo::WindowSize, be16(d + 14));
    info->setValue(KyProtocolInfo::Checksum, be16(d + 16));
    info->setValue(KyProtocolInfo::UrgentPointer, be16(d + 18));
    const int headerLength = (d[12] >> 4) * 4;
    if (available < headerLength)
        return info;
    info->setValue(KyProtocolInfo::PayloadLength, quint32(available - headerLength));
    info->setValue(KyProtocolInfo::HeaderLength, quint32(headerLength));
    return info;
}

void KyTCPParser::renderLines(const KyProtocolInfo& info, QStringList& lines)
{
    const int available = info.m_available;
    if (available < MinimumHeader) {
        lines.append(QStringLiteral("Invalid/corrupt TCP header"));
        return;
    }
    const uchar* d = reinterpret_cast<const uchar*>(info.frame.constData()) + info.offset;
    const int headerLength = (d[12] >> 4) * 4;
    if (available < headerLength) {
        lines.append(QStringLiteral("Invalid/corrupt TCP header offset: %1").arg(headerLength));
        return;
    }
    const quint8 flags = d[13];
    const int payload = available - headerLength;
    static const char Letters[] = "FSRP.UEW";
    QString line = QStringLiteral("Flags [");
    for (int bit = 0; bit < 8; ++bit) {
        if (flags & (1 << bit))
            line += QLatin1Char(Letters[bit]);
    }
    line += QLatin1Char(']');
    if (payload > 0 || (flags & (Fin | Syn | Rst)))
        line += QLatin1String(" SEQ:") + QString::number(be32(d + 4));
    if (flags & Ack)
        line += QLatin1String(" ACK:") + QString::number(be32(d + 8));
    line += QLatin1String(" WIN:") + QString::number(be16(d + 14));
    if (flags & Urg)
        line += QLatin1String(" URG:") + QString::number(be16(d + 18));
    if (payload > 0)
        line += QLatin1String(" LEN:") + QString::number(payload);
    lines.append(line);
    if (headerLength > MinimumHeader)
        lines.append(QLatin1String(" OPT [") + optionTexts(d, headerLength).join(QLatin1Char(' ')) + QLatin1Char(']'));
}
