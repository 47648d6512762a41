// Parsing A2L FORMAT strings and printing typed values by them (any thread).
#include "a2lformat.h"

#include "a2lvariant.h"

#include <cstdio>

A2lFormat::A2lFormat()
    : m_valid(false), m_width(0), m_precision(0)
{
}

namespace {
// Digits past this keep the value from growing (no overflow on any input).
constexpr qint32 Saturated = 1000000;
} // namespace

bool A2lFormat::parse(const QString& text, bool* bounded)
{
    m_valid = false;
    if (bounded)
        *bounded = false;
    if (text.size() < 2 || text.at(0) != QLatin1Char('%'))
        return false;

    const int n = text.size();
    int i = 1;
    int width = 0;
    int widthDigits = 0;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        width = qMin(width * 10 + (text.at(i).unicode() - '0'), Saturated);
        ++widthDigits;
        ++i;
    }
    int precision = 0;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        m_width = qMin(width, MaxWidth);
        int precisionDigits = 0;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            precision = qMin(precision * 10 + (text.at(i).unicode() - '0'), Saturated);
            ++precisionDigits;
            ++i;
        }
        if (precisionDigits == 0)
            return false;
        m_precision = qMin(precision, MaxWidth);
    } else {
        if (widthDigits == 0)
            return false;
        m_width = qMin(width, MaxWidth);
        m_precision = 0;
    }
    QChar letter;
    if (i < n) {
        if (i != n - 1)
            return false; // more than one trailing character
        letter = text.at(i);
    }
    m_letter = letter;
    // A width or precision of millions would pad every shown value to
    // megabytes: both were kept at MaxWidth above.
    if (bounded)
        *bounded = width > MaxWidth || precision > MaxWidth;
    m_valid = true;
    return true;
}

QString A2lFormat::toString(const A2lVariant& value) const
{
    const int w = m_width;
    switch (value.type()) {
    case A2L_DT_NONE:
        return QStringLiteral("Undefined");
    case A2L_UBYTE:
    case A2L_UWORD:
    case A2L_ULONG:
    case A2L_A_UINT64: {
        const quint64 v = value.type() == A2L_UBYTE ? value.ubyte()
            : value.type() == A2L_UWORD            ? value.uword()
            : value.type() == A2L_ULONG            ? value.ulong()
                                                   : value.uint64();
        return w ? QString::asprintf("%*llu", w, static_cast<unsigned long long>(v))
                 : QString::asprintf("%llu", static_cast<unsigned long long>(v));
    }
    case A2L_SBYTE:
    case A2L_SWORD:
    case A2L_SLONG:
    case A2L_A_INT64: {
        const qint64 v = value.type() == A2L_SBYTE ? value.sbyte()
            : value.type() == A2L_SWORD           ? value.sword()
            : value.type() == A2L_SLONG           ? value.slong()
                                                  : value.int64();
        return w ? QString::asprintf("%*lld", w, static_cast<long long>(v))
                 : QString::asprintf("%lld", static_cast<long long>(v));
    }
    case A2L_FLOAT32_IEEE:
    case A2L_FLOAT64_IEEE: {
        // The C library's printf, so rounding is exactly that of the f
        // conversion (Qt's own formatter rounds halves differently).
        const double v = value.toDouble();
        const int p = m_precision;
        char buf[400];
        if (w && p)
            std::snprintf(buf, sizeof buf, "%*.*f", w, p, v);
        else if (w)
            std::snprintf(buf, sizeof buf, "%*f", w, v);
        else if (p)
            std::snprintf(buf, sizeof buf, "%.*f", p, v);
        else
            std::snprintf(buf, sizeof buf, "%f", v);
        return QString::fromLatin1(buf);
    }
    default:
        return QStringLiteral("Invalid");
    }
}
