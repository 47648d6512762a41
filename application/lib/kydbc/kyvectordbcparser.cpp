/*
 * Turns the text of a DBC file into the nodes, messages and signals of a CAN database, and passes
 * version, bit timing, environment variables and similar data to the component when there is one.
 * load gets the bytes, parse decodes them and walks the lines, and dispatch picks a handler by the
 * leading keyword. The handlers pull tokens from a Text that remembers its position; a failed read
 * is logged and marks the load as not clean. Later statements look up objects that earlier ones
 * created, so the order of the text matters.
 */
#include "kyvectordbcparser.h"

#include "kycandbc.h"
#include "kydbclog.h"
#include "kydbcxml.h"
#include "kyj1939idtranslator.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QTextCodec>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Longest piece of statement text echoed in a log line.
constexpr int MaxEchoedText = 200;
// Signals whose bits lie beyond this are refused: no frame of any database
// kind is that long, and bit positions near 2^32 would wrap in the
// extraction's arithmetic.
constexpr quint32 MaxStartBit = 65535;
// Also the last index of the table in bitCountUnit, so parseSignal has to refuse longer signals
// before it asks for a unit.
constexpr quint32 MaxSignalLength = 64;

// Kinds of the characters below 128 for the tokenizer.
enum CharKind : uchar { Plain = 0, Space = 1, Separator = 2, Sign = 3, Quote = 4 };

// Gives the kind of a character with one array read instead of a chain of comparisons. Characters
// not named here, such as letters, '_', '.' and ';', stay Plain and so belong to tokens. That is
// why handlers take the final ';' off a statement: it would otherwise stick to the last token.
struct CharKinds
{
    uchar kind[128] = {};
    CharKinds()
    {
        for (int c = 0; c < 128; ++c)
            kind[c] = QChar(c).isSpace() ? Space : Plain;
        for (const char c : { ':', '|', '@', ',', '[', ']', '(', ')' })
            kind[uchar(c)] = Separator;
        // The signs have a kind of their own because their role depends on the reader: in "@1+"
        // the '+' must be split from the 1, while "-40" must stay in one piece.
        kind[uchar('+')] = Sign;
        kind[uchar('-')] = Sign;
        kind[uchar('"')] = Quote;
    }
};

const CharKinds charKinds;

inline CharKind kindOf(ushort c)
{
    // White space above 127, such as the no-break space, ends a token like a blank does.
    if (c < 128)
        return CharKind(charKinds.kind[c]);
    return QChar(c).isSpace() ? Space : Plain;
}

// "^[a-zA-Z_][a-zA-Z0-9_]*$"; with leadingDigit a name may also start with a
// digit.
inline bool isIdentifier(const QStringRef& token, bool leadingDigit = false)
{
    if (token.isEmpty())
        return false;
    for (int i = 0; i < token.size(); ++i) {
        const ushort c = token.at(i).unicode();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        // A digit is accepted from the second character on, and in the first place only with
        // leadingDigit: "Gear3" passes either way, "3rdGear" only with the flag.
        if (!letter && !((i > 0 || leadingDigit) && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// token == text, without Qt's out-of-line comparison: the keywords and
// separators of every statement are compared this way.
inline bool equals(const QStringRef& token, QLatin1String text)
{
    const int n = token.size();
    if (n != text.size())
        return false;
    const QChar* data = token.constData();
    for (int i = 0; i < n; ++i) {
        if (data[i].unicode() != uchar(text.at(i).toLatin1()))
            return false;
    }
    return true;
}

// text.startsWith(prefix), inline: every statement is told apart by a
// chain of these.
inline bool startsWith(const QString& text, QLatin1String prefix)
{
    return text.size() >= prefix.size() && equals(QStringRef(&text, 0, prefix.size()), prefix);
}

// One pair of surrounding quotes (double or single, in any pairing) removed.
inline QStringRef unquoted(const QStringRef& token)
{
    // Below two characters there is no pair, so a lone quote is returned as it is. The tokenizer
    // has already taken double quotes off a quoted token, which leaves mainly single ones to
    // remove here.
    if (token.size() >= 2) {
        const QChar first = token.at(0);
        const QChar last = token.at(token.size() - 1);
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && (last == QLatin1Char('"') || last == QLatin1Char('\'')))
            return token.mid(1, token.size() - 2);
    }
    return token;
}

// Fast forms of Qt's number conversions for the plain tokens that make up
// almost every file (decimal digits; ordinary decimal numbers); anything
// else goes through Qt, so the accepted forms stay Qt's.
bool toUInt32(const QStringRef& token, quint32& value)
{
    const int n = token.size();
    // Nine digits reach at most 999999999, so v cannot overflow 32 bits. Longer tokens, among them
    // the ten-digit ids of many extended frames, go to Qt, whose conversion checks the range.
    if (n > 0 && n <= 9) {
        quint32 v = 0;
        int i = 0;
        for (; i < n; ++i) {
            const ushort c = token.at(i).unicode();
            if (c < '0' || c > '9')
                break;
            v = v * 10 + (c - '0');
        }
        if (i == n) {
            value = v;
            return true;
        }
    }
    bool ok = false;
    value = token.toUInt(&ok, 10);
    return ok;
}

bool toDouble(const QStringRef& token, double& value)
{
    const int n = token.size();
    // Whole numbers ("0", "255", "-40") are exact as doubles up to 15
    // digits; "-0" stays negative zero as from_chars gives it.
    {
        // A lone "-" is not taken as a sign: it then fails the digit test at once and is refused
        // by the conversions further down.
        const int first = n > 1 && token.at(0) == QLatin1Char('-') ? 1 : 0;
        if (n - first > 0 && n - first <= 15) {
            qint64 whole = 0;
            int i = first;
            for (; i < n; ++i) {
                const ushort c = token.at(i).unicode();
                if (c < '0' || c > '9')
                    break;
                whole = whole * 10 + (c - '0');
            }
            if (i == n) {
                value = first ? -double(whole) : double(whole);
                return true;
            }
        }
    }
    char buffer[64];
    // from_chars works on char, so the token is narrowed first. One with a character from 128 on,
    // or too long for the buffer, is left to Qt.
    if (n > 0 && n < int(sizeof buffer)) {
        int i = 0;
        for (; i < n; ++i) {
            const ushort c = token.at(i).unicode();
            if (c >= 128)
                break;
            buffer[i] = char(c);
        }
        if (i == n && buffer[0] != '+') {
            double v = 0.0;
            const auto result = std::from_chars(buffer, buffer + n, v);
            // The whole token must have been used: for "1.5x" from_chars succeeds but stops at the
            // x, and the 1.5 must not be taken as the value.
            if (result.ec == std::errc() && result.ptr == buffer + n) {
                value = v;
                return true;
            }
        }
    }
    bool ok = false;
    value = token.toDouble(&ok);
    return ok;
}

// Whether every byte is below 0xA0. Plain ASCII text is confirmed eight
// bytes at a time; only bytes from 0x80 on are looked at one by one.
bool allBelowA0(const QByteArray& contents)
{
    const char* data = contents.constData();
    const int n = contents.size();
    // Collects the bits of all bytes. One byte from 0x80 on sets the top bit of its place in the
    // word and no later OR can clear it, so a single test after the loops decides. The up to seven
    // bytes left over are merged into the lowest place, which the mask covers too.
    quint64 high = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        high |= word;
    }
    for (; i < n; ++i)
        high |= uchar(data[i]);
    if (!(high & Q_UINT64_C(0x8080808080808080)))
        return true;
    return std::all_of(contents.cbegin(), contents.cend(), [](char c) { return uchar(c) < 0xA0; });
}

// "1b" to "64b", the unit of a signal whose unit and range are not given.
const QString& bitCountUnit(quint32 length)
{
    // Built on the first call and shared from then on, so signals of equal length use one text.
    // Entry n belongs to n bits, with 0 included so that the length is the index.
    static const QVector<QString> units = [] {
        QVector<QString> list;
        for (int n = 0; n <= int(MaxSignalLength); ++n)
            list.append(QString::number(n) + QLatin1Char('b'));
        return list;
    }();
    return units.at(int(length));
}

QString echo(const QStringRef& text)
{
    if (text.size() <= MaxEchoedText)
        return text.toString();
    return text.left(MaxEchoedText).toString() + QStringLiteral("...");
}

} // namespace

// Gives the next line without its "\n" or "\r\n" but with its blanks, since it may continue a
// quoted text in which they count. At the end of the text it returns an empty line just as for a
// blank one, so callers test atEnd first.
QString KyVectorDBCParser::Lines::readLine()
{
    const int end = text.indexOf(QLatin1Char('\n'), pos);
    const int stop = end < 0 ? text.size() : end;
    int length = stop - pos;
    if (length > 0 && text.at(pos + length - 1) == QLatin1Char('\r'))
        --length;
    QString line = text.mid(pos, length);
    pos = end < 0 ? text.size() : end + 1;
    return line;
}

QString KyVectorDBCParser::Lines::readTrimmedLine()
{
    QString line;
    readTrimmedLine(line);
    return line;
}

// Trims by moving two indexes inward over the whole text, so no intermediate string is made. "
// SG_ x \r\n" becomes "SG_ x"; the '\r' needs no case of its own because it counts as white space.
void KyVectorDBCParser::Lines::readTrimmedLine(QString& line)
{
    const int end = text.indexOf(QLatin1Char('\n'), pos);
    const int stop = end < 0 ? text.size() : end;
    int first = pos;
    int last = stop;
    while (first < last && text.at(first).isSpace())
        ++first;
    while (last > first && text.at(last - 1).isSpace())
        --last;
    pos = end < 0 ? text.size() : end + 1;
    // Copied into the line's own buffer: no allocation while it is big
    // enough and not shared.
    line.setUnicode(text.constData() + first, last - first);
}

// A given database comes first, then the component's own. The component may be null: the handlers
// test it before they store a global section, so the statements are still read and checked but
// their content is dropped.
KyVectorDBCParser::KyVectorDBCParser(KyVectorDBCComponent* component, KyCANDBC* dbc)
    : KyDBCParser(dbc ? dbc : (component ? component->getCANDBC() : nullptr))
    , m_component(component)
{
}

KyVectorDBCParser::~KyVectorDBCParser() = default;

// --- Reading the file ----------------------------------------------------------

void KyVectorDBCParser::load(const QString& path, const QString& fallbackPath)
{
    // The fallback is tried only when the first path cannot be opened. If neither opens, parse is
    // not called, so the database gets nothing and the load counts as not clean.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile fallback(fallbackPath);
        if (fallbackPath.isEmpty() || !fallback.open(QIODevice::ReadOnly)) {
            const QString error = fallbackPath.isEmpty() ? file.errorString() : fallback.errorString();
            logMessage(QStringLiteral("failed to open %1 error: %2").arg(path, error));
            setLoadedCleanly(false);
            return;
        }
        logMessage(QStringLiteral("Loading %1").arg(path));
        parse(fallback.readAll());
        return;
    }
    logMessage(QStringLiteral("Loading %1").arg(path));
    parse(file.readAll());
}

