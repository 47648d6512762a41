// The lexical layer, statements, expectations, error reports and the
// top-level section loop of the LDF reader.
#include "kyldfparser.h"

#include "kyldfcomponent.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>

namespace {

bool isStatementEnd(const QString& token)
{
    return token == QLatin1String(";") || token == QLatin1String("{") || token == QLatin1String("}");
}

// Characters that end a number.
bool endsNumber(QChar c)
{
    // The dot is missing here, unlike in isSeparator, so a second dot means the text is no number:
    // "1.2.3" is read as the tokens "1", "." and "2.3".
    return c.isSpace() || QStringLiteral("/-=;:,{}").contains(c);
}

// Characters that are tokens of their own (and end a name).
bool isSeparator(QChar c)
{
    return c.isSpace() || QStringLiteral("/=.;-:,{}").contains(c);
}

} // namespace

// With a null component the database reference stays null. The lexical methods work without
// either, but the section methods use both unchecked, so parsing a whole file needs a component.
KyLDFParser::KyLDFParser(KyLDFComponent* component)
    : m_dbc(component ? component->getCANDBC() : nullptr)
    , m_component(component)
{
}

KyLDFParser::~KyLDFParser() = default;

const QString KyLDFParser::getObjectText()
{
    return QStringLiteral("LDF");
}

void KyLDFParser::logMessage(const QString& message)
{
    emit newLogMessage(QStringLiteral("(%1) %2").arg(QStringLiteral("LDF"), message));
}

// Reports at the current line and sets m_error, which does not stop anything by itself: the caller
// has to return, and parse() looks at the flag between sections.
void KyLDFParser::printParseError(const QString& token, const QString& message)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside a token taken from
    // the file is not replaced in turn.
    if (!token.isEmpty())
        logMessage(QStringLiteral("Parse error, line %1 at '%2' %3").arg(m_lineNumber).arg(token, message));
    else
        printParseErrorAtLine(m_lineNumber, message);
    m_error = true;
}

void KyLDFParser::printParseErrorAtLine(int line, const QString& message)
{
    logMessage(QStringLiteral("Parse error at line %1 - %2").arg(line).arg(message));
    m_error = true;
}

