// One token of an A2L file as the tokenizer delivers it. Plain value, any thread.
#ifndef A2LTOKEN_H
#define A2LTOKEN_H

#include "kyxcp_global.h"

#include <QtCore/QString>

class KYXCP_EXPORT A2lToken
{
public:
    // The numbers are stored and compared.
    enum Kind : qint32 {
        TUnknown = 0, // a character that starts no token; integer value = its code
        TEof = 1,
        TError = 2,   // an unterminated comment
        TInteger = 3, // decimal or hexadecimal
        TDouble = 4,
        TString = 5,  // text = the content without quotes
        TIdent = 6,   // identifier or keyword
        TOperand = 7, // ( ) , ; = [ ] { }; integer value = the character
        TBegin = 8,   // /begin
        TEnd = 9      // /end
    };

    A2lToken() = default;
    A2lToken(Kind kind, const QString& text, qint64 integerValue = 0, double floatingValue = 0.0)
        : m_kind(kind), m_text(text), m_int(integerValue), m_double(floatingValue) {}

    // Kind 0, empty text, both values 0.
    void clear();

    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    qint64 integerValue() const { return m_int; }
    void setIntegerValue(qint64 v) { m_int = v; }
    void setDoubleValue(double v) { m_double = v; }

    quint8 ucharValue() const { return static_cast<quint8>(m_int); }
    qint16 intValue() const { return static_cast<qint16>(m_int); }
    quint16 ushortValue() const { return static_cast<quint16>(m_int); }
    quint16 uintValue() const { return static_cast<quint16>(m_int); }
    qint32 longValue() const { return static_cast<qint32>(m_int); }
    quint32 ulongValue() const { return static_cast<quint32>(m_int); }
    double doubleValue() const { return m_double; }
    float floatValue() const { return static_cast<float>(m_double); }
    const QString& stringValue() const { return m_text; }

private:
    Kind m_kind = TUnknown;
    QString m_text;
    qint64 m_int = 0;
    double m_double = 0.0;
};

#endif // A2LTOKEN_H
