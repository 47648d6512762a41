#ifndef KYMQTTDBCPARSER_H
#define KYMQTTDBCPARSER_H

#include "kydbcparser.h"
#include "kymqtt_global.h"

#include <QtCore/QString>

class KyMQTTDBCComponent;
class QTextStream;

// The reader of MQTT signal database files (".mqtt"): "topic:" lines open a
// block of signal lines that ends at an empty line; each topic becomes one
// message (id = the topic id of its text, property "MQTT-content-type"),
// each signal line one little-endian signal whose start bit follows the
// signals before it. Lines outside blocks that are no "topic:" line are
// ignored, so they serve as comments.
//
// Every problem is one log line "Parse error at line: <n> '<rest>' <text>"
// and reading goes on: at worst the current line or block is dropped.
// Runs synchronously in the caller's thread.
class KYMQTT_EXPORT KyMQTTDBCParser : public KyDBCParser
{
    Q_OBJECT
public:
    // Fills dbc, or the component's database when dbc is null.
    explicit KyMQTTDBCParser(KyMQTTDBCComponent* component, KyCANDBC* dbc = nullptr);

    // "MQTT DBC parser"
    const QString getObjectText() override { return QStringLiteral("MQTT DBC parser"); }
    // Reads path, or fallbackPath when path cannot be opened; installs a
    // KyMQTTIdTranslator in the database first.
    void load(const QString& path, const QString& fallbackPath) override;
    // Reads the lines of stream (the part of load after opening).
    void parse(QTextStream& stream);

    // The number of the last line read (1-based; 0 before reading).
    int getLineCounter() const { return m_lineCounter; }

protected:
    ~KyMQTTDBCParser() override;

private:
    // The next token, consumed from the front of line; false when the line
    // holds none (or ends inside quotes, which is logged). numberMode keeps
    // "+", "-" and "." inside tokens.
    bool nextToken(QString& line, QString& token, bool numberMode);
    // One token equal to expected; logs and returns false otherwise.
    bool nextTokenExpect(const QString& expected, QString& line);
    // One token, quotes around it removed; logs and returns false when none.
    bool nextTokenToString(QString& line, QString& text, bool numberMode = false);
    // One unsigned decimal 32-bit number; logs and returns false otherwise.
    bool nextTokenToNumber(QString& line, quint32& number);
    // One floating point number (number mode); logs and returns false otherwise.
    bool nextTokenToDouble(QString& line, double& number);
    // A topic block from its "topic:" line on; reads the block's lines from
    // stream.
    void parseTopic(QString line, QTextStream& stream);
    // The outcome of one signal line of a block.
    enum class SignalLine { Added, Skipped, EndsBlock };
    SignalLine parseSignal(QString line, KyDBCMessage* message, uint& startBit);
    void printParseError(const QString& line, const QString& message);

    int m_lineCounter = 0;
};

#endif // KYMQTTDBCPARSER_H
