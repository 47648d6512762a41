// KyProtocolText: builds one text line of a decoded frame in a stack buffer
// and makes a QString of it once. Used by the decoders' line rendering, on
// the thread that asks for the lines.
#ifndef KYPROTOCOLTEXT_H
#define KYPROTOCOLTEXT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

class KyProtocolText
{
public:
    KyProtocolText& operator<<(const char* latin1)
    {
        while (*latin1)
            m_text.append(QLatin1Char(*latin1++));
        return *this;
    }
    KyProtocolText& operator<<(char c)
    {
        m_text.append(QLatin1Char(c));
        return *this;
    }
    // Numbers go through dec() or hex(), never as characters.
    KyProtocolText& operator<<(int) = delete;
    KyProtocolText& operator<<(const QString& text)
    {
        m_text.append(text.constData(), text.size());
        return *this;
    }

    // A number in decimal, at least width characters (blanks in front).
    KyProtocolText& dec(qint64 value, int width = 0)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative)
            digits[n++] = '-';
        for (int i = n; i < width; ++i)
            m_text.append(QLatin1Char(' '));
        while (n)
            m_text.append(QLatin1Char(digits[--n]));
        return *this;
    }
    // A number in lower-case hexadecimal, at least width digits (zeros in front).
    KyProtocolText& hex(quint32 value, int width)
    {
        char digits[8];
        int n = 0;
        do {
            digits[n++] = HexDigits[value & 0xF];
            value >>= 4;
        } while (value);
        for (int i = n; i < width; ++i)
            m_text.append(QLatin1Char('0'));
        while (n)
            m_text.append(QLatin1Char(digits[--n]));
        return *this;
    }
    // Bytes as "%02x" each, separated by separator when it is not 0.
    KyProtocolText& hexBytes(const uchar* bytes, int count, char separator = 0)
    {
        for (int i = 0; i < count; ++i) {
            if (separator && i)
                m_text.append(QLatin1Char(separator));
            m_text.append(QLatin1Char(HexDigits[bytes[i] >> 4]));
            m_text.append(QLatin1Char(HexDigits[bytes[i] & 0xF]));
        }
        return *this;
    }
    // An IPv4 address (host order) in dotted decimal.
    KyProtocolText& ipv4(quint32 address)
    {
        dec(address >> 24) << '.';
        dec((address >> 16) & 0xFF) << '.';
        dec((address >> 8) & 0xFF) << '.';
        return dec(address & 0xFF);
    }
    // A hardware address: six bytes "%02x" joined by ":", or " (overflow ...)"
    // when any of them lies beyond the end of frame.
    KyProtocolText& hardwareAddress(const QByteArray& frame, int pos)
    {
        if (pos < 0 || pos > frame.size() - 6)
            return *this << " (overflow ...)";
        return hexBytes(reinterpret_cast<const uchar*>(frame.constData()) + pos, 6, ':');
    }
    // Blanks up to width characters.
    KyProtocolText& padTo(int width)
    {
        while (m_text.size() < width)
            m_text.append(QLatin1Char(' '));
        return *this;
    }

    int size() const { return m_text.size(); }
    QString toString() const { return QString(m_text.constData(), m_text.size()); }

private:
    static constexpr const char* HexDigits = "0123456789abcdef";
    QVarLengthArray<QChar, 160> m_text;
};

#endif // KYPROTOCOLTEXT_H
