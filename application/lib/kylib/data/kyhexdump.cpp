#include "kyhexdump.h"

namespace {

constexpr int BytesPerLine = 16;
constexpr int HexColumnWidth = BytesPerLine * 3 - 1; // 47
constexpr int MaxFullLines = 10;

QString dumpLine(const uchar* bytes, int count)
{
    QString hex;
    QString text;
    hex.reserve(HexColumnWidth);
    text.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            hex += QLatin1Char(' ');
        hex += QString::asprintf("%02x", bytes[i]);
        const QChar c = QChar::fromLatin1(char(bytes[i]));
        text += c.isPrint() ? c : QLatin1Char('.');
    }
    return hex.leftJustified(HexColumnWidth, QLatin1Char(' ')) + QLatin1Char(' ') + text;
}

} // namespace

QStringList kyHexDumpLines(const QByteArray& payload)
{
    QStringList lines;
    const auto* bytes = reinterpret_cast<const uchar*>(payload.constData());
    const int size = payload.size();
    int offset = 0;
    for (; offset + BytesPerLine <= size; offset += BytesPerLine) {
        if (lines.size() == MaxFullLines) {
            lines << QStringLiteral("...");
            return lines;
        }
        lines << dumpLine(bytes + offset, BytesPerLine);
    }
    if (offset < size)
        lines << dumpLine(bytes + offset, size - offset);
    return lines;
}
