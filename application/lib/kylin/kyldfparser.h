#ifndef KYLDFPARSER_H
#define KYLDFPARSER_H

#include "kycandbc.h"
#include "kylin_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyLDFComponent;
class QIODevice;
class QTextStream;

// Reads one LIN description file (LDF) into the database and node table of
// a KyLDFComponent. One parser serves one load; the first parse error ends
// loading after the current section, and what was read before it stays.
//
// Lexical layer: the file is read line by line (trimmed; LF, CR LF and CR
// end a line) into a line buffer with a read position; tokens are names (letters, digits, "_", so 0x3C and 10ms are one
// token), numbers (digits with at most one dot, optionally after "-" or
// "."), quoted texts (without the quotes) and the single characters
// / = . ; - : , { }. "//" comments to the end of the line; "/* */" comments
// may span lines (one left open at the end of the file is a parse error
// naming the line it began on, as is a file without any statement). A
// statement is the tokens up to the first ";", "{" or "}".
//
// Numbers are converted in full and checked against their range (frame id
// 0 - 63, frame size 1 - 8 bytes, signal size 1 - 64 bits, a signal within
// its frame, the rest within int); one that does not fit is a parse error.
// Time base and jitter with a fraction read as 0 ms.
//
// Every log line is emitted as newLogMessage("(LDF) ..."). GUI thread.
class KYLIN_EXPORT KyLDFParser : public KyObject
{
    Q_OBJECT
public:
    enum Pattern { Exact, UnsignedNumber, Integer, Identifier, Version };

    struct SignalDefinition
    {
        QString name;
        int size = 0; // bits
        int initialValue = 0;
        QList<int> initialValueList;
        QString publisher;
        QStringList subscribers;
    };

    explicit KyLDFParser(KyLDFComponent* component);

    const QString getObjectText() override;

    // Reads path, or fallbackPath when path does not open.
    void load(const QString& path, const QString& fallbackPath);
    // Reads an opened text device (load after its "Loading" line).
    void parse(QIODevice* device);
    KyReference<KyCANDBC> getDBC() const { return m_dbc; }
    bool hasError() const { return m_error; }
    int getLineNumber() const { return m_lineNumber; }
    const QHash<QString, SignalDefinition>& getSignalTable() const { return m_signals; }

    // --- Building blocks, public for the tests -------------------------
    // Next statement into tokens; false at the end of the input. line is
    // the line buffer, read from the parser's position in it.
    bool readSequence(QTextStream& stream, QString& line, QStringList& tokens);
    // Next token of line from pos on; pos moves past it (to the end of the
    // line when it returns false).
    bool nextToken(const QString& line, int& pos, QString& token);
    bool expectToken(const QString& expected, Pattern pattern, const QStringList& tokens, int index);
    bool parseCommaList(const QString& expected, Pattern pattern, int start, const QStringList& tokens,
                        QStringList& out);
    // "0x" and hexadecimal, else decimal; 0 when it does not convert (or
    // does not fit in an int), and then *ok is false.
    static int parseInteger(const QString& text, bool* ok = nullptr);
    void printParseError(const QString& token, const QString& message);
    // "Parse error at line <line> - <message>": for a fault that lies on a
    // line other than the one being read.
    void printParseErrorAtLine(int line, const QString& message);
    void logMessage(const QString& message);

signals:
    void newLogMessage(QString message);

protected:
    ~KyLDFParser() override;

private:
    bool matches(Pattern pattern, const QString& token) const;
    // Reads statements up to one that starts with "}" (with nested, up to
    // the "}" that closes the block, skipping the blocks inside it); at the
    // end of the input reports message at token.
    void skipBlock(QTextStream& stream, QString& line, const QString& token, const QString& message,
                   bool nested = false);
    // The integer token text (see parseInteger) as value; when it does not
    // convert or lies outside min - max, reports at token what the value is
    // for, as written, and the range.
    bool readInteger(const QString& token, const QString& what, const QString& text, int& value, int min = 0,
                     int max = 2147483647);

    void parseProtocolVersion(const QStringList& tokens);
    void parseLanguageVersion(const QStringList& tokens);
    void parseSpeed(const QStringList& tokens);
    void parseChannelName(const QStringList& tokens);
    void parseNodes(QTextStream& stream, QString& line, const QStringList& tokens);
    void parseNodeAttributes(QTextStream& stream, QString& line, const QStringList& tokens);
    void parseSignals(QTextStream& stream, QString& line, const QStringList& tokens);
    void parseFrames(QTextStream& stream, QString& line, const QStringList& tokens);
    void parseDiagnosticFrames(QTextStream& stream, QString& line, const QStringList& tokens);
    void parseScheduleTables(QTextStream& stream, QString& line, const QStringList& tokens);
    void parseSignalEncodingTypes(QTextStream& stream, QString& line, const QStringList& tokens);

    int m_lineNumber = 0;
    int m_linePos = 0; // read position in the line buffer
    bool m_error = false;
    bool m_inComment = false;
    int m_commentLine = 0; // where the open block comment began
    KyReference<KyCANDBC> m_dbc;
    KyLDFComponent* m_component; // not owned
    QHash<QString, SignalDefinition> m_signals;
};

#endif // KYLDFPARSER_H
