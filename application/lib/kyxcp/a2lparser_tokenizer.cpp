// The A2L tokenizer: tokens and line counting over the bytes of the file held
// in memory, one byte per Latin-1 character (parser thread).
#include "a2lparser.h"

namespace {

// Cuts the input bytes into tokens by moving m_pos towards m_end, choosing the token's form from
// its first character. tokenize skips blanks and comments and hands over to the string, number or
// identifier reader; the number reader passes on to the identifier reader when letters follow the
// digits. Each reader leaves m_pos behind what it used, where the next call resumes. m_lineNo
// grows with the line feeds passed, so messages carry the line reached so far. setInputData must
// come first, as it sets the pointers.
inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that continue an identifier.
inline bool isIdentChar(char c)
{
    switch (c) {
    case '_': case '*': case '.': case '-': case '+': case '/': case '[': case ']': case '|':
        return true;
    default:
        return isAsciiLetter(c) || isDigit(c);
    }
}

// Characters that continue an identifier that began as a number.
inline bool isNumberIdentChar(char c)
{
    switch (c) {
    case '_': case '.': case '-': case '[': case ']': case '|':
        return true;
    default:
        return isAsciiLetter(c) || isDigit(c);
    }
}

inline QString latin1(const char* begin, const char* end)
{
    return QString::fromLatin1(begin, int(end - begin));
}

} // namespace

void A2lParser::setInputData(const QByteArray& bytes)
{
    // The member keeps the bytes alive, and m_pos and m_end point into it. They must be set after
    // this assignment and again whenever m_input changes. The last result is not reset here.
    m_input = bytes;
    m_pos = m_input.constData();
    m_end = m_pos + m_input.size();
    m_lineNo = 1;
    m_blocks.clear();
    m_pushback.clear();
}

bool A2lParser::readTokenX(A2lToken& token)
{
    // Pushed-back tokens return before the abort check below, so they keep their kind even after
    // an abort or cancel.
    if (!m_pushback.isEmpty()) {
        token = m_pushback.takeLast();
        return true;
    }
    token.clear();
    tokenize(token);
    // Only the kind is overwritten, after the token was read, so the position has moved on and the
    // text remains.
    if (m_lastResult == ResultAbort || m_lastResult == ResultCancel)
        token.setKind(A2lToken::TError);
    return true;
}

void A2lParser::pushToken(const A2lToken& token)
{
    m_pushback.append(token);
}

void A2lParser::tokenize(A2lToken& token)
{
    for (;;) {
        if (m_pos >= m_end) {
            token.setKind(A2lToken::TEof);
            return;
        }
        const char c = *m_pos++;
        switch (c) {
        // The carriage return is skipped and only the line feed counts, so a CRLF line end adds
        // one line.
        case ' ': case '\t': case '\r': case '\0':
            continue;
        case '\n':
            ++m_lineNo;
            continue;
        // Brackets are operands only where a token starts. Inside a name they continue it, so
        // MAP[3] is one identifier.
        case '(': case ')': case ',': case ';': case '=': case '[': case ']': case '{': case '}':
            token.setKind(A2lToken::TOperand);
            token.setIntegerValue(c);
            token.setText(QString(QLatin1Char(c)));
            return;
        case '"':
            readStringToken(token);
            return;
        case '/':
            if (m_pos < m_end && *m_pos == '*') {
                const int startLine = m_lineNo;
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_end) {
                        emit error(tr("Unexpected EOF in Comment (Line %1)").arg(startLine), m_lineNo);
                        token.setKind(A2lToken::TError);
                        return;
                    }
                    const char d = *m_pos++;
                    if (d == '\n')
                        ++m_lineNo;
                    else if (d == '*' && m_pos < m_end && *m_pos == '/') {
                        ++m_pos;
                        break;
                    }
                }
                continue;
            }
            if (m_pos < m_end && *m_pos == '/') {
                const int startLine = m_lineNo;
                ++m_pos;
                for (;;) {
                    // A comment on the last line of a file without a final
                    // line feed simply ends there.
                    if (m_pos >= m_end)
                        break;
                    const char d = *m_pos++;
                    if (d == '\n') {
                        ++m_lineNo;
                        break;
                    }
                    if (static_cast<unsigned char>(d) == 0xFF) {
                        emit error(tr("Unexpected EOF in Comment (Line %1)").arg(startLine), m_lineNo);
                        token.setKind(A2lToken::TError);
                        return;
                    }
                }
                continue;
            }
            readIdentifierTail(token, m_pos - 1, false);
            return;
        default:
            break;
        }
        if (isAsciiLetter(c) || c == '_' || c == '*') {
            readIdentifierTail(token, m_pos - 1, false);
            return;
        }
        if (isDigit(c) || c == '-' || c == '.') {
            readNumber(token, m_pos - 1);
            return;
        }
        token.setKind(A2lToken::TUnknown);
        // The cast keeps bytes above 127 positive: 0xE4 is stored as 228 and not as -28 where char
        // is signed.
        token.setIntegerValue(static_cast<unsigned char>(c));
        return;
    }
}