// Decodes the bytes into one string and feeds it to dispatch line by line. The clean flag is
// raised before the first line and lowered by each reported error, so at the end it tells whether
// the whole text was understood.
void KyVectorDBCParser::parse(const QByteArray& contents)
{
    // Everything learnt from an earlier text belongs to that text: above all
    // the memo of failed scans, which is by line number.
    m_lineCounter = 0;
    // m_lastUnit and m_lastReceivers need no reset: they are compared by text before use, so a
    // value left from an earlier file is either equal or replaced.
    m_protocolType.clear();
    m_frameFormat.clear();
    m_valueTables.clear();
    m_failedScanLine = -1;
    m_failedScanParity.clear();
    m_failedParity[0] = m_failedParity[1] = false;
    setLoadedCleanly(true);
    // A byte-order mark selects its Unicode encoding; anything else is read
    // byte by byte as ISO 8859-3.
    static QTextCodec* const latin3 = QTextCodec::codecForName("ISO 8859-3");
    QTextCodec* codec = QTextCodec::codecForUtfText(contents, latin3);
    Lines lines;
    // Below 0xA0 ISO 8859-3 is Latin-1: most files take the fast path.
    const bool plain = codec == latin3 && allBelowA0(contents);
    // codec is null when no byte-order mark was found and Qt has no ISO 8859-3 codec; the text is
    // then read as Latin-1 instead of calling through a null pointer.
    if (plain || !codec) {
        // As QString::fromLatin1(contents), which ends the text at the first
        // NUL byte, with the NUL found by memchr instead of a byte loop.
        const char* data = contents.constData();
        const void* nul = std::memchr(data, 0, size_t(contents.size()));
        const int length = nul ? int(static_cast<const char*>(nul) - data) : contents.size();
        lines.text = QString::fromLatin1(data, length);
    } else {
        lines.text = codec->toUnicode(contents);
    }
    // A byte-order mark that is still in the text would hide the keyword of the first line, so
    // reading starts behind it.
    if (lines.text.startsWith(QChar(0xFEFF)))
        lines.pos = 1;

    bool anyStatement = false;
    while (!lines.atEnd()) {
        QString line = lines.readTrimmedLine();
        // Counted before the dispatch so that a message names the line being read. Handlers that
        // take further lines from lines count those themselves; one that forgot to would shift the
        // number in all later messages and break the memo of failed scans.
        ++m_lineCounter;
        if (line.isEmpty())
            continue;
        anyStatement = true;
        dispatch(std::move(line), lines);
    }
    if (!anyStatement)
        setLoadedCleanly(false); // an emptied file

    // Tested after the last line. Both strings were cleared at the start, so only what this text
    // supplied can bring in the translator, and it needs both.
    if (m_protocolType == QLatin1String("J1939") && m_frameFormat == QLatin1String("J1939PG")) {
        qCDebug(kyDbc) << "J1939 translator";
        dbc()->setTranslator(new KyJ1939IdTranslator());
    }
}

