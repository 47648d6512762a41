// KyTCPParser: TCP header values, the flags line and the options line;
// decodes on any thread.
#include "kytcpparser.h"

#include "kyprotocoltext.h"

#include <QtCore/QtEndian>

namespace {

constexpr int TcpMinimumHeader = 20;
constexpr quint8 Fin = 0x01, Syn = 0x02, Rst = 0x04, Ack = 0x10, Urg = 0x20;

const char* const Overflow = "(overflow ...)";

// Appends the text of one option of the given kind with its n data bytes.
void appendOption(KyProtocolText& text, quint8 kind, const uchar* data, int n)
{
    // A value that needs more bytes than the option carries reads as overflow.
    auto u16 = [&](const char* label) {
        text << label;
        if (n < 2)
            text << Overflow;
        else
            text.dec(qFromBigEndian<quint16>(data));
    };
    auto u32 = [&](const char* label) {
        text << label;
        if (n < 4)
            text << Overflow;
        else
            text.dec(qFromBigEndian<quint32>(data));
    };
    switch (kind) {
    case 2:
        u16("mss ");
        break;
    case 3:
        text << "wscale ";
        text.dec(data[0]);
        break;
    case 4:
        text << "sackOK";
        break;
    case 5:
        if (n % 8) {
            text << "malformed sack";
            break;
        }
        text << "sack ";
        text.dec(n / 8);
        for (int i = 0; i < n; i += 8) {
            text << " {";
            text.dec(qFromBigEndian<quint32>(data + i)) << ':';
            text.dec(qFromBigEndian<quint32>(data + i + 4)) << '}';
        }
        break;
    case 6:
        u32("echo ");
        break;
    case 7:
        u32("echoreply ");
        break;
    case 8:
        text << "TS ";
        if (n < 8) {
            text << Overflow;
            break;
        }
        text << "val ";
        text.dec(qFromBigEndian<quint32>(data)) << " ecr ";
        text.dec(qFromBigEndian<quint32>(data + 4));
        break;
    case 11:
        u32("cc ");
        break;
    case 12:
        u32("ccnew ");
        break;
    case 13:
        u32("ccecho ");
        break;
    case 19:
        text << "md5 ";
        if (n < 16)
            text << Overflow;
        else
            text.hexBytes(data, 16);
        break;
    case 20:
        text << "enhanced auth key id ";
        text.dec(qint8(data[0])) << ' ';
        text.hexBytes(data + 1, n - 1);
        break;
    case 28:
        text << "uto ";
        if (n < 2) {
            text << Overflow;
        } else {
            const quint16 v = qFromBigEndian<quint16>(data);
            text.dec(v & 1 ? (v / 2) * 60 : v / 2);
        }
        break;
    case 30:
        text << "mptcp (TODO)";
        break;
    case 254:
        text << "exp (TODO)";
        break;
    default:
        text << "OPT";
        text.dec(kind) << ' ';
        text.hexBytes(data, n);
        break;
    }
}

// Appends the option texts of the bytes from 20 up to headerLength of the
// header at d, separated by one blank.
void appendOptions(KyProtocolText& text, const uchar* d, int headerLength)
{
    int cursor = TcpMinimumHeader;
    while (cursor < headerLength) {
        if (cursor > TcpMinimumHeader)
            text << ' ';
        const quint8 kind = d[cursor++];
        if (kind == 0) {
            text << "eol";
            break;
        }
        if (kind == 1) {
            text << "nop";
            continue;
        }
        if (cursor >= headerLength) {
            text << Overflow;
            break;
        }
        const int n = int(d[cursor++]) - 2;
        if (n == 0 && kind == 4) {
            text << "sackOK";
            continue;
        }
        if (n <= 0) {
            text << "(invalid option length ";
            text.dec(n) << ')';
            break;
        }
        if (cursor + n > headerLength) {
            text << "(overflow on option length ";
            text.dec(n) << ')';
            break;
        }
        appendOption(text, kind, d + cursor, n);
        cursor += n;
    }
}

} // namespace

KyTCPParser::KyTCPParser() : KyProtocolParser(6, "TCP") {}

KyProtocolInfo* KyTCPParser::parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const
{
    const int available = availableBytes(frame, offset, length);
    KyProtocolInfo* info = newRecord(parent, 6, frame, offset, available, available, &KyTCPParser::renderLines);
    if (available < TcpMinimumHeader)
        return info;
    const uchar* d = reinterpret_cast<const uchar*>(frame.constData()) + offset;
    info->setValue(KyProtocolInfo::SourcePort, qFromBigEndian<quint16>(d));
    info->setValue(KyProtocolInfo::DestinationPort, qFromBigEndian<quint16>(d + 2));
    info->setValue(KyProtocolInfo::SequenceNumber, qFromBigEndian<quint32>(d + 4));
    info->setValue(KyProtocolInfo::AcknowledgementNumber, qFromBigEndian<quint32>(d + 8));
    info->setValue(KyProtocolInfo::DataOffsetByte, d[12]);
    info->setValue(KyProtocolInfo::TcpFlags, d[13]);
    info->setValue(KyProtocolInfo::WindowSize, qFromBigEndian<quint16>(d + 14));
    info->setValue(KyProtocolInfo::Checksum, qFromBigEndian<quint16>(d + 16));
    info->setValue(KyProtocolInfo::UrgentPointer, qFromBigEndian<quint16>(d + 18));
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
    if (available < TcpMinimumHeader) {
        lines.append(QStringLiteral("Invalid/corrupt TCP header"));
        return;
    }
    const uchar* d = reinterpret_cast<const uchar*>(info.frame.constData()) + info.offset;
    const int headerLength = (d[12] >> 4) * 4;
    if (available < headerLength) {
        KyProtocolText line;
        line << "Invalid/corrupt TCP header offset: ";
        line.dec(headerLength);
        lines.append(line.toString());
        return;
    }
    const quint8 flags = d[13];
    const int payload = available - headerLength;
    static const char Letters[] = "FSRP.UEW";
    KyProtocolText line;
    line << "Flags [";
    for (int bit = 0; bit < 8; ++bit) {
        if (flags & (1 << bit))
            line << Letters[bit];
    }
    line << ']';
    if (payload > 0 || (flags & (Fin | Syn | Rst)))
        (line << " SEQ:").dec(qFromBigEndian<quint32>(d + 4));
    if (flags & Ack)
        (line << " ACK:").dec(qFromBigEndian<quint32>(d + 8));
    (line << " WIN:").dec(qFromBigEndian<quint16>(d + 14));
    if (flags & Urg)
        (line << " URG:").dec(qFromBigEndian<quint16>(d + 18));
    if (payload > 0)
        (line << " LEN:").dec(payload);
    lines.append(line.toString());
    if (headerLength > TcpMinimumHeader) {
        KyProtocolText options;
        options << " OPT [";
        appendOptions(options, d, headerLength);
        options << ']';
        lines.append(options.toString());
    }
}