// "0x3C" gives 60 and "010" gives 10, since only a lower-case "0x" prefix selects base 16 and a
// leading zero has no meaning.
int KyLDFParser::parseInteger(const QString& text, bool* ok)
{
    bool converted = false;
    const int value =
        text.startsWith(QLatin1String("0x")) ? text.mid(2).toInt(&converted, 16) : text.toInt(&converted, 10);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

// The value is written even when the result is false: "64" for a frame id with the range 0 - 63
// leaves 64 in it. Callers must not use it after a failure.
bool KyLDFParser::readInteger(const QString& token, const QString& what, const QString& text, int& value, int min,
                              int max)
{
    bool ok = false;
    value = parseInteger(text, &ok);
    if (ok && value >= min && value <= max)
        return true;
    printParseError(token, QStringLiteral("Invalid %1 %2, must be in range %3 - %4").arg(what, text).arg(min).arg(max));
    return false;
}

// The patterns, matched against the whole token by hand (the reader's
// hottest path): unsigned number \d+\.?\d*, integer (\d+)|(0x[\da-fA-F]{1,4}),
// identifier [a-zA-Z_]+[a-zA-Z0-9_]*, version \d+\.\d+.
bool KyLDFParser::matches(Pattern pattern, const QString& token) const
{
    const QChar* p = token.constData();
    const int n = token.size();
    int i = 0;
    // Advances i over ASCII digits and returns how many there were. QChar::isDigit would also
    // accept the digits of other scripts.
    const auto digits = [&] {
        const int start = i;
        while (i < n && p[i].unicode() >= '0' && p[i].unicode() <= '9')
            ++i;
        return i - start;
    };
    const auto isAsciiLetter = [](QChar c) {
        const ushort u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    };
    switch (pattern) {
    case UnsignedNumber:
        if (digits() == 0)
            return false;
        // The digits after the dot may be absent, those before it may not: "5." matches and ".5"
        // does not.
        if (i < n && p[i] == QLatin1Char('.')) {
            ++i;
            digits();
        }
        return i == n;
    case Integer:
        if (n > 2 && p[0] == QLatin1Char('0') && p[1] == QLatin1Char('x')) {
            // Six characters are "0x" and four digits, so the largest hexadecimal value that
            // passes is 0xFFFF. A bare "0x" does not enter this branch and fails below, as the
            // digits stop at the "x".
            if (n > 6)
                return false;
            for (i = 2; i < n; ++i) {
                const ushort u = p[i].unicode();
                if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
                    return false;
            }
            return true;
        }
        return digits() > 0 && i == n;
    case Identifier:
        if (n == 0 || !(isAsciiLetter(p[0]) || p[0] == QLatin1Char('_')))
            return false;
        for (i = 1; i < n; ++i) {
            const ushort u = p[i].unicode();
            if (!(isAsciiLetter(p[i]) || (u >= '0' && u <= '9') || u == '_'))
                return false;
        }
        return true;
    case Version:
        if (digits() == 0 || i >= n || p[i] != QLatin1Char('.'))
            return false;
        ++i;
        return digits() > 0 && i == n;
    // Exact has no pattern of its own; expectToken compares the text itself before it would get
    // here.
    case Exact:
        break;
    }
    return false;
}

// With Exact, the expected text is what the token must equal; with the other patterns it is just
// the name used in the report. An index past the end counts as a mismatch, so callers may test
// positions without checking the size first, and use t.at() once the test has passed.
bool KyLDFParser::expectToken(const QString& expected, Pattern pattern, const QStringList& tokens, int index)
{
    if (index < tokens.size()) {
        const QString& token = tokens.at(index);
        if (pattern == Exact ? token == expected : matches(pattern, token))
            return true;
    }
    const QString suffix =
        tokens.size() > 1 ? QStringLiteral(" before '%1'").arg(tokens.last()) : QString();
    const QString message = QStringLiteral("Expected '%1' token").arg(expected) + suffix;
    // When the token is absent there is nothing to point at, so the report names the first token
    // of the statement.
    printParseError(index < tokens.size() ? tokens.at(index) : tokens.value(0), message);
    return false;
}

// Expects items at start, start + 2 and so on, with a separator after each. For "Slaves : a , b ;"
// and start 2, "a" is followed by "," at 3 and "b" by ";" at 5. A comma before the ";" fails,
// because the ";" is then tested as an item. After a failure, out may hold the items read so far.
bool KyLDFParser::parseCommaList(const QString& expected, Pattern pattern, int start, const QStringList& tokens,
                                 QStringList& out)
{
    out.clear();
    const int count = tokens.size();
    for (int i = start; i < count; i += 2) {
        if (!expectToken(expected, pattern, tokens, i))
            return false;
        out.append(tokens.at(i));
        const QString separator = i + 1 < count - 1 ? QStringLiteral(",") : QStringLiteral(";");
        if (!expectToken(separator, Exact, tokens, i + 1))
            return false;
    }
    return true;
}

// The read position moves on instead of the consumed text being cut off
// the front of the line: a file written on one line stays linear.
bool KyLDFParser::nextToken(const QString& line, int& pos, QString& token)
{
    const int n = line.size();
    int s = pos;
    bool quoted = false;
    for (int i = pos; i < n; ++i) {
        const QChar c = line.at(i);
        const QChar next = i + 1 < n ? line.at(i + 1) : QChar();
        // 1. A block comment opens (also inside quotes).
        if (c == QLatin1Char('/') && next == QLatin1Char('*') && !m_inComment) {
            m_inComment = true;
            m_commentLine = m_lineNumber;
            ++i; // "/*/" opens a comment, it does not close one
            continue;
        }
        // 2. Inside a block comment.
        if (m_inComment) {
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                m_inComment = false;
                s = i + 2;
                ++i;
            }
            continue;
        }
        // 3. Quotes.
        if (c == QLatin1Char('"')) {
            if (!quoted) {
                quoted = true;
                s = i;
                continue;
            }
            // s is at the opening quote and i at the closing one, so both are left out. An empty
            // pair of quotes gives an empty token and still returns true.
            token = line.mid(s + 1, i - s - 1);
            pos = i + 1;
            return true;
        }
        // 4. Inside quotes.
        if (quoted)
            continue;
        // 5. A number.
        if (i == s && (c == QLatin1Char('-') || c == QLatin1Char('.') || c.isDigit())) {
            bool dot = c == QLatin1Char('.');
            int j = c.isDigit() ? i : i + 1;
            bool number = true;
            for (; j < n; ++j) {
                const QChar d = line.at(j);
                if (d.isDigit())
                    continue;
                if (d == QLatin1Char('.') && !dot) {
                    dot = true;
                    continue;
                }
                if (!endsNumber(d))
                    number = false;
                break;
            }
            if (number) {
                token = line.mid(i, j - i);
                pos = j;
                return true;
            }
        }
        // 6. Separators.
        if (isSeparator(c)) {
            const QString gathered = line.mid(s, i - s).trimmed();
            if (!gathered.isEmpty()) {
                token = gathered;
                // The separator is not consumed: for "a:b" this call returns "a", and the next one
                // starts at the ":".
                pos = i;
                return true;
            }
            if (c.isSpace()) {
                // Moves the token start past leading white space, so that i equals s again at the
                // next character.
                ++s;
                continue;
            }
            // Reached only outside quotes, so "//" in a quoted text is kept. Text gathered in
            // front of it has already been returned by the previous call.
            if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                pos = n;
                return false;
            }
            token = QString(c);
            pos = i + 1;
            return true;
        }
        // 7. Part of a name.
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            continue;
        // 8. Anything else.
        printParseError(line.mid(pos), QStringLiteral("Invalid character '%1'").arg(c));
        pos = n;
        return false;
    }
    // Quoted text has to end on the line it began on.
    if (quoted) {
        printParseError(line.mid(pos), QStringLiteral("Did not find a matcing '\"'"));
        pos = n;
        return false;
    }
    pos = n;
    if (m_inComment)
        return false;
    // The end of the line ends a name as well; a token does not continue on the next line.
    if (s < n) {
        token = line.mid(s).trimmed();
        return !token.isEmpty();
    }
    return false;
}