// Hands one line to the handler of its keyword. The loop is there for parseBO, which finds the end
// of a message by reading one line too many: that line becomes the next one to dispatch, without
// recursion however many messages follow each other directly.
void KyVectorDBCParser::dispatch(QString line, Lines& lines)
{
    while (!line.isEmpty()) {
        Text text;
        text.s = std::move(line);
        // Emptied explicitly, since a moved-from string has no promised content and the loop ends
        // only on an empty line.
        line.clear();
        const QString& s = text.s;
        // The order of the tests matters, because each looks at a prefix only: a longer keyword
        // must come before the one it starts with, such as BO_TX_BU_ before BO_, VAL_TABLE_ before
        // VAL_ and BA_DEF_DEF_ before BA_DEF_. Otherwise the shorter one would take the statement.
        if (startsWith(s, QLatin1String("VERSION"))) {
            parseVERSION(text);
        } else if (startsWith(s, QLatin1String("NS_"))) {
            parseNS(text, lines);
        } else if (startsWith(s, QLatin1String("BU_"))) {
            parseBU(text);
        } else if (startsWith(s, QLatin1String("BS_"))) {
            parseBS(text);
        } else if (startsWith(s, QLatin1String("BO_TX_BU_"))) {
            parseBOTxBU(text);
        } else if (startsWith(s, QLatin1String("BO_"))) {
            line = parseBO(text, lines); // a handed-back line is dispatched at once
        } else if (startsWith(s, QLatin1String("EV_DATA_"))) {
            parseEVData(text);
        } else if (startsWith(s, QLatin1String("EV_"))) {
            parseEV(text);
        } else if (startsWith(s, QLatin1String("CM_"))) {
            // A quoted text may run over several lines, so the statement is gathered up to its ';'
            // first. The handler runs only if one was found, and then needs no further lines.
            if (parseUntilSemicolon(QLatin1String("CM_"), text, lines))
                parseCM(text);
        } else if (startsWith(s, QLatin1String("VAL_TABLE_"))) {
            if (parseUntilSemicolon(QLatin1String("VAL_TABLE_"), text, lines))
                parseVALTable(text);
        } else if (startsWith(s, QLatin1String("VAL_"))) {
            if (parseUntilSemicolon(QLatin1String("VAL_"), text, lines))
                parseVAL(text);
        } else if (startsWith(s, QLatin1String("SIG_VALTYPE_"))) {
            if (parseUntilSemicolon(QLatin1String("SIG_VALTYPE_"), text, lines))
                parseSIGValType(text);
        } else if (startsWith(s, QLatin1String("BA_DEF_DEF_REL_"))) {
            // not read
        } else if (startsWith(s, QLatin1String("BA_DEF_DEF_"))) {
            if (parseUntilSemicolon(QLatin1String("BA_DEF_DEF_"), text, lines))
                parseBA_DEF_DEF_(text);
        } else if (startsWith(s, QLatin1String("BA_DEF_REL_"))) {
            if (parseUntilSemicolon(QLatin1String("BA_DEF_REL_"), text, lines))
                parseBA_DEF_REL_(text);
        } else if (startsWith(s, QLatin1String("BA_DEF_"))) {
            if (parseUntilSemicolon(QLatin1String("BA_DEF_"), text, lines))
                parseBA_DEF_(text);
        } else if (startsWith(s, QLatin1String("BA_REL_"))) {
            // not read
        } else if (startsWith(s, QLatin1String("BA_"))) {
            if (parseUntilSemicolon(QLatin1String("BA_"), text, lines))
                parseBA(text);
        }
        // Anything else (CAT_, SG_ outside a message, unknown keywords) is
        // passed over.
    }
}

// --- Tokenizer -------------------------------------------------------------------

bool KyVectorDBCParser::nextToken(Text& text, QStringRef& token, bool keepSigns)
{
    // The scan of nextTokenWide for characters below 128, with no call on
    // its way: a character from 128 on hands the token to nextTokenWide,
    // which starts it again and tells white space by QChar.
    const QString& s = text.s;
    // Finds the next token from text.pos. For `8|16@1+ (0.5,-40)` the tokens are 8, |, 16, @, 1,
    // +, (, 0.5 and the comma; then -40 in one piece if keepSigns is set, else - and 40; then ).
    // The data is read as raw 16-bit units, and start marks where the current token began.
    const ushort* data = reinterpret_cast<const ushort*>(s.constData());
    const int n = s.size();
    int start = text.pos;
    for (int i = text.pos; i < n; ++i) {
        const ushort c = data[i];
        if (c >= 128)
            return nextTokenWide(text, token, keepSigns);
        const CharKind kind = CharKind(charKinds.kind[c]);
        if (kind == Plain || (kind == Sign && keepSigns))
            continue;
        if (kind == Quote) {
            // All between the quotes is one token, blanks and separators included. "" gives an
            // empty token with the result true, so callers must tell an empty text from the end of
            // the line by the result, not by the token.
            int close = i + 1;
            while (close < n && data[close] != '"')
                ++close;
            if (close >= n)
                return failUnmatchedQuote(text);
            token = QStringRef(&s, i + 1, close - i - 1);
            text.pos = close + 1;
            return true;
        }
        const bool space = kind == Space;
        if (i > start) {
            token = QStringRef(&s, start, i - start);
            // White space that ends a token is used up with it, but a separator stays unread
            // because it is the next token.
            text.pos = space ? i + 1 : i;
            return true;
        }
        if (!space) {
            // One white-space character after a separator is used up as well. The shortcut in
            // nextTokenExpect does the same, so both leave an equal position.
            int next = i + 1;
            if (next < n) {
                if (data[next] >= 128)
                    return nextTokenWide(text, token, keepSigns);
                if (charKinds.kind[data[next]] == Space)
                    ++next;
            }
            token = QStringRef(&s, i, 1);
            text.pos = next;
            return true;
        }
        // White space with no token before it: the token can begin at the next character at the
        // earliest.
        start = i + 1;
    }
    text.pos = n;
    if (start >= n)
        return false;
    // No white space lies in [start, n): it would have ended the token.
    token = QStringRef(&s, start, n - start);
    return true;
}