// start points at the identifier's first character; m_pos just after it (or
// further, when a number turned into an identifier).
void A2lParser::readIdentifierTail(A2lToken& token, const char* start, bool afterNumber)
{
    // A name that began as a number takes fewer characters: '*', '+' and '/' end it, though they
    // continue an ordinary identifier.
    if (afterNumber) {
        while (m_pos < m_end && isNumberIdentChar(*m_pos))
            ++m_pos;
    } else {
        while (m_pos < m_end && isIdentChar(*m_pos))
            ++m_pos;
    }
    const int len = int(m_pos - start);
    token.setKind(A2lToken::TIdent);
    if (*start == '/') {
        // The length is compared too, so "/beginX" with its 7 characters stays a plain identifier.
        if (len == 6 && qstrncmp(start, "/begin", 6) == 0) {
            token.setKind(A2lToken::TBegin);
        } else if (len == 4 && qstrncmp(start, "/end", 4) == 0) {
            token.setKind(A2lToken::TEnd);
        }
    }
    token.setText(latin1(start, m_pos));
}

void A2lParser::readNumber(A2lToken& token, const char* start)
{
    const char first = *start;
    if (first == '-' || first == '.') {
        // A sign or point opens a number only when a digit follows directly; otherwise it is no
        // number and becomes TUnknown.
        if (m_pos >= m_end || !isDigit(*m_pos)) {
            token.setKind(A2lToken::TUnknown);
            token.setText(QString(QLatin1Char(first)));
            if (m_pos < m_end)
                ++m_pos; // the character read after it is consumed
            return;
        }
    }
    while (m_pos < m_end && isDigit(*m_pos))
        ++m_pos;

    // The zero byte stands in at the end of the input. It matches none of the branches below, so a
    // number that ends the file is read as a plain integer.
    const char next = m_pos < m_end ? *m_pos : '\0';
    if (next == '.' || next == 'E' || next == 'e') {
        if (next == '.') {
            ++m_pos;
            while (m_pos < m_end && isDigit(*m_pos))
                ++m_pos;
            // E is left out here because after a fraction it opens the exponent: 1.5E3 goes on to
            // the next step and gives 1500.
            if (m_pos < m_end && *m_pos != 'E' && *m_pos != 'e'
                && (isAsciiLetter(*m_pos) || *m_pos == '_')) {
                readIdentifierTail(token, start, true); // 1.5abc
                return;
            }
        }
        if (m_pos < m_end && (*m_pos == 'E' || *m_pos == 'e')) {
            ++m_pos;
            if (m_pos < m_end && (*m_pos == '+' || *m_pos == '-'))
                ++m_pos;
            // At least one digit must follow the E and its optional sign, so "2E+" is reported and
            // becomes TUnknown.
            if (m_pos >= m_end || !isDigit(*m_pos)) {
                emit error(tr("Invalid number format"), m_lineNo);
                token.setKind(A2lToken::TUnknown);
                token.setText(latin1(start, m_pos));
                return;
            }
            while (m_pos < m_end && isDigit(*m_pos))
                ++m_pos;
        }
        // fromRawData copies nothing and borrows from m_input, which outlives this call. The token
        // gets a string of its own.
        const QByteArray text = QByteArray::fromRawData(start, int(m_pos - start));
        token.setKind(A2lToken::TDouble);
        token.setText(QString::fromLatin1(text));
        token.setDoubleValue(text.toDouble());
        return;
    }
    if (next == 'x' || next == 'X') {
        const int len = int(m_pos - start);
        // Only "0" or "-0" may stand before the x: -0x10 has len 2 here and ends as -16, while
        // 10x5 is an error.
        const bool zero = (len == 1 && first == '0') || (len == 2 && first == '-' && start[1] == '0');
        if (!zero) {
            emit error(tr("Invalid number format"), m_lineNo);
            token.setKind(A2lToken::TUnknown);
            token.setText(latin1(start, m_pos));
            ++m_pos; // the x is consumed
            return;
        }
        ++m_pos;
        const char* digits = m_pos;
        quint64 value = 0;
        while (m_pos < m_end && isHexDigit(*m_pos)) {
            const char h = *m_pos++;
            // Setting bit 0x20 folds upper case to lower, so 'C' and 'c' both give 12.
            const int v = isDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
            value = (value << 4) | quint64(v);
        }
        if (m_pos < m_end && isAsciiLetter(*m_pos)) {
            // 0x12QW: the hexadecimal digits and what follows are an identifier.
            readIdentifierTail(token, digits, true);
            return;
        }
        qint64 result = qint64(value);
        if (first == '-')
            result = -result;
        token.setKind(A2lToken::TInteger);
        token.setText(latin1(start, m_pos));
        token.setIntegerValue(result);
        return;
    }
    if (isAsciiLetter(next) || next == '_') {
        readIdentifierTail(token, start, true); // 3D_MAP
        return;
    }
    // Base 10; a text that starts with '.' (such as .5) is no valid integer and gives 0.
    quint64 value = 0;
    const char* p = start;
    const bool negative = first == '-';
    if (negative)
        ++p;
    // Digits gather unsigned and the sign is applied last: "-12" goes 1, then 12, then -12. Too
    // many digits wrap around without a message.
    if (first != '.') {
        for (; p < m_pos; ++p)
            value = value * 10 + quint64(*p - '0');
    }
    token.setKind(A2lToken::TInteger);
    token.setText(latin1(start, m_pos));
    token.setIntegerValue(negative ? -qint64(value) : qint64(value));
}

