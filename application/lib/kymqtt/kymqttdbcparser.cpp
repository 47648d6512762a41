// Reader of ".mqtt" signal database files; runs on the thread that loads the
// component (the GUI thread), into a database no decoder uses yet.
#include "kymqttdbcparser.h"

#include "kycandbc.h"
#include "kymqttdata.h"
#include "kymqttdbccomponent.h"
#include "kymqttidtranslator.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTextStream>

#include <cfloat>
#include <cmath>

namespace {

// Payload size every topic's message announces: MQTT payloads have no fixed
// length, and the decoders read only the bytes a record carries.
constexpr uint kTopicMessageSize = 4096;

struct TypeInfo
{
    const char* name;
    uint bits;
    bool isSigned;
    enum Kind { Integer, Float32, Float64 } kind;
};

constexpr TypeInfo kTypes[] = {
    {"int8", 8, true, TypeInfo::Integer},     {"uint8", 8, false, TypeInfo::Integer},
    {"int16", 16, true, TypeInfo::Integer},   {"uint16", 16, false, TypeInfo::Integer},
    {"int32", 32, true, TypeInfo::Integer},   {"uint32", 32, false, TypeInfo::Integer},
    {"int64", 64, true, TypeInfo::Integer},   {"uint64", 64, false, TypeInfo::Integer},
    {"float32", 32, false, TypeInfo::Float32}, {"float64", 64, false, TypeInfo::Float64},
};

const TypeInfo* findType(const QString& name)
{
    for (const TypeInfo& type : kTypes) {
        if (name == QLatin1String(type.name))
            return &type;
    }
    return nullptr;
}

// Content kind codes, in code order.
const char* const kContentKinds[] = {"binary", "text-json", "text-value-list", "text-value-pair"};

int contentKindCode(const QString& text)
{
    for (int i = 0; i < 4; ++i) {
        if (text == QLatin1String(kContentKinds[i]))
            return i;
    }
    return -1;
}

bool isSeparator(QChar c, bool numberMode)
{
    if (c.isSpace())
        return true;
    switch (c.unicode()) {
    case ':': case '|': case '@': case '#': case '*': case ',': case '[': case ']': case '(': case ')':
        return true;
    case '+': case '-': case '.':
        return !numberMode;
    default:
        return false;
    }
}

void skipSpace(QString& line)
{
    int i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    line.remove(0, i);
}

// Whether the next token is the one-character option c (nothing consumed
// but leading white space).
bool nextIs(QString& line, QChar c)
{
    skipSpace(line);
    return !line.isEmpty() && line.at(0) == c;
}

} // namespace

KyMQTTDBCParser::KyMQTTDBCParser(KyMQTTDBCComponent* component, KyCANDBC* dbc)
    : KyDBCParser(KyReference<KyCANDBC>(dbc ? dbc : (component ? component->getCANDBC() : nullptr)))
{
}

KyMQTTDBCParser::~KyMQTTDBCParser() = default;

void KyMQTTDBCParser::load(const QString& path, const QString& fallbackPath)
{
    setLoadedCleanly(true);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(fallbackPath);
        if (fallbackPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            logMessage(QStringLiteral("failed to open %1 error: %2").arg(path, file.errorString()));
            setLoadedCleanly(false);
            return;
        }
    }
    logMessage(QStringLiteral("Loading %1").arg(path));
    // A byte-order mark selects UTF-8 or UTF-16; otherwise the locale's
    // encoding (QTextStream's defaults). Read without text mode, which would
    // drop 0x0D bytes inside UTF-16 code units; readLine takes "\r\n" off.
    QTextStream stream(&file);
    parse(stream);
}

void KyMQTTDBCParser::parse(QTextStream& stream)
{
    dbc()->setTranslator(new KyMQTTIdTranslator());
    m_lineCounter = 0;
    QString line;
    while (stream.readLineInto(&line)) {
        ++m_lineCounter;
        line = line.trimmed();
        if (line.startsWith(QLatin1String("topic:")))
            parseTopic(line, stream);
        // Empty lines, "header:" lines and any other text outside a block
        // are passed over.
    }
}

