// Byte-level helpers of the traffic generator (see the header). Any thread.
#include "kytrafficgencodec.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <cmath>
#include <limits>

namespace KyTrafficGenCodec {

quint64 maskBits(quint64 v, int length)
{
    if (length <= 0 || length >= 64)
        return v;
    return v & ((quint64(1) << length) - 1);
}

quint64 rawFromValue(double value, double offset, double factor, int length)
{
    const double scaled = (value - offset) / factor;
    qint64 raw = 0;
    if (std::isnan(scaled))
        raw = 0;
    else if (scaled >= 9223372036854775807.0)
        raw = std::numeric_limits<qint64>::max();
    else if (scaled <= -9223372036854775808.0)
        raw = std::numeric_limits<qint64>::min();
    else
        raw = qint64(scaled); // truncates toward zero
    return maskBits(quint64(raw), length);
}

namespace {

// Position of the signal's bit i (0 = least significant) as an absolute bit
// number byte * 8 + bit-in-byte; may be negative for a big-endian signal
// running off the front.
int bitPosition(const Placement& p, int i)
{
    if (p.littleEndian)
        return p.startBit + i;
    // Counted from the most significant bit of byte 0 downward.
    const int msb = (p.startBit / 8) * 8 + (7 - p.startBit % 8);
    const int linear = msb + (p.length - 1 - i);
    const int byte = linear >= 0 ? linear / 8 : -1 - (-1 - linear) / 8;
    return byte * 8 + (7 - (linear - byte * 8));
}

} // namespace

void byteSpan(const Placement& p, int& first, int& last)
{
    if (p.length <= 0) {
        first = last = p.startBit / 8;
        return;
    }
    const int a = bitPosition(p, 0), b = bitPosition(p, p.length - 1);
    auto byteOf = [](int pos) { return pos >= 0 ? pos / 8 : -1 - (-1 - pos) / 8; };
    first = qMin(byteOf(a), byteOf(b));
    last = qMax(byteOf(a), byteOf(b));
}

void place(QByteArray& bytes, const Placement& p, quint64 raw)
{
    const int bits = qMin(p.length <= 0 ? 64 : p.length, 64);
    Placement q = p;
    q.length = bits;
    for (int i = 0; i < bits; ++i) {
        const int pos = bitPosition(q, i);
        if (pos < 0 || pos / 8 >= bytes.size())
            continue;
        const char bit = char(1 << (pos % 8));
        if ((raw >> i) & 1)
            bytes[pos / 8] = char(bytes[pos / 8] | bit);
        else
            bytes[pos / 8] = char(bytes[pos / 8] & ~bit);
    }
}

quint64 extract(const QByteArray& bytes, const Placement& p)
{
    const int bits = qMin(p.length <= 0 ? 64 : p.length, 64);
    Placement q = p;
    q.length = bits;
    quint64 raw = 0;
    for (int i = 0; i < bits; ++i) {
        const int pos = bitPosition(q, i);
        if (pos < 0 || pos / 8 >= bytes.size())
            continue;
        if (quint8(bytes[pos / 8]) & (1 << (pos % 8)))
            raw |= quint64(1) << i;
    }
    return raw;
}

quint32 wireId(quint32 messageId, quint32 mask, quint32 shift)
{
    return (messageId & 0x80000000u) | ((messageId & mask) << (shift % 32));
}

bool isCANFDLength(int length)
{
    return (length >= 0 && length <= 8) || length == 12 || length == 16 || length == 20 || length == 24
           || length == 32 || length == 48 || length == 64;
}

namespace {

bool applySuffix(const QString& suffix, RawFrame& frame)
{
    const QString s = suffix.toLower();
    if (s.isEmpty())
        return true;
    if (s == QLatin1String("xb") || s == QLatin1String("bx"))
        frame.extended = frame.fd = frame.bitRateSwitch = true;
    else if (s == QLatin1String("xf") || s == QLatin1String("fx"))
        frame.extended = frame.fd = true;
    else if (s == QLatin1String("x"))
        frame.extended = true;
    else if (s == QLatin1String("f"))
        frame.fd = true;
    else if (s == QLatin1String("b"))
        frame.fd = frame.bitRateSwitch = true;
    else
        return false;
    return true;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

} // namespace

bool parseId(const QString& text, RawFrame& frame)
{
    frame = RawFrame();
    if (text.startsWith(QLatin1String("0x"))) {
        int end = 2;
        while (end < text.size() && isHexDigit(text.at(end)))
            ++end;
        if (!applySuffix(text.mid(end), frame))
            return false;
        bool ok = false;
        frame.id = text.mid(2, end - 2).toUInt(&ok, 16);
        return ok;
    }
    // Longest suffixes first, as listed.
    static const char* const suffixes[] = {"xb", "bx", "xf", "fx", "x", "f", "b"};
    QString number = text;
    for (const char* suffix : suffixes) {
        if (number.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
            applySuffix(QLatin1String(suffix), frame);
            number.chop(int(qstrlen(suffix)));
            break;
        }
    }
    bool ok = false;
    if (number.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
        frame.id = number.left(number.size() - 1).toUInt(&ok, 16);
    else
        frame.id = number.toUInt(&ok, 10);
    return ok;
}

bool parseData(const QString& text, QByteArray& data, QString& badPiece)
{
    data.clear();
    const QStringList pieces = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        bool ok = false;
        qlonglong v = 0;
        if (piece.startsWith(QLatin1String("0x")))
            v = piece.mid(2).toLongLong(&ok, 16);
        else if (piece.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
            v = piece.left(piece.size() - 1).toLongLong(&ok, 16);
        else
            v = piece.toLongLong(&ok, 10);
        if (!ok) {
            data.clear();
            badPiece = piece;
            return false;
        }
        data.append(char(v & 0xFF));
    }
    return true;
}

} // namespace KyTrafficGenCodec