// After the opening double quote.
void A2lParser::readStringToken(A2lToken& token)
{
    QByteArray content;
    // run marks the first byte not yet copied. Plain stretches are appended in one piece when a
    // quote, a backslash or the end is met, and run must then move past what was handled, or bytes
    // would appear twice.
    const char* run = m_pos;
    for (;;) {
        if (m_pos >= m_end) {
            content.append(run, int(m_pos - run));
            // An unterminated string is reported but still delivered as a TString with what was
            // gathered.
            emit error(tr("Unexpected EOF in string"), m_lineNo);
            break;
        }
        const char c = *m_pos;
        if (c == '"') {
            content.append(run, int(m_pos - run));
            ++m_pos;
            if (m_pos < m_end && *m_pos == '"') { // "" stands for one quote
                content.append('"');
                ++m_pos;
                run = m_pos;
                continue;
            }
            break;
        }
        if (c == '\\') {
            content.append(run, int(m_pos - run));
            ++m_pos;
            if (m_pos >= m_end) {
                emit error(tr("Unexpected EOF in string"), m_lineNo);
                break;
            }
            const char e = *m_pos++;
            // Escaped or not, a line feed inside a string must be counted, or later messages would
            // name too low a line.
            if (e == '\n')
                ++m_lineNo;
            // Other escaped characters stand for themselves, so \" puts a quote into the text
            // without ending it.
            content.append(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
            run = m_pos;
            continue;
        }
        if (c == '\n')
            ++m_lineNo;
        ++m_pos;
    }
    token.setKind(A2lToken::TString);
    token.setText(QString::fromLatin1(content));
}