bool KyMQTTDBCParser::nextToken(QString& line, QString& token, bool numberMode)
{
    skipSpace(line);
    if (line.isEmpty())
        return false;
    const QChar first = line.at(0);
    if (first == QLatin1Char('"')) {
        const int close = line.indexOf(QLatin1Char('"'), 1);
        if (close < 0) {
            printParseError(line, QStringLiteral("Did not find a matcing '\"'"));
            return false;
        }
        token = line.mid(1, close - 1);
        line.remove(0, close + 1);
        return true;
    }
    if (isSeparator(first, numberMode)) {
        token = first;
        line.remove(0, 1);
        return true;
    }
    int end = 1;
    while (end < line.size() && !isSeparator(line.at(end), numberMode))
        ++end;
    token = line.left(end).trimmed();
    // One white-space separator goes with the token; any other stays a
    // token of its own.
    if (end < line.size() && line.at(end).isSpace())
        ++end;
    line.remove(0, end);
    return true;
}

bool KyMQTTDBCParser::nextTokenExpect(const QString& expected, QString& line)
{
    const QString before = line;
    QString token;
    if (!nextToken(line, token, false)) {
        printParseError(before.trimmed(), QStringLiteral("missing '%1' token").arg(expected));
        return false;
    }
    if (token != expected) {
        printParseError(before.trimmed(), QStringLiteral("expected '%1'").arg(expected));
        return false;
    }
    return true;
}

bool KyMQTTDBCParser::nextTokenToString(QString& line, QString& text, bool numberMode)
{
    const QString before = line;
    QString token;
    if (!nextToken(line, token, numberMode)) {
        printParseError(before.trimmed(), QStringLiteral("expected a string identifier"));
        return false;
    }
    if (token.size() >= 2) {
        const QChar a = token.at(0);
        const QChar b = token.at(token.size() - 1);
        const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
        if (isQuote(a) && isQuote(b))
            token = token.mid(1, token.size() - 2);
    }
    text = token;
    return true;
}

bool KyMQTTDBCParser::nextTokenToNumber(QString& line, quint32& number)
{
    const QString before = line;
    QString token;
    if (!nextToken(line, token, false)) {
        printParseError(before.trimmed(), QStringLiteral("expected an integer number"));
        return false;
    }
    bool ok = false;
    number = token.toUInt(&ok, 10);
    if (!ok) {
        printParseError(before.trimmed(), QStringLiteral("'%1' not a integer number").arg(token));
        return false;
    }
    return true;
}

bool KyMQTTDBCParser::nextTokenToDouble(QString& line, double& number)
{
    const QString before = line;
    QString token;
    if (!nextToken(line, token, true)) {
        printParseError(before.trimmed(), QStringLiteral("expected a floating point number"));
        return false;
    }
    bool ok = false;
    number = QLocale::c().toDouble(token, &ok);
    if (!ok) {
        printParseError(before.trimmed(), QStringLiteral("not a floating point number"));
        return false;
    }
    return true;
}

void KyMQTTDBCParser::parseTopic(QString line, QTextStream& stream)
{
    QString topic;
    QString kind;
    if (!nextTokenExpect(QStringLiteral("topic"), line) || !nextTokenExpect(QStringLiteral(":"), line)
        || !nextTokenToString(line, topic) || !nextTokenExpect(QStringLiteral(":"), line)
        // The kinds hold "-" ("text-json"): read whole, as numbers are.
        || !nextTokenToString(line, kind, true))
        return;
    const int code = contentKindCode(kind);
    if (code < 0) {
        printParseError(kind, QStringLiteral("invlalid topic content type"));
        return;
    }

    KyCANDBC* db = dbc();
    KyReference<KyDBCMessage> message(new KyDBCMessage(db->nextObjectID(), KyMQTTData::topicToId(topic),
                                                       topic, kTopicMessageSize, nullptr, db));
    // A topic id already present keeps its first message (logged there);
    // this block is still read, into the message dropped with it.
    db->addMessage(message);
    message->setProperty(QStringLiteral("MQTT-content-type"), code);

    uint startBit = 0;
    QString signalLine;
    while (stream.readLineInto(&signalLine)) {
        ++m_lineCounter;
        signalLine = signalLine.trimmed();
        if (signalLine.isEmpty())
            break;
        if (parseSignal(signalLine, message.data(), startBit) == SignalLine::EndsBlock)
            break;
    }
    message->squeeze();
}