// The same scan for texts with characters from 128 on. nextToken has not moved text.pos when it
// hands over, so starting again from there loses nothing. A change to the token rules must be made
// in both methods, or one accented letter would make a line split differently.
bool KyVectorDBCParser::nextTokenWide(Text& text, QStringRef& token, bool keepSigns)
{
    const QString& s = text.s;
    const ushort* data = reinterpret_cast<const ushort*>(s.constData());
    const int n = s.size();
    int start = text.pos;
    for (int i = text.pos; i < n; ++i) {
        const CharKind kind = kindOf(data[i]);
        if (kind == Plain || (kind == Sign && keepSigns))
            continue;
        if (kind == Quote) {
            const int close = s.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                return failUnmatchedQuote(text);
            token = QStringRef(&s, i + 1, close - i - 1);
            text.pos = close + 1;
            return true;
        }
        const bool space = kind == Space;
        if (i > start) {
            token = QStringRef(&s, start, i - start);
            text.pos = space ? i + 1 : i;
            return true;
        }
        if (!space) {
            token = QStringRef(&s, i, 1);
            int next = i + 1;
            if (next < n && kindOf(data[next]) == Space)
                ++next;
            text.pos = next;
            return true;
        }
        start = i + 1;
    }
    text.pos = n;
    if (start >= n)
        return false;
    // No white space lies in [start, n): it would have ended the token.
    token = QStringRef(&s, start, n - start);
    return true;
}

// Moves the position to the end so that later reads in this statement find no token, instead of
// meeting the same open quote and reporting it again.
bool KyVectorDBCParser::failUnmatchedQuote(Text& text)
{
    printParseError(text.rest(), QStringLiteral("Did not find a matcing '\"'"));
    text.pos = text.s.size();
    return false;
}

// Takes the next token and compares it. On a mismatch the token is already used up, so callers
// give the statement up rather than try another reading of it. Keywords are longer than one
// character and go through the full scan.
bool KyVectorDBCParser::nextTokenExpect(QLatin1String expected, Text& text)
{
    // A separator expected right at the position (most calls) is taken
    // without the scan, ending where nextToken would end it: after one
    // white-space character that follows it.
    if (expected.size() == 1) {
        const ushort* data = reinterpret_cast<const ushort*>(text.s.constData());
        const int n = text.s.size();
        const int i = text.pos;
        const ushort c = uchar(expected.data()[0]);
        if (i < n && data[i] == c && c < 128 && charKinds.kind[c] == Separator) {
            // 0 stands for the end of the text; its kind is Plain, so the position moves by the
            // separator alone.
            const ushort after = i + 1 < n ? data[i + 1] : 0;
            if (after < 128) {
                text.pos = charKinds.kind[after] == Space ? i + 2 : i + 1;
                return true;
            }
        }
    }
    QStringRef token;
    if (!nextToken(text, token, false)) {
        printParseError(text.rest(), QStringLiteral("missing '%1' token").arg(expected));
        return false;
    }
    if (!equals(token, expected)) {
        printParseError(text.rest(), QStringLiteral("expected '%1'").arg(expected));
        return false;
    }
    return true;
}

// The identifier is set only on success and refers to the characters inside text.s without copying
// them. A caller must turn it into a string before that text is changed or reused, as parseBO
// reuses one buffer for its signal lines.
bool KyVectorDBCParser::nextTokenToCIdentifier(Text& text, QStringRef& identifier, bool leadingDigit)
{
    QStringRef token;
    if (!nextToken(text, token, false)) {
        printParseError(text.rest(), QStringLiteral("expected a identifier"));
        return false;
    }
    if (!isIdentifier(token, leadingDigit)) {
        printParseError(token, QStringLiteral("invalid identifier"));
        return false;
    }
    identifier = token;
    return true;
}

// Reads without keepSigns, so "-5" gives the token "-" and is refused, and in "@1+" the '+' is
// left for the next read. value is not touched on failure.
bool KyVectorDBCParser::nextTokenToNumber(Text& text, quint32& value)
{
    QStringRef token;
    if (!nextToken(text, token, false)) {
        printParseError(text.rest(), QStringLiteral("expected an integer number"));
        return false;
    }
    quint32 v = 0;
    if (!toUInt32(token, v)) {
        printParseError(text.rest(), QStringLiteral("'%1' not a integer number").arg(echo(token)));
        return false;
    }
    value = v;
    return true;
}

// Qt's conversion with base 16 takes the digits with or without a "0x" prefix: "1F" and "0x1F"
// both give 31.
bool KyVectorDBCParser::nextTokenToHex(Text& text, quint32& value)
{
    QStringRef token;
    if (!nextToken(text, token, false)) {
        printParseError(text.rest(), QStringLiteral("expected a hex number"));
        return false;
    }
    bool ok = false;
    const quint32 v = token.toUInt(&ok, 16);
    if (!ok) {
        printParseError(token, QStringLiteral("not a hex number"));
        return false;
    }
    value = v;
    return true;
}

// Keeps the signs in the token: "-40" must arrive whole, as without keepSigns the "-" would come
// alone and fail.
bool KyVectorDBCParser::nextTokenToSignedNumber(Text& text, qint32& value)
{
    QStringRef token;
    if (!nextToken(text, token, true)) {
        printParseError(text.rest(), QStringLiteral("expected an signed integer number"));
        return false;
    }
    bool ok = false;
    const qint32 v = token.toInt(&ok, 10);
    if (!ok) {
        printParseError(token, QStringLiteral("not a signed integer number"));
        return false;
    }
    value = v;
    return true;
}

// Signs are kept for "-40" and for exponents such as "1e-3". The decimals are counted on the
// token's text because the double no longer tells how many were written. Callers that do not need
// the count leave the pointer out.
bool KyVectorDBCParser::nextTokenToDouble(Text& text, double& value, int* decimals)
{
    QStringRef token;
    if (!nextToken(text, token, true)) {
        printParseError(text.rest(), QStringLiteral("expected a floating point number"));
        return false;
    }
    double v = 0.0;
    // Infinities and NaN would spread into every decoded value.
    if (!toDouble(token, v) || !std::isfinite(v)) {
        printParseError(text.rest(), QStringLiteral("not a floating point number"));
        return false;
    }
    value = v;
    if (decimals)
        *decimals = kyDecimalCount(token);
    return true;
}

// Accepts a text with or without quotes, so a bare node name and a quoted unit are read by the
// same call. A bare text ends at a blank, separator or sign.
bool KyVectorDBCParser::nextTokenToString(Text& text, QStringRef& value)
{
    QStringRef token;
    if (!nextToken(text, token, false)) {
        printParseError(text.rest(), QStringLiteral("expected a string identifier"));
        return false;
    }
    value = unquoted(token);
    return true;
}

// Differs from nextTokenToString in keeping signs, so that an unquoted negative number comes back
// as one token.
bool KyVectorDBCParser::nextTokenToStringOrNumber(Text& text, QStringRef& value)
{
    QStringRef token;
    if (!nextToken(text, token, true)) {
        printParseError(text.rest(), QStringLiteral("expected a string identifier"));
        return false;
    }
    value = unquoted(token);
    return true;
}