// Gathers tokens across lines until one ends the statement, so a statement may span lines and a
// line may hold several. What is left of the line stays in the buffer for the next call, which is
// why one buffer has to be passed through the whole load.
bool KyLDFParser::readSequence(QTextStream& stream, QString& line, QStringList& tokens)
{
    tokens.clear();
    for (;;) {
        // Tokens left in the buffer are taken before the end of the input
        // counts: the file's last line may hold several statements.
        if (m_linePos >= line.size()) {
            if (stream.atEnd()) {
                // Whatever a comment left open swallowed is lost: never
                // silently.
                if (m_inComment) {
                    printParseErrorAtLine(m_commentLine, QStringLiteral("Comment is not closed with '*/'"));
                    m_inComment = false;
                }
                // An end of input between two statements is no error here. Callers inside a block
                // report the missing "}" themselves.
                if (!tokens.isEmpty())
                    printParseError(QString(), QStringLiteral("Expected sentence to end with ';'"));
                return false;
            }
            line = stream.readLine().trimmed();
            m_linePos = 0;
            ++m_lineNumber;
        }
        QString token;
        // False means that this line has nothing more to give, not that the input has ended. The
        // position is then at the line's end, so the next pass fetches a new line.
        if (!nextToken(line, m_linePos, token))
            continue;
        tokens.append(token);
        if (isStatementEnd(token))
            return true;
    }
}

void KyLDFParser::skipBlock(QTextStream& stream, QString& line, const QString& token, const QString& message,
                            bool nested)
{
    QStringList tokens;
    // The statement that opened the block has already been read, so its "{" counts as the first
    // level. For "g : 8 {", "a , 0 ;", "}", "}" the nested depth goes 2, 2, 1, 0.
    int depth = 1;
    for (;;) {
        if (!readSequence(stream, line, tokens)) {
            printParseError(token, message);
            return;
        }
        if (tokens.first() == QLatin1String("}")) {
            if (!nested || --depth == 0)
                return;
        } else if (nested && tokens.last() == QLatin1String("{")) {
            ++depth;
        }
    }
}

void KyLDFParser::load(const QString& path, const QString& fallbackPath)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Kept before the second attempt, so that the message pairs the first path with its own
        // error.
        const QString error = file.errorString();
        file.setFileName(fallbackPath);
        if (fallbackPath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            logMessage(QStringLiteral("failed to open %1 error: %2").arg(path, error));
            return;
        }
    }
    logMessage(QStringLiteral("Loading %1").arg(path));
    parse(&file);
}

