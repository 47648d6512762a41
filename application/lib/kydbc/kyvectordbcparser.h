#ifndef KYVECTORDBCPARSER_H
#define KYVECTORDBCPARSER_H

#include "kydbc_global.h"
#include "kydbcparser.h"
#include "kyvectordbccomponent.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringRef>
#include <QtCore/QVector>

// The reader of DBC text files (kind "can-dbc"). Fills the database of its
// component (messages, signals, nodes, value tables, comments, attributes)
// and hands the file's global sections to the component.
//
// The file is decoded as ISO 8859-3 unless it starts with a Unicode
// byte-order mark. Statements are recognised by the start of their first
// line; each line that cannot be read becomes one log line "Parse error at
// line: <n> '<text>' <message>" and reading goes on with the next statement.
// A statement whose ";" never comes is reported, and the lines after its
// first line are read as statements of their own, so that one stray quote
// does not swallow the rest of the file.
//
// Runs synchronously in the caller's thread; takes no locks.
class KYDBC_EXPORT KyVectorDBCParser : public KyDBCParser
{
    Q_OBJECT
public:
    // Fills dbc, or the component's database when dbc is null; the file's
    // global sections go to the component.
    explicit KyVectorDBCParser(KyVectorDBCComponent* component, KyCANDBC* dbc = nullptr);

    // "Vector DBC"
    const QString getObjectText() override { return QStringLiteral("Vector DBC"); }
    void load(const QString& path, const QString& fallbackPath) override;
    // Reads the bytes of a whole DBC file. Text without any statement
    // counts as trouble (loadedCleanly).
    void parse(const QByteArray& contents);

    // The number of the last line read (1-based; 0 before reading).
    int getLineCounter() const { return m_lineCounter; }

protected:
    ~KyVectorDBCParser() override;

private:
    // A statement's text, consumed from the front.
    struct Text
    {
        QString s;
        int pos = 0;
        QStringRef rest() const { return QStringRef(&s, pos, s.size() - pos); }
        void removeFinalSemicolon()
        {
            if (s.endsWith(QLatin1Char(';'))) {
                s.chop(1);
                pos = qMin(pos, s.size());
            }
        }
    };
    // The file's lines, read one by one.
    struct Lines
    {
        QString text;
        int pos = 0;
        bool atEnd() const { return pos >= text.size(); }
        QString readLine();
        // The next line without white space at either end.
        QString readTrimmedLine();
        // The same into line, reusing its buffer.
        void readTrimmedLine(QString& line);
    };

    // --- Tokenizer and typed readers ---------------------------------------
    bool nextToken(Text& text, QStringRef& token, bool keepSigns);
    // nextToken for text with characters from 128 on (QChar's white space).
    bool nextTokenWide(Text& text, QStringRef& token, bool keepSigns);
    // Reports a quote without its partner; ends the statement.
    bool failUnmatchedQuote(Text& text);
    bool nextTokenExpect(QLatin1String expected, Text& text);
    // Message and signal names (leadingDigit) may start with a digit: real
    // files use such names and other readers take them.
    bool nextTokenToCIdentifier(Text& text, QStringRef& identifier, bool leadingDigit = false);
    bool nextTokenToNumber(Text& text, quint32& value);
    bool nextTokenToHex(Text& text, quint32& value);
    bool nextTokenToSignedNumber(Text& text, qint32& value);
    bool nextTokenToDouble(Text& text, double& value, int* decimals = nullptr);
    bool nextTokenToString(Text& text, QStringRef& value);
    bool nextTokenToStringOrNumber(Text& text, QStringRef& value);
    // Extends the statement up to its ";" with the following lines.
    bool parseUntilSemicolon(QLatin1String keyword, Text& line, Lines& lines);
    void printParseError(const QStringRef& text, const QString& message);
    // Expects the keyword, drops the final ";" and reads the name after it.
    bool beginNamedStatement(QLatin1String keyword, Text& line, QString& name);
    void printParseError(const QString& text, const QString& message);

    // --- Statements ----------------------------------------------------------
    void dispatch(QString line, Lines& lines);
    void parseVERSION(Text& line);
    void parseNS(Text& line, Lines& lines);
    void parseBS(Text& line);
    void parseBU(Text& line);
    // Returns a line it read but does not own, or an empty text.
    QString parseBO(Text& line, Lines& lines);
    bool parseSignal(Text& line, KyDBCMessage* message);
    void parseBOTxBU(Text& line);
    void parseEV(Text& line);
    void parseEVData(Text& line);
    void parseCM(Text& line);
    void parseVALTable(Text& line);
    void parseVAL(Text& line);
    bool parseValuePairs(Text& line, QHash<int, QString>& pairs);
    void parseSIGValType(Text& line);
    void parseBA_DEF_REL_(Text& line);
    // Attributes (kyvectordbcparser_attributes.cpp).
    void parseBA_DEF_(Text& line);
    void parseBA_DEF_DEF_(Text& line);
    void parseBA(Text& line);
    bool setObjectAttribute(KyDBCObject* object, KyVectorDBCComponent::AttributeObjectType kind,
                            const QString& name, const QString& value);

    QPointer<KyVectorDBCComponent> m_component;
    int m_lineCounter = 0;
    QString m_protocolType;
    QString m_frameFormat;
    QHash<QString, QHash<int, QString>> m_valueTables;
    // Texts of the signal read last, shared with the next one when equal.
    QString m_lastUnit;
    QStringList m_lastReceivers;
    // Statements that ran to the end of the file without ";": quote parity
    // at the start of each later line (by line number) of the first such
    // scan, and whether a scan with each parity failed. A later statement
    // whose scan would repeat a failed one fails at once.
    int m_failedScanLine = -1;
    QVector<quint8> m_failedScanParity;
    bool m_failedParity[2] = { false, false };
    int m_failedFromLine[2] = { 0, 0 };
};

#endif // KYVECTORDBCPARSER_H