// Appends lines to the statement up to the first ';' outside double quotes: `CM_ "a;b";` ends at
// the second one. What follows that ';' on its line is dropped. If the text ends first, the reader
// goes back to the line after the keyword and the result is false.
bool KyVectorDBCParser::parseUntilSemicolon(QLatin1String keyword, Text& line, Lines& lines)
{
    const int firstLine = m_lineCounter;
    // A scan that would repeat one that already ran to the end of the file
    // without ";" fails at once (see m_failedScanParity).
    if (m_failedScanLine >= 0 && firstLine > m_failedScanLine) {
        const int index = firstLine - m_failedScanLine - 1;
        if (index < m_failedScanParity.size()) {
            const quint8 parity = m_failedScanParity.at(index);
            // The entry tells whether the first failed scan was inside quotes when it reached this
            // line. If not, a scan from here passes through the same states and finds no ';'
            // either. If it was, a scan from here sees the quotes the other way round, so that
            // class can be skipped only after a scan of its own has failed on an earlier line.
            if (m_failedParity[parity] && firstLine > m_failedFromLine[parity]) {
                printParseError(QString(keyword), QStringLiteral("Missing ending ';', reached at EOF"));
                return false;
            }
        }
    }

    const int startPos = lines.pos;
    QString piece = std::move(line.s);
    line.s.clear();
    line.pos = 0;
    // Carried from one line to the next, because a quoted text may contain line ends.
    bool inQuote = false;
    QVector<quint8> parity;
    forever {
        int cut = -1;
        const int n = piece.size();
        const QChar* data = piece.constData();
        for (int i = 0; i < n; ++i) {
            const ushort c = data[i].unicode();
            if (c == '"') {
                inQuote = !inQuote;
            } else if (c == ';' && !inQuote) {
                cut = i;
                break;
            }
        }
        if (cut >= 0) {
            piece.truncate(cut + 1);
            line.s += piece;
            return true;
        }
        line.s += piece;
        if (lines.atEnd())
            break;
        piece = lines.readLine();
        ++m_lineCounter;
        parity.append(inQuote ? 1 : 0);
    }

    printParseError(QString(keyword), QStringLiteral("Missing ending ';', reached at EOF"));
    // Nothing of the statement is kept; its following lines are read as
    // statements of their own.
    int parityClass = 0;
    // The first failed scan is the reference for all later ones and belongs to class 0 itself.
    // Without this memo each statement lacking its ';' would read to the end of the file again,
    // and the time would grow with the square of the file's length.
    if (m_failedScanLine < 0) {
        m_failedScanLine = firstLine;
        m_failedScanParity = parity;
    } else {
        const int index = firstLine - m_failedScanLine - 1;
        // -1 marks a line the first scan did not record; nothing is then remembered about it.
        parityClass = index >= 0 && index < m_failedScanParity.size() ? m_failedScanParity.at(index) : -1;
    }
    if (parityClass >= 0 && !m_failedParity[parityClass]) {
        m_failedParity[parityClass] = true;
        m_failedFromLine[parityClass] = firstLine;
    }
    lines.pos = startPos;
    m_lineCounter = firstLine;
    line.s.clear();
    return false;
}

// Reporting and lowering the clean flag are kept in one place, so a handler that reports an error
// cannot leave the load marked as clean. The line logged is the last one read: for a statement
// over several lines, the line with its ';'.
void KyVectorDBCParser::printParseError(const QStringRef& text, const QString& message)
{
    setLoadedCleanly(false);
    logMessage(QStringLiteral("Parse error at line: %1 '%2' %3").arg(QString::number(m_lineCounter), echo(text), message));
}

void KyVectorDBCParser::printParseError(const QString& text, const QString& message)
{
    printParseError(QStringRef(&text), message);
}

// --- Global sections -----------------------------------------------------------

void KyVectorDBCParser::parseVERSION(Text& line)
{
    QStringRef version;
    if (nextTokenExpect(QLatin1String("VERSION"), line) && nextTokenToString(line, version) && m_component)
        m_component->setVersion(version.toString());
}

void KyVectorDBCParser::parseNS(Text& line, Lines& lines)
{
    if (!line.s.endsWith(QLatin1Char(':'))) {
        printParseError(line.rest(), QStringLiteral("missing ':' after NS_ token"));
        return;
    }
    // The list names keywords such as CM_ and BA_DEF_, one to a line. It has to be used up here,
    // to the blank line that ends it, or dispatch would take the entries for statements.
    while (!lines.atEnd()) {
        const QString symbol = lines.readTrimmedLine();
        ++m_lineCounter;
        if (m_component)
            m_component->addNewSymbol(symbol);
        if (symbol.isEmpty())
            break;
    }
}

void KyVectorDBCParser::parseBS(Text& line)
{
    if (!nextTokenExpect(QLatin1String("BS_"), line) || !nextTokenExpect(QLatin1String(":"), line))
        return;
    QStringRef token;
    // "BS_:" with nothing behind it is the common form and no error; the baud rate is then 0.
    if (!nextToken(line, token, false)) {
        if (m_component)
            m_component->setBaudRate(0);
        return;
    }
    bool ok = false;
    const quint32 baudRate = token.toUInt(&ok, 10);
    if (!ok) {
        printParseError(line.rest(), QStringLiteral("'%1' not a number").arg(echo(token)));
        return;
    }
    if (!m_component)
        return;
    // Each number is stored as soon as it is read, so a statement that breaks off later keeps what
    // came before the fault.
    m_component->setBaudRate(baudRate);
    quint32 value = 0;
    if (!nextTokenExpect(QLatin1String(":"), line) || !nextTokenToNumber(line, value))
        return;
    m_component->setBTR1(value);
    if (!nextTokenExpect(QLatin1String(","), line) || !nextTokenToNumber(line, value))
        return;
    m_component->setBTR2(value);
}

void KyVectorDBCParser::parseBU(Text& line)
{
    if (!nextTokenExpect(QLatin1String("BU_"), line) || !nextTokenExpect(QLatin1String(":"), line))
        return;
    QStringRef token;
    while (nextToken(line, token, false)) {
        // One bad name costs only itself; the names after it are still read.
        if (!isIdentifier(token)) {
            printParseError(token, QStringLiteral("invalid BU_ identifier"));
            continue;
        }
        KyCANDBC* db = dbc();
        // Nodes are found by name when a message is read, so BU_ has to come before the messages
        // for a transmitter to be found.
        db->addNetworkNode(KyReference<KyDBCNetworkNode>(new KyDBCNetworkNode(db->nextObjectID(), token.toString(), db)));
    }
}

// --- Messages and signals ------------------------------------------------------

