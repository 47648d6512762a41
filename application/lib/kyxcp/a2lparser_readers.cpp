// The typed readers through which every A2L model object pulls its own
// parameters, with their messages (parser thread).
#include "a2lparser.h"

#include <QtCore/QDebug>

// Turns the next token into a typed value for the model objects, or emits an error with the
// current line. Tokens come through readTokenX, so pushed-back ones are served first, and a token
// of the wrong kind is consumed all the same. The keyword readers build on readIdent and then
// compare the word. A caller must check the returned bool, since after a mismatch its variable
// still holds the old value.
void A2lParser::reportUnexpected(const A2lToken& token, const char* expected)
{
    emit error(QStringLiteral("Unexpected format \"") + token.text() + QLatin1Char('"')
                   + QLatin1String(expected),
               m_lineNo);
}

// Block tokens have kinds of their own, so meeting /begin or /end where a name is due fails here
// instead of yielding a name.
bool A2lParser::readIdent(QString& value)
{
    A2lToken t;
    readTokenX(t);
    if (t.kind() != A2lToken::TIdent) {
        reportUnexpected(t, " - indentifier expected");
        m_lastResult = ResultFailed;
        return false;
    }
    value = t.text();
    return true;
}

bool A2lParser::readString(QString& value)
{
    A2lToken t;
    readTokenX(t);
    if (t.kind() != A2lToken::TString) {
        qCDebug(kyXcp) << "Token typ" << int(t.kind());
        reportUnexpected(t, " - string value expected");
        m_lastResult = ResultFailed;
        return false;
    }
    value = t.text();
    return true;
}

// The text arrives without quotes, so the caller cannot tell which of the two forms the file used.
bool A2lParser::readStringOrIdent(QString& value)
{
    A2lToken t;
    readTokenX(t);
    if (t.kind() != A2lToken::TString && t.kind() != A2lToken::TIdent) {
        reportUnexpected(t, " - string/ident value expected");
        m_lastResult = ResultFailed;
        return false;
    }
    value = t.text();
    return true;
}

// The readers of the five integer widths: a TInteger, cut to the target.
#define A2L_READ_INT(TYPE, EXPECTED)              \
    bool A2lParser::readInt(TYPE& value)          \
    {                                             \
        A2lToken t;                               \
        readTokenX(t);                            \
        if (t.kind() != A2lToken::TInteger) {     \
            reportUnexpected(t, EXPECTED);        \
            m_lastResult = ResultFailed;          \
            return false;                         \
        }                                         \
        value = static_cast<TYPE>(t.integerValue()); \
        return true;                              \
    }

// Values out of range are cut by the cast without a message: 300 read as unsigned char gives 44,
// and -1 gives 255. A number written with a point or an exponent is a TDouble and is refused, even
// 1.0.
A2L_READ_INT(unsigned char, " - unsigned 8 bit integer value expected")
A2L_READ_INT(short, " - integer value expected")
A2L_READ_INT(unsigned short, " - unsinged integer value expected")
A2L_READ_INT(int, " - long integer value expected")
A2L_READ_INT(unsigned int, " - ulong integer value expected")

#undef A2L_READ_INT

bool A2lParser::readFloat(double& value)
{
    A2lToken t;
    readTokenX(t);
    // A whole number such as 10 arrives as TInteger, so both numeric kinds must be accepted.
    // Integers beyond 2^53 may be rounded by the conversion.
    if (t.kind() == A2lToken::TInteger) {
        value = static_cast<double>(t.integerValue());
        return true;
    }
    if (t.kind() == A2lToken::TDouble) {
        value = t.doubleValue();
        return true;
    }
    reportUnexpected(t, " - float value expected");
    m_lastResult = ResultFailed;
    return false;
}

bool A2lParser::readByteOrder(A2lEndian& value)
{
    QString word;
    if (readIdent(word)) {
        // Containment, MSB_FIRST first: the XCP words BYTE_ORDER_MSB_FIRST and
        // BYTE_ORDER_MSB_LAST are understood too.
        if (word.contains(QLatin1String("MSB_FIRST"))) {
            value = A2L_MSB_FIRST;
            return true;
        }
        if (word.contains(QLatin1String("MSB_LAST"))) {
            value = A2L_MSB_LAST;
            return true;
        }
    }
    // Reached by an unknown word and by a failed readIdent. In the second case word is still empty
    // and readIdent has already emitted its own error.
    emit error(QStringLiteral("Unexpected format \"") + word + QLatin1Char('"'), m_lineNo);
    m_lastResult = ResultFailed;
    return false;
}

bool A2lParser::readDataType(A2lDataType& value)
{
    // The order is tied to the values of A2lDataType, because the index plus one is cast to the
    // enum: UBYTE at index 0 gives 1, FLOAT64_IEEE at index 9 gives 10. A new name needs its
    // matching enum value and a higher loop limit.
    static const char* const names[] = {"UBYTE", "SBYTE", "UWORD", "SWORD", "ULONG",
                                        "SLONG", "A_UINT64", "A_INT64", "FLOAT32_IEEE",
                                        "FLOAT64_IEEE"};
    QString word;
    if (readIdent(word)) {
        for (int i = 0; i < 10; ++i) {
            // The whole word must match, case included, unlike the containment test in
            // readByteOrder.
            if (word == QLatin1String(names[i])) {
                value = static_cast<A2lDataType>(i + 1);
                return true;
            }
        }
    }
    emit error(QStringLiteral("Unexpected format \"") + word + QLatin1Char('"'), m_lineNo);
    m_lastResult = ResultFailed;
    return false;
}

bool A2lParser::readDeposit(A2lDeposit& value)
{
    QString word;
    if (readIdent(word)) {
        if (word == QLatin1String("ABSOLUTE")) {
            value = A2L_ABSOLUTE;
            return true;
        }
        if (word == QLatin1String("DIFFERENCE")) {
            value = A2L_DIFFERENCE;
            return true;
        }
    }
    emit error(QStringLiteral("Unexpected format \"") + word + QLatin1Char('"'), m_lineNo);
    m_lastResult = ResultFailed;
    return false;
}

// Both failures leave m_lastResult as it was, so only the return value and the emitted error tell
// of them. A bounded width or precision still counts as success.
bool A2lParser::readFormat(A2lFormat& value, const QString& object)
{
    A2lToken t;
    readTokenX(t);
    if (t.kind() != A2lToken::TString) {
        reportUnexpected(t, " - string value expected");
        return false;
    }
    if (t.text().isEmpty())
        return true;
    bool bounded = false;
    if (!value.parse(t.text(), &bounded)) {
        emit error(QStringLiteral("Invalid format string\"") + t.text()
                       + QStringLiteral("\" - %n.n expected"),
                   m_lineNo);
        return false;
    }
    if (bounded)
        // One pass over the text: a format holding "%2" stays as it is.
        emit warning(QStringLiteral("FORMAT \"%1\" of %2: width and precision kept at %3")
                         .arg(t.text(), object.isEmpty() ? QStringLiteral("an object") : object,
                              QString::number(A2lFormat::MaxWidth)),
                     m_lineNo);
    return true;
}