KyMQTTDBCParser::SignalLine KyMQTTDBCParser::parseSignal(QString line, KyDBCMessage* message, uint& startBit)
{
    QString name;
    QString typeName;
    if (!nextTokenToString(line, name) || !nextTokenExpect(QStringLiteral(":"), line)
        || !nextTokenToString(line, typeName)) {
        return SignalLine::EndsBlock;
    }
    const TypeInfo* type = findType(typeName);
    if (!type) {
        printParseError(typeName, QStringLiteral("invalid singal type"));
        return SignalLine::Skipped;
    }

    KyReference<KyDBCSignal> signal(new KyDBCSignal(dbc()->nextObjectID(), message, name));
    signal->setStartBit(startBit);
    signal->setNumberOfBits(type->bits);
    signal->toggleByteOrder(true);
    signal->setValueSigned(type->isSigned);
    signal->setSinglePrecision(type->kind == TypeInfo::Float32);
    signal->setDoublePrecision(type->kind == TypeInfo::Float64);
    signal->setFactor(1.0);
    signal->setOffset(0.0);
    signal->setDecimalCount(type->kind == TypeInfo::Integer ? 0 : -1);
    switch (type->kind) {
    case TypeInfo::Integer:
        if (type->isSigned) {
            // Symmetric: int8 runs from -127, not -128.
            const double top = std::ldexp(1.0, int(type->bits) - 1) - 1.0;
            signal->setMinimum(-top);
            signal->setMaximum(top);
        } else {
            signal->setMinimum(0.0);
            signal->setMaximum(std::ldexp(1.0, int(type->bits)) - 1.0);
        }
        break;
    case TypeInfo::Float32:
        signal->setMinimum(-double(FLT_MAX));
        signal->setMaximum(double(FLT_MAX));
        break;
    case TypeInfo::Float64:
        signal->setMinimum(-DBL_MAX);
        signal->setMaximum(DBL_MAX);
        break;
    }

    // Options, each at most once and only in this order; one that is not
    // next is passed over.
    QString token;
    bool unitGiven = false;
    if (nextIs(line, QLatin1Char('-'))) {
        nextToken(line, token, false);
        QString unit;
        // Without a text the unit stays empty (and counts as given).
        nextTokenToString(line, unit);
        signal->setUnit(unit);
        unitGiven = true;
    }
    if (nextIs(line, QLatin1Char('.'))) {
        nextToken(line, token, false);
        quint32 decimals = 0;
        if (!nextTokenToNumber(line, decimals)) {
            return SignalLine::EndsBlock;
        }
        signal->setDecimalCount(int(qMin<quint32>(decimals, 15)));
    }
    if (nextIs(line, QLatin1Char('('))) {
        nextToken(line, token, false);
        double minimum = 0.0;
        double maximum = 0.0;
        if (!nextTokenToDouble(line, minimum) || !nextTokenExpect(QStringLiteral(","), line)
            || !nextTokenToDouble(line, maximum) || !nextTokenExpect(QStringLiteral(")"), line)) {
            return SignalLine::EndsBlock;
        }
        signal->setMinimum(minimum);
        signal->setMaximum(maximum);
    }
    if (nextIs(line, QLatin1Char('*'))) {
        nextToken(line, token, false);
        double factor = 0.0;
        if (!nextTokenToDouble(line, factor)) {
            return SignalLine::EndsBlock;
        }
        signal->setFactor(factor);
    }
    if (nextIs(line, QLatin1Char('#'))) {
        nextToken(line, token, false);
        quint32 bits = 0;
        if (!nextTokenToNumber(line, bits)) {
            return SignalLine::EndsBlock;
        }
        const uint k = bits % 64;
        signal->setValueMask(k == 0 ? ~quint64(0) : (quint64(1) << k) - 1);
    }
    if (nextIs(line, QLatin1Char('@'))) {
        nextToken(line, token, false);
        quint32 at = 0;
        if (!nextTokenToNumber(line, at)) {
            return SignalLine::EndsBlock;
        }
        signal->setStartBit(at);
    }
    if (!unitGiven) {
        signal->setUnit(QStringLiteral("%1b").arg(type->bits));
        signal->setUnitNotSpecified(true);
    }
    message->addSignal(signal);
    startBit += type->bits;
    return SignalLine::Added;
}

void KyMQTTDBCParser::printParseError(const QString& line, const QString& message)
{
    // The component keeps its copy of an earlier file over a broken one.
    setLoadedCleanly(false);
    logMessage(QStringLiteral("Parse error at line: %1 '%2' %3").arg(QString::number(m_lineCounter), line, message));
}