QString KyVectorDBCParser::parseBO(Text& line, Lines& lines)
{
    // Reads a header such as "BO_ 100 Engine: 8 ECU", giving id 100, size 8 and transmitter ECU,
    // and then the signal lines below it. The result is the first line that belongs to no signal,
    // or an empty string when the block ended in another way.
    KyCANDBC* db = dbc();
    quint32 id = 0;
    if (!nextTokenExpect(QLatin1String("BO_"), line) || !nextTokenToNumber(line, id))
        return QString();
    // The first message with an id stays. The SG_ lines of the refused one come to dispatch one by
    // one and are passed over there.
    if (db->hasMessageID(id)) {
        printParseError(line.rest(), QStringLiteral("message with ID %1 is already defined").arg(id));
        return QString();
    }
    QStringRef name;
    quint32 size = 0;
    QStringRef transmitter;
    if (!nextTokenToCIdentifier(line, name, true) || !nextTokenExpect(QLatin1String(":"), line)
        || !nextTokenToNumber(line, size) || !nextTokenToString(line, transmitter))
        return QString();

    KyReference<KyDBCNetworkNode> sender = db->getNetworkNode(transmitter.toString());
    KyReference<KyDBCMessage> message(new KyDBCMessage(db->nextObjectID(), id, name.toString(), size, sender.data(), db));
    // Added before its signals are read, so a bad signal line does not cost the message or the
    // signals before it.
    db->addMessage(message);

    QString handedBack;
    Text signalLine; // one buffer for all the signal lines
    while (!lines.atEnd()) {
        lines.readTrimmedLine(signalLine.s);
        signalLine.pos = 0;
        ++m_lineCounter;
        if (signalLine.s.isEmpty())
            break;
        if (!startsWith(signalLine.s, QLatin1String("SG_"))) {
            // This line was already counted when it was read, so dispatch must not count it again.
            handedBack = std::move(signalLine.s);
            break;
        }
        if (!parseSignal(signalLine, message.data()))
            break; // the message's further signal lines are passed over
    }
    message->squeeze();
    return handedBack;
}

// One "SG_" line; false when it failed (the message block then ends).
bool KyVectorDBCParser::parseSignal(Text& line, KyDBCMessage* message)
{
    KyCANDBC* db = dbc();
    QStringRef name;
    if (!nextTokenExpect(QLatin1String("SG_"), line) || !nextTokenToCIdentifier(line, name, true))
        return false;
    // The message gets to know this object only in the last step below. Until then each return
    // false drops a half-read signal without a trace in the message.
    KyReference<KyDBCSignal> signal(new KyDBCSignal(db->nextObjectID(), message, name.toString()));
    // Nothing can listen to a signal still being read: its setters' change
    // notifications are not sent.
    const QSignalBlocker quiet(signal.data());

    // The message takes its multiplexor only once the line was read whole,
    // so that a dropped signal never selects the multiplexed ones.
    bool selectsMultiplexed = false;
    QStringRef indicator;
    if (!nextTokenToString(line, indicator))
        return false;
    // ":" means an ordinary signal. "M" selects the multiplexed ones, "m3" is present for the
    // value 3, and "m3M" is both: the trailing M is cut off and 3 is left. "m" and "mM" leave no
    // digits and are reported, but the signal is still read on.
    if (!equals(indicator, QLatin1String(":"))) {
        if (equals(indicator, QLatin1String("M"))) {
            signal->setMultiplexor(true);
            selectsMultiplexed = true;
        } else if (indicator.startsWith(QLatin1Char('m'))) {
            QStringRef digits = indicator.mid(1);
            if (indicator.size() > 1 && indicator.endsWith(QLatin1Char('M'))) {
                signal->setMultiplexor(true);
                digits.chop(1);
            }
            if (digits.isEmpty()) {
                printParseError(line.rest(), QStringLiteral("invalid multi-plexor indicator '%1'").arg(echo(indicator)));
            } else {
                bool ok = false;
                const int value = digits.toInt(&ok, 10);
                if (ok)
                    signal->setMultiplexerValue(value);
                else
                    printParseError(line.rest(), QStringLiteral("invalid multi-plexor index '%1'").arg(echo(indicator)));
            }
        }
        if (!nextTokenExpect(QLatin1String(":"), line))
            return false;
    }

    quint32 startBit = 0;
    quint32 length = 0;
    if (!nextTokenToNumber(line, startBit) || !nextTokenExpect(QLatin1String("|"), line)
        || !nextTokenToNumber(line, length))
        return false;
    signal->setStartBit(startBit);
    signal->setNumberOfBits(length);

    quint32 byteOrder = 0;
    if (!nextTokenExpect(QLatin1String("@"), line) || !nextTokenToNumber(line, byteOrder))
        return false;
    // Another number is reported without ending the line: the signal keeps the byte order it was
    // created with. An unknown sign below is treated the same way.
    if (byteOrder == 1)
        signal->toggleByteOrder(true);
    else if (byteOrder == 0)
        signal->toggleByteOrder(false);
    else
        printParseError(line.rest(), QStringLiteral("expected 1 or 0"));

    QStringRef sign;
    if (!nextTokenToString(line, sign))
        return false;
    if (equals(sign, QLatin1String("+")))
        signal->setValueSigned(false);
    else if (equals(sign, QLatin1String("-")))
        signal->setValueSigned(true);
    else
        printParseError(line.rest(), QStringLiteral("expected '+' or '-'"));

    double factor = 0.0;
    double offset = 0.0;
    // Decimals as written in the text. With a factor of 0.5 and an offset of 0.25 the counts are 1
    // and 2, and the larger is used: raw 1 gives 0.75, which one decimal could not show.
    int factorDecimals = 0;
    int offsetDecimals = 0;
    if (!nextTokenExpect(QLatin1String("("), line) || !nextTokenToDouble(line, factor, &factorDecimals)
        || !nextTokenExpect(QLatin1String(","), line) || !nextTokenToDouble(line, offset, &offsetDecimals)
        || !nextTokenExpect(QLatin1String(")"), line))
        return false;
    signal->setFactor(factor);
    // Values are rounded to this count: raw x factor + offset is exact at
    // it only when it covers the finer of the two.
    signal->setDecimalCount(qMax(factorDecimals, offsetDecimals));
    signal->setOffset(offset);

    double minimum = 0.0;
    double maximum = 0.0;
    if (!nextTokenExpect(QLatin1String("["), line) || !nextTokenToDouble(line, minimum)
        || !nextTokenExpect(QLatin1String("|"), line) || !nextTokenToDouble(line, maximum)
        || !nextTokenExpect(QLatin1String("]"), line))
        return false;
    signal->setMinimum(minimum);
    signal->setMaximum(maximum);

    QStringRef unit;
    if (!nextTokenToString(line, unit))
        return false;
    // Signals in a row often have the same unit. Keeping the last text lets them share one string,
    // and a new one is made only when the text differs.
    if (unit != m_lastUnit)
        m_lastUnit = unit.toString();
    if (!m_lastUnit.isEmpty()) // a new signal's unit is empty already
        signal->setUnit(m_lastUnit);

    QStringRef receiver;
    if (!nextTokenToString(line, receiver))
        return false;
    // Most signals of a file name the receivers of the one before: those
    // texts are shared, and a list is built only once a receiver differs
    // from the one at its place in the earlier list.
    int count = 0;
    bool same = true;
    QStringList receivers;
    // After the list A,B,C a line with A,D goes like this: A matches at place 0 and nothing is
    // built; D differs at place 1, so the new list starts with the first entry of the old one and
    // D is appended. A line with A alone matches throughout, and the old list is cut to one entry
    // below.
    auto take = [&](const QStringRef& name) {
        const bool match = count < m_lastReceivers.size() && m_lastReceivers.at(count) == name;
        if (same && !match) {
            same = false;
            receivers = m_lastReceivers.mid(0, count);
        }
        if (!same)
            receivers.append(match ? m_lastReceivers.at(count) : name.toString());
        ++count;
    };
    take(receiver);
    QStringRef comma;
    while (nextToken(line, comma, false)) {
        if (!equals(comma, QLatin1String(","))) {
            printParseError(line.rest(), QStringLiteral("expected ','"));
            return false;
        }
        if (!nextTokenToString(line, receiver))
            return false;
        take(receiver);
    }
    // The remembered list changes only here, after the last receiver, so a line that fails midway
    // leaves it whole for the next signal.
    if (!same)
        m_lastReceivers = receivers;
    else if (count < m_lastReceivers.size())
        m_lastReceivers = m_lastReceivers.mid(0, count);
    signal->setReceiverList(m_lastReceivers);

    // Tested after the whole line has been read, and answered with true: the line itself was well
    // formed, and false would make parseBO give up the message's remaining signals.
    if (startBit > MaxStartBit || length > MaxSignalLength) {
        // Not a signal any frame can carry: dropped, the block goes on.
        printParseError(name, QStringLiteral("signal bits out of range: start bit %1, length %2").arg(startBit).arg(length));
        return true;
    }

    // "[0|0]" with an empty unit means that neither was given, so both are derived from the
    // length: 8 unsigned bits get the unit "8b" and a maximum of 255. A signal of 0 bits has no
    // range to derive and is left as it is.
    if (maximum == 0.0 && minimum == 0.0 && unit.isEmpty() && length >= 1) {
        signal->setUnitNotSpecified(true);
        signal->setUnit(bitCountUnit(length));
        if (signal->isValueSigned()) {
            const double full = std::ldexp(1.0, int(length) - 1) - 1.0;
            signal->setMaximum(full);
            signal->setMinimum(-full);
        } else {
            signal->setMaximum(std::ldexp(1.0, int(length)) - 1.0);
        }
    }

    // A value table with the signal's own name is attached without being referred to. It must
    // stand before the message in the text; a VAL_ statement for the signal replaces it later.
    const auto table = m_valueTables.constFind(signal->getName());
    if (table != m_valueTables.constEnd())
        signal->setValueMap(table.value());

    // The first plain "M" signal of the message wins. One marked like "m3M" is flagged as a
    // multiplexor but does not take this place.
    if (selectsMultiplexed && !message->getMultiplexorSignal())
        message->setMultiplexorSignal(signal);
    message->addSignal(signal);
    return true;
}

