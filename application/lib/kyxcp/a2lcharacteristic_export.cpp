// A2lCharacteristic::exportTo: a text rendering of a characteristic and its
// values for a report file (the thread that owns the model).
#include "a2lcharacteristic.h"

#include "a2lcharacteristic_p.h"

namespace {

// Writes the text as UTF-8. The byte count is passed explicitly, so a zero character inside the
// text does not end the output.
void put(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QString repeated(char c, int count)
{
    return count > 0 ? QString(count, QLatin1Char(c)) : QString();
}

} // namespace

void A2lCharacteristic::exportTo(FILE* stream) const
{
    // Without data, a resolved segment or a stream nothing is written, not even the heading.
    if (!d || !d->segment || !stream)
        return;
    put(stream, QLatin1Char('\n') + repeated('*', 90) + QStringLiteral("\n\n"));
    // The two-argument arg() fills both places in one pass, so a name that itself contains "%2" is
    // printed unchanged.
    put(stream, QStringLiteral(" %1 [%2]\n").arg(d->name, unit()));
    if (!d->longIdentifier.isEmpty())
        put(stream, QLatin1Char('"') + d->longIdentifier + QStringLiteral("\"\n"));
    put(stream, QStringLiteral("\n"));

    switch (d->kind) {
    case ASCII: {
        QByteArray text;
        // Goes through qint64 because converting a negative double straight to an unsigned type is
        // undefined. An element of -28 becomes byte 228, one of 65 becomes 'A'.
        for (int i = 0; i < d->number; ++i)
            text.append(char(quint8(qint64(readData(unsigned(i), false).toDouble()))));
        put(stream, QStringLiteral("\""));
        // These bytes bypass put(): they are the object's own characters and must not be encoded
        // again as UTF-8.
        std::fwrite(text.constData(), 1, size_t(text.size()), stream);
        put(stream, QStringLiteral("\"\n\n"));
        break;
    }
    case CURVE: {
        const A2lAxisDescription& x = XAxis();
        const int n = x.size();
        // An axis without points leaves just the heading in the report.
        if (n == 0)
            break;
        QString out;
        for (int i = 0; i < n; ++i)
            out += QLatin1Char(' ') + x.dataAsStr(i);
        const int w = x.conversion().format().width();
        out += QLatin1Char('\n') + repeated('_', (w + 1) * (n + 1) + 2) + QLatin1Char('\n');
        for (int i = 0; i < n; ++i)
            out += QLatin1Char(' ') + readDataAsStr(i);
        out += QStringLiteral("\n\n");
        put(stream, out);
        break;
    }
    case MAP: {
        const A2lAxisDescription& x = XAxis();
        const A2lAxisDescription& y = YAxis();
        const int nX = x.size();
        const int nY = y.size();
        if (nX == 0 || nY == 0)
            break;
        const int w = y.conversion().format().width();
        // Indents the x axis by the width of a y label plus the two characters of " |", so that it
        // starts above the first value column.
        QString out = repeated(' ', w + 2);
        for (int i = 0; i < nX; ++i)
            out += QLatin1Char(' ') + x.dataAsStr(i);
        // With w = 4 and nX = 3 the line is 5 * 4 + 2 = 22 characters; a row of 4-character texts
        // takes 4 + 2 + 3 * 5 = 21.
        out += QLatin1Char('\n') + repeated('_', (w + 1) * (nX + 1) + 2) + QLatin1Char('\n');
        // One row for each y point. The x index goes first in readDataAsStr, so swapping the loops
        // would transpose the table.
        for (int j = 0; j < nY; ++j) {
            out += y.dataAsStr(j) + QStringLiteral(" |");
            for (int i = 0; i < nX; ++i)
                out += QLatin1Char(' ') + readDataAsStr(unsigned(i), unsigned(j));
            out += QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
        put(stream, out);
        break;
    }
    case VAL_BLK:
        for (int i = 0; i < d->number; ++i)
            put(stream, QLatin1Char(' ') + readDataAsStr(i) + QLatin1Char('\n'));
        break;
    case VALUE:
        put(stream, QLatin1Char(' ') + readDataAsStr(0) + QLatin1Char('\n'));
        break;
    // Values of these higher-dimensional kinds are not listed; two line feeds close the entry.
    case CUBOID:
    case CUBE_4:
    case CUBE_5:
        put(stream, QStringLiteral("\n\n"));
        break;
    }
}