void KyLDFParser::parse(QIODevice* device)
{
    // The lexical state is reset here, but the signal table is not, and neither are the
    // component's nodes and messages.
    m_lineNumber = 0;
    m_linePos = 0;
    m_error = false;
    m_inComment = false;
    m_commentLine = 0;
    // The lines are split here, not by the device: a device in text mode
    // drops every CR, which joins all lines of a file with CR line ends.
    const bool textMode = device->isTextModeEnabled();
    // Switched off for the read and restored afterwards, because the device belongs to the caller.
    device->setTextModeEnabled(false);
    QString text = QTextStream(device).readAll();
    device->setTextModeEnabled(textMode);
    // CR LF has to be replaced first. Were a lone CR replaced before it, a CR LF would become two
    // line ends and the reported line numbers would run ahead.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextStream stream(&text, QIODevice::ReadOnly);
    QString line;
    QStringList tokens;

    if (!readSequence(stream, line, tokens)) {
        if (!m_error)
            printParseErrorAtLine(qMax(m_lineNumber, 1),
                                  QStringLiteral("LDF file holds no statement, it is expected to start with "
                                                 "'LIN_description_file;'"));
        return;
    }
    if (tokens != QStringList{QStringLiteral("LIN_description_file"), QStringLiteral(";")}) {
        printParseError(QString(), QStringLiteral("LDF file is expected to start with 'LIN_description_file;'"));
        return;
    }
    // The first statement can be right although a bad character was reported on a line before it.
    if (m_error)
        return;

    struct Skipped
    {
        const char* keyword;
        const char* token;
        const char* message;
        bool nested; // entries are blocks themselves
    };
    static const Skipped skipped[] = {
        {"composite", "Composite", "Composite block expected to be closed with a '}'", false},
        {"Diagnostic_signals", "Diagnostic_signals", "Diagnostic_signals block expected to be closed with a '}'",
         false},
        {"Signal_groups", "Signals_groups", "Signals_groups block expected to be closed with a '}'", true},
        {"Sporadic_frames", "Sporadic_frames", "Sporadic_frames block expected to be closed with a '}'", false},
        {"Event_triggered_frames", "Event_triggered_frames",
         "Event_triggered_frames block expected to be closed with a '}'", false},
        {"Signal_representation", "Signal_representation",
         "Signal_representation block expected to be closed with a '}'", false},
    };

    // The section methods return in the middle of their block when they fail. That works only
    // because they have set m_error by then: without it, the rest of the block would be read here
    // as top-level statements.
    while (!m_error) {
        // The regular end of the file: the input is exhausted between two sections.
        if (!readSequence(stream, line, tokens))
            return;
        const QString& first = tokens.first();
        if (first == QLatin1String("LIN_protocol_version")) {
            parseProtocolVersion(tokens);
        } else if (first == QLatin1String("LIN_language_version")) {
            parseLanguageVersion(tokens);
        } else if (first == QLatin1String("LIN_speed")) {
            parseSpeed(tokens);
        } else if (first == QLatin1String("Channel_name")) {
            parseChannelName(tokens);
        } else if (first == QLatin1String("Nodes")) {
            parseNodes(stream, line, tokens);
        } else if (first == QLatin1String("Node_attributes")) {
            parseNodeAttributes(stream, line, tokens);
        } else if (first == QLatin1String("Signals")) {
            parseSignals(stream, line, tokens);
        } else if (first == QLatin1String("Frames")) {
            parseFrames(stream, line, tokens);
        } else if (first == QLatin1String("Diagnostic_frames")) {
            parseDiagnosticFrames(stream, line, tokens);
        } else if (first == QLatin1String("Schedule_tables")) {
            parseScheduleTables(stream, line, tokens);
        } else if (first == QLatin1String("Signal_encoding_types")) {
            parseSignalEncodingTypes(stream, line, tokens);
        } else {
            bool handled = false;
            for (const Skipped& s : skipped) {
                if (first == QLatin1String(s.keyword)) {
                    skipBlock(stream, line, QLatin1String(s.token), QLatin1String(s.message), s.nested);
                    handled = true;
                    break;
                }
            }
            if (!handled)
                printParseError(first, QStringLiteral("Unrecognized definition"));
        }
    }
}