void KyVectorDBCParser::parseBOTxBU(Text& line)
{
    // Must come before the names are read: the last one would otherwise be "ECU2;" and fail as an
    // identifier.
    line.removeFinalSemicolon();
    quint32 id = 0;
    if (!nextTokenExpect(QLatin1String("BO_TX_BU_"), line) || !nextTokenToNumber(line, id)
        || !nextTokenExpect(QLatin1String(":"), line))
        return;
    QStringList transmitters;
    QStringRef name;
    while (nextTokenToCIdentifier(line, name)) {
        transmitters.append(name.toString());
        QStringRef comma;
        if (!nextToken(line, comma, false))
            break;
        if (comma != QLatin1String(",")) {
            printParseError(line.rest(), QStringLiteral("expected ','"));
            // A wrong separator discards the whole list, while an invalid name only ends it and
            // the names before it are stored.
            return;
        }
    }
    if (!transmitters.isEmpty() && m_component)
        m_component->setMessageTransmitters(id, transmitters);
}

// --- Environment variables -------------------------------------------------------

void KyVectorDBCParser::parseEV(Text& line)
{
    line.removeFinalSemicolon();
    KyVectorDBCComponent::EnvironmentVariableRecord record;
    QStringRef name;
    quint32 type = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    QStringRef unit;
    quint32 id = 0;
    QStringRef accessType;
    // The fields stand in a fixed order and && stops at the first that cannot be read. That one
    // has been reported by its reader, and nothing is stored.
    if (!nextTokenExpect(QLatin1String("EV_"), line) || !nextTokenToCIdentifier(line, name)
        || !nextTokenExpect(QLatin1String(":"), line) || !nextTokenToNumber(line, type)
        || !nextTokenExpect(QLatin1String("["), line) || !nextTokenToDouble(line, minimum)
        || !nextTokenExpect(QLatin1String("|"), line) || !nextTokenToDouble(line, maximum)
        || !nextTokenExpect(QLatin1String("]"), line) || !nextTokenToString(line, unit)
        || !nextTokenToDouble(line, record.initialValue) || !nextTokenToNumber(line, id)
        || !nextTokenToCIdentifier(line, accessType))
        return;
    if (accessType != QLatin1String("DUMMY_NODE_VECTOR0") && accessType != QLatin1String("DUMMY_NODE_VECTOR1")
        && accessType != QLatin1String("DUMMY_NODE_VECTOR2") && accessType != QLatin1String("DUMMY_NODE_VECTOR3")) {
        printParseError(line.rest(), QStringLiteral("EV_ node-type expected: DUMMY_NODE_VECTOR0-3"));
        return;
    }
    QStringRef node;
    // The node list may be faulty without costing the record: a wrong separator is reported and
    // skipped, a missing or invalid name ends the list, and the variable is stored with the nodes
    // found so far.
    while (nextTokenToCIdentifier(line, node)) {
        record.accessNodes.append(node.toString());
        QStringRef comma;
        if (!nextToken(line, comma, false))
            break;
        if (comma != QLatin1String(","))
            printParseError(line.rest(), QStringLiteral("EV_ node-list, expected ','"));
    }
    record.name = name.toString();
    record.type = int(type);
    record.minimum = float(minimum);
    record.maximum = float(maximum);
    record.unit = unit.toString();
    record.id = id;
    record.accessType = accessType.toString();
    if (m_component)
        m_component->addEnvironmentVariable(record);
}

void KyVectorDBCParser::parseEVData(Text& line)
{
    // Only the start of the statement is checked; its content is not kept.
    if (nextTokenExpect(QLatin1String("EV_DATA_"), line))
        nextTokenExpect(QLatin1String(":"), line);
}

// --- Comments and value tables -----------------------------------------------------

