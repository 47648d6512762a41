// The bounded text of a GPS fix and how it is shown.
#include "kygpsfixtext.h"

#include <QtCore/QTextCodec>

namespace {

// bytes[from, from + length) decoded when they are whole UTF-8 characters
// (a byte-order mark included), else false. Qt's decoder tells: it counts
// what it could not decode and holds back a character cut short.
bool decodeWhole(QTextCodec* utf8, const char* bytes, int length, QString& text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    text = utf8->toUnicode(bytes, length, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

void KyGPSFixText::trimOldest(QByteArray& text, int newest)
{
    // Up to the first separator after which at most half the bound is left,
    // but never into the newest line (which may end in a line feed itself).
    int end = text.indexOf('\n', text.size() - MaxBytes / 2 - 1);
    if (end < 0 || end >= newest)
        end = newest - 1;
    text.remove(0, end + 1);
}

QString KyGPSFixText::shown(const QByteArray& bytes)
{
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    QString whole;
    if (decodeWhole(utf8, bytes.constData(), bytes.size(), whole))
        return whole;
    // Character by character: at each byte the shortest run of one to four
    // bytes that is a whole character, else the byte escaped.
    QString out;
    out.reserve(bytes.size() * 2);
    const char* data = bytes.constData();
    const int size = bytes.size();
    int i = 0;
    while (i < size) {
        if (uchar(data[i]) < 0x80) {
            out += QLatin1Char(data[i]);
            ++i;
            continue;
        }
        QString character;
        int length = 2;
        while (length <= 4 && i + length <= size && !decodeWhole(utf8, data + i, length, character))
            ++length;
        if (length <= 4 && i + length <= size) {
            out += character;
            i += length;
        } else {
            out += QStringLiteral("\\x%1").arg(uint(uchar(data[i])), 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return out;
}