void KyVectorDBCParser::parseCM(Text& line)
{
    line.removeFinalSemicolon();
    if (!nextTokenExpect(QLatin1String("CM_"), line))
        return;
    KyCANDBC* db = dbc();
    QStringRef kind;
    if (!nextToken(line, kind, false) || kind == QLatin1String("BU_"))
        return; // node comments are not kept
    if (kind == QLatin1String("BO_")) {
        quint32 id = 0;
        QStringRef comment;
        if (!nextTokenToNumber(line, id) || !nextTokenToString(line, comment))
            return;
        // Comments are attached to existing objects only, so the message or signal has to be
        // defined earlier in the text; one that is unknown is reported and its comment dropped.
        if (KyDBCMessage* message = db->lookupMessage(id))
            message->setComment(comment.toString());
        else
            printParseError(QStringLiteral("BO_"), QStringLiteral("Comment on undefined BO_%1").arg(id));
    } else if (kind == QLatin1String("SG_")) {
        quint32 id = 0;
        QStringRef name;
        QStringRef comment;
        if (!nextTokenToNumber(line, id))
            return;
        if (!nextToken(line, name, false)) {
            printParseError(line.rest(), QStringLiteral("expected a string identifier"));
            return;
        }
        if (!nextTokenToString(line, comment))
            return;
        const KyReference<KyDBCSignal> signal = db->getSignalMatching(id, name.toString());
        if (signal)
            signal->setComment(comment.toString());
        else
            printParseError(QStringLiteral("SG_"),
                            QStringLiteral("Comment on undefined SG_ id:%1 - %2").arg(QString::number(id), echo(name)));
    } else if (kind == QLatin1String("EV_")) {
        QStringRef name;
        QStringRef comment;
        if (!nextToken(line, name, false)) {
            printParseError(line.rest(), QStringLiteral("expected a string identifier"));
            return;
        }
        if (!nextTokenToString(line, comment))
            return;
        if (m_component)
            m_component->setEnvironmentVariableComment(name.toString(), comment.toString());
    } else if (line.rest().trimmed().isEmpty()) {
        // There was no keyword: the first token was the quoted text itself, and the empty rest
        // shows that nothing follows it.
        qCDebug(kyDbc) << "Global DBC comment";
        if (m_component)
            m_component->setGlobalComment(kind.toString());
    } else {
        printParseError(kind, QStringLiteral("Unknown comment type"));
    }
}

// Pairs of a signed 32-bit value and its text until the statement ends;
// false (after the report) when one cannot be read.
bool KyVectorDBCParser::parseValuePairs(Text& line, QHash<int, QString>& pairs)
{
    QStringRef token;
    // Signs are kept so that `-1 "Error"` gives the key -1. A value that occurs twice keeps its
    // last text. After a failure pairs holds what was read so far, so callers use it only when the
    // result is true.
    while (nextToken(line, token, true)) {
        bool ok = false;
        const int value = token.toInt(&ok, 10);
        if (!ok) {
            printParseError(line.rest(), QStringLiteral("'%1' not a number").arg(echo(token)));
            return false;
        }
        QStringRef description;
        if (!nextTokenToString(line, description))
            return false;
        pairs.insert(value, description.toString());
    }
    return true;
}

bool KyVectorDBCParser::beginNamedStatement(QLatin1String keyword, Text& line, QString& name)
{
    if (!nextTokenExpect(keyword, line))
        return false;
    // The text may still be changed at this point, because the keyword was only compared. Once the
    // name's token refers to it, it has to stay as it is until the name is copied.
    line.removeFinalSemicolon();
    QStringRef token;
    if (!nextTokenToString(line, token))
        return false;
    name = token.toString();
    return true;
}

void KyVectorDBCParser::parseVALTable(Text& line)
{
    QString name;
    if (!beginNamedStatement(QLatin1String("VAL_TABLE_"), line, name))
        return;
    // The first table of a name stays, because signals read since then may already use it.
    if (m_valueTables.contains(name)) {
        printParseError(line.rest(), QStringLiteral("'%1' already has a VAL_TABLE_").arg(echo(QStringRef(&name))));
        return;
    }
    QHash<int, QString> pairs;
    // Stored only when each pair could be read, so no signal gets half a table.
    if (parseValuePairs(line, pairs))
        m_valueTables.insert(name, pairs);
}

void KyVectorDBCParser::parseVAL(Text& line)
{
    if (!nextTokenExpect(QLatin1String("VAL_"), line))
        return;
    line.removeFinalSemicolon();
    QStringRef idToken;
    if (!nextToken(line, idToken, false))
        return;
    // A message id tells the two forms apart: `VAL_ 100 Gear 0 "P" 1 "R";` describes a signal,
    // while a name in this place is no number and ends the statement without a report.
    bool ok = false;
    const quint32 id = idToken.toUInt(&ok, 10);
    if (!ok)
        return; // value descriptions of an environment variable
    QStringRef name;
    if (!nextToken(line, name, false))
        return;
    const KyReference<KyDBCSignal> signal = dbc()->getSignalMatching(id, name.toString());
    if (!signal) {
        printParseError(idToken, QStringLiteral("Undefined signal for VAL_ id:%1 - %2").arg(QString::number(id), echo(name)));
        return;
    }
    QHash<int, QString> pairs;
    // Replaces the whole map, including one taken from a value table of the same name. If a pair
    // is bad, the earlier map stays.
    if (parseValuePairs(line, pairs))
        signal->setValueMap(pairs);
}

// "SIG_VALTYPE_ <message id> <signal> : <1 | 2>;" marks a signal's raw bits as
// an IEEE single (1) or double (2); 0 is an integer.
void KyVectorDBCParser::parseSIGValType(Text& line)
{
    line.removeFinalSemicolon();
    quint32 id = 0;
    QStringRef name;
    quint32 type = 0;
    if (!nextTokenExpect(QLatin1String("SIG_VALTYPE_"), line) || !nextTokenToNumber(line, id)
        || !nextTokenToCIdentifier(line, name, true) || !nextTokenExpect(QLatin1String(":"), line)
        || !nextTokenToNumber(line, type))
        return;
    if (type > 2) {
        printParseError(line.rest(), QStringLiteral("expected 0, 1 or 2"));
        return;
    }
    // An unknown message and an unknown signal end in the same report below, so a null message is
    // simply passed over here.
    KyDBCMessage* message = dbc()->lookupMessage(id);
    bool found = false;
    if (message) {
        for (const KyReference<KyDBCSignal>& signal : message->getSignalVector()) {
            if (signal->getName() != name)
                continue;
            // Both flags are set each time, so that type 0 clears what an earlier statement set
            // and the two are never on together.
            signal->setSinglePrecision(type == 1);
            signal->setDoublePrecision(type == 2);
            // The decimal count comes from the factor's text ("1" gives 0);
            // an IEEE value is not rounded by it.
            if (type != 0)
                signal->setDecimalCount(-1);
            found = true;
        }
    }
    if (!found)
        printParseError(QStringLiteral("SIG_VALTYPE_"),
                        QStringLiteral("Undefined signal for SIG_VALTYPE_ id:%1 - %2").arg(QString::number(id), echo(name)));
}

void KyVectorDBCParser::parseBA_DEF_REL_(Text& line)
{
    // Checks the keyword alone and keeps nothing. The statement was still gathered up to its ';',
    // so its further lines are not mistaken for statements.
    nextTokenExpect(QLatin1String("BA_DEF_REL_"), line);
}
