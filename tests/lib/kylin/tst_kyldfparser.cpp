/*
 * Feeds LDF text to the reader and compares the tokens, log lines and database that come out. Some
 * tests set up a KyLDFParser on an empty component and call its token functions directly; the
 * others go through loadText() or loadBytes(), which write a temporary file, let a KyLDFComponent
 * load it and gather its log in a Loaded. Table-driven tests come in pairs: a function ending in
 * _data fills named columns, and its partner fetches them by the same names. Expected messages
 * carry line numbers, so the line count of the shared prefixes Header and Base is part of what is
 * tested.
 */
#include <QtTest/QtTest>

#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"
#include "kyldfcomponent.h"
#include "kyldfparser.h"
#include "kylinnode.h"
#include "kytestpaths.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <cmath>

// The LDF reader: tokens, statements, the messages of each section, and two
// files written from the LIN 2.1 and 2.2 grammar against the database built.

namespace {

QString fixture(const QString& name)
{
    return kyTestSourceDir() + QStringLiteral("/lib/kylin/fixtures/") + name;
}

// Every token of the text, line by line, as the reader cuts them; the log
// lines of the reader go to log.
QStringList tokensOf(const QString& text, QStringList* log)
{
    // The parser gets a plain pointer to the component. Locals are destroyed in reverse order, so
    // declaring the component first keeps it alive for as long as the parser.
    KyReference<KyLDFComponent> component(new KyLDFComponent(nullptr));
    KyReference<KyLDFParser> parser(new KyLDFParser(component.data()));
    QObject::connect(parser.data(), &KyLDFParser::newLogMessage, [log](QString m) { *log << m; });
    QStringList tokens;
    QString source = text;
    // The stream needs a QString it may modify, hence the copy of the const text.
    QTextStream stream(&source);
    while (!stream.atEnd()) {
        // One parser sees the lines in turn and itself remembers an open block comment:
        // nextToken() gets nothing but the line, the position and the token to fill.
        const QString line = stream.readLine().trimmed();
        QString token;
        int pos = 0;
        while (pos < line.size()) {
            // False means that no token came out, as at a comment or an error. The call must still
            // have moved pos forward, or this loop would not end.
            if (parser->nextToken(line, pos, token))
                tokens << token;
        }
    }
    return tokens;
}

// The result of one load. The component is held by reference, so its nodes and database can be
// examined after the load, also when it stopped at an error.
struct Loaded
{
    KyReference<KyLDFComponent> component;
    QStringList log; // without the "Loading" line
};

Loaded loadBytes(const QByteArray& bytes)
{
    // One directory serves the whole run and is deleted at exit. The counter gives each load its
    // own file: t1.ldf, t2.ldf and so on.
    static QTemporaryDir dir;
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("t%1.ldf").arg(++n));
    QFile f(path);
    // Opened without the Text flag, so that line ends reach the disk as given; lineEnds() depends
    // on this.
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Closing writes out the buffer; before that the component could read a short or empty file.
    f.close();
    Loaded l;
    l.component = new KyLDFComponent(nullptr);
    // Connected before loadLDF(), since the messages are sent during the load. With the progress
    // line left out, a load without errors gives an empty list.
    QObject::connect(l.component.data(), &KyComponent::newLogMessage, [&l](QString m) {
        if (!m.startsWith(QLatin1String("(LDF) Loading ")))
            l.log << m;
    });
    l.component->loadLDF(path);
    return l;
}

Loaded loadText(const QString& text)
{
    return loadBytes(text.toUtf8());
}

// What a load built, one line per item, in a fixed order.
QStringList describe(KyLDFComponent* c)
{
    QStringList d{c->getProtocolVersion(), c->getLanguageVersion(), QString::number(c->getSpeed()),
                  c->getChannelName()};
    for (const KyReference<KyLINNode>& node : c->getLINNodes())
        d << node->getObjectText();
    for (const KyReference<KyDBCMessage>& m : c->getCANDBC()->getMessageList()) {
        d << QStringLiteral("%1 %2 %3").arg(m->getMessageId()).arg(m->getName()).arg(m->getSize());
        for (const KyReference<KyDBCSignal>& s : m->getSignalVector())
            d << QStringLiteral("  %1 %2 %3").arg(s->getName()).arg(s->getStartBit()).arg(s->getNumberOfBits());
    }
    // Sorting makes the result independent of the order in which the component lists its nodes,
    // messages and signals. It also moves the indented signal lines away from their message, so
    // two results compare as plain collections of lines.
    d.sort();
    return d;
}

const char* const Header = "LIN_description_file;\n";
const char* const Base = "LIN_description_file;\n"
                         "Nodes { Master: M1, 5 ms, 0 ms; Slaves: S1, S2; }\n"
                         "Signals { A: 8, 0, S1, M1; B: 4, 0, M1, S1, S2; }\n";

} // namespace

class TestKyLDFParser : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("line comment after a statement")
            << "LIN_description_file; // a comment" << QStringList{"LIN_description_file", ";"} << QStringList();
        QTest::newRow("block comment between tokens") << "a /* x ; y */ b;" << QStringList{"a", "b", ";"}
                                                      << QStringList();
        QTest::newRow("block comment over lines")
            << "a /* x\ny ; z {\n} */ b;" << QStringList{"a", "b", ";"} << QStringList();
        // In the rows above, a blank had already ended "a" when the comment began. Here nothing
        // has ended "abc", so it is lost and only "def" comes out.
        QTest::newRow("text gathered before a comment is dropped") << "abc/*x*/def" << QStringList{"def"}
                                                                   << QStringList();
        // Digits followed by letters stay one token, and a minus before a digit belongs to the
        // number. With two points the text falls apart: "1.2.3" gives "1", "." and "2.3".
        QTest::newRow("numbers and names")
            << "10.0 ms 10ms -5 .5 19.2 1.2.3" << QStringList{"10.0", "ms", "10ms", "-5", ".5", "19.2", "1", ".", "2.3"}
            << QStringList();
        // The tokenizer takes both spellings of the prefix and keeps their case. The Integer
        // pattern refuses "0X3C" later on.
        QTest::newRow("hexadecimal is one name") << "0x3c 0X3C" << QStringList{"0x3c", "0X3C"} << QStringList();
        // The quotes are removed and the blank is kept, so later checks see my bus as one token.
        QTest::newRow("quoted text with a blank")
            << "Channel_name = \"my bus\";" << QStringList{"Channel_name", "=", "my bus", ";"} << QStringList();
        // Between two names the minus is a token of its own, unlike in "-5" above.
        QTest::newRow("separators") << "a:b,c=d{e}f-g/h" << QStringList{"a", ":", "b", ",", "c", "=", "d", "{", "e",
                                                                        "}", "f", "-", "g", "/", "h"}
                                    << QStringList();
        // An error drops the rest of the line: "b" does not come out. The quoted text starts right
        // after the last token, which is why it begins with a blank. The line number is 0 because
        // nextToken() is called here without the file loop that counts lines.
        QTest::newRow("number sign")
            << "a # b" << QStringList{"a"} << QStringList{"(LDF) Parse error, line 0 at ' # b' Invalid character '#'"};
        QTest::newRow("quote not closed")
            << "a \"b c" << QStringList{"a"}
            << QStringList{"(LDF) Parse error, line 0 at ' \"b c' Did not find a matcing '\"'"};
    }

    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QFETCH(QStringList, log);
        QStringList got;
        // got must be filled by this call before the next line compares it.
        QCOMPARE(tokensOf(text, &got), tokens);
        QCOMPARE(got, log);
    }

    // The reader matches its patterns by hand; each must agree with the
    // regular expression it stands for.
    void patterns_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("regex");
        const struct { KyLDFParser::Pattern p; const char* name; const char* regex; } patterns[] = {
            {KyLDFParser::UnsignedNumber, "unsigned", "\\d+\\.?\\d*"},
            {KyLDFParser::Integer, "integer", "(\\d+)|(0x[\\da-fA-F]{1,4})"},
            {KyLDFParser::Identifier, "identifier", "[a-zA-Z_]+[a-zA-Z0-9_]*"},
            {KyLDFParser::Version, "version", "\\d+\\.\\d+"},
        };
        // The pattern travels as an int and is cast back to the enum in patterns().
        for (const auto& p : patterns)
            QTest::newRow(p.name) << int(p.p) << QString::fromLatin1(p.regex);
    }

    void patterns()
    {
        QFETCH(int, pattern);
        QFETCH(QString, regex);
        // The group is needed because the integer expression is an alternation. Without it "^"
        // would bind to the first branch only, and "10ms" would pass by its leading digits.
        const QRegularExpression re(QStringLiteral("^(?:%1)$").arg(regex));
        KyReference<KyLDFComponent> component(new KyLDFComponent(nullptr));
        KyReference<KyLDFParser> p(new KyLDFParser(component.data()));
        connect(p.data(), &KyLDFParser::newLogMessage, [](QString) {});
        // The list sits on the edges of the patterns: no hex digit, four and five of them, a point
        // at either end, letters after digits. The last entry starts with an Arabic-Indic digit,
        // which QChar::isDigit() accepts but "\d" does not by default, so a matcher built on
        // isDigit() would fail here.
        const QStringList tokens{"0", "17", "19.2", "19.", ".5", "-5", "1.2.3", "0x3c", "0X3C", "0x", "0x12345",
                                 "0xFfFf", "0x1g", "2.1", "2", "_a1", "a_B9", "9a", "a-b", "10ms",
                                 QString(QChar(0x0663)) + QStringLiteral(".1")};
        for (const QString& t : tokens) {
            const QStringList statement{t, ";"};
            // The token is checked at index 0 of a complete statement, the form in which
            // expectToken() gets it during a load.
            QCOMPARE(p->expectToken("x", KyLDFParser::Pattern(pattern), statement, 0), re.match(t).hasMatch());
        }
    }

    void expectations()
    {
        QStringList log;
        KyReference<KyLDFComponent> component(new KyLDFComponent(nullptr));
        KyReference<KyLDFParser> p(new KyLDFParser(component.data()));
        connect(p.data(), &KyLDFParser::newLogMessage, [&](QString m) { log << m; });
        const QStringList t{"F1", ":", "0x3c", ",", "0X3C", ";"};
        QVERIFY(p->expectToken("frame_id", KyLDFParser::Integer, t, 2));
        QVERIFY(!p->expectToken("frame_id", KyLDFParser::Integer, t, 4));
        // Index 9 lies past the end of the list. The call must fail without reading there, and its
        // message falls back to the first token, 'F1'.
        QVERIFY(!p->expectToken("x", KyLDFParser::Exact, t, 9));
        // Also past the end, but with a single token there is no later one to name, so the message
        // has no "before" part.
        QVERIFY(!p->expectToken("x", KyLDFParser::Exact, QStringList{"Nodes"}, 1));
        // Three lines for four calls: the accepted "0x3c" logs nothing. The word after "before" is
        // the statement's last token.
        QCOMPARE(log, (QStringList{"(LDF) Parse error, line 0 at '0X3C' Expected 'frame_id' token before ';'",
                                   "(LDF) Parse error, line 0 at 'F1' Expected 'x' token before ';'",
                                   "(LDF) Parse error, line 0 at 'Nodes' Expected 'x' token"}));
        QStringList items;
        // Reading starts at index 2, behind "Slaves" and ":". The commas are checked but not
        // stored, and the ";" ends the list.
        QVERIFY(p->parseCommaList("n", KyLDFParser::Identifier, 2, {"Slaves", ":", "a", ",", "b", ";"}, items));
        QCOMPARE(items, (QStringList{"a", "b"}));
        QCOMPARE(KyLDFParser::parseInteger("0x3C"), 60);
        QCOMPARE(KyLDFParser::parseInteger("17"), 17);
        // Text it cannot read gives 0, just like a real zero, so callers have to check the token
        // against the Integer pattern first.
        QCOMPARE(KyLDFParser::parseInteger("0X3C"), 0);
    }

    // Text after the opening statement (or the whole file) -> the log lines.
    void sectionMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("log");
        // Adds the "(LDF) " prefix and wraps the text in a list, so a row expects exactly one
        // line. An error that led to a second message would fail the row.
        auto row = [](const char* name, const QString& text, const QString& line) {
            QTest::newRow(name) << text << (line.isEmpty() ? QStringList() : QStringList{"(LDF) " + line});
        };
        const QString noStatement =
            "LDF file holds no statement, it is expected to start with 'LIN_description_file;'";
        row("empty file", "", "Parse error at line 1 - " + noStatement);
        row("comments and blank lines only", "// LIN\n\n/* a\n b */\n", "Parse error at line 4 - " + noStatement);
        row("comment left open", QString(Header) + "Channel_name = A;\n/* Channel_name = B;\nLIN_speed = 19.2 kbps;",
            "Parse error at line 3 - Comment is not closed with '*/'");
        row("comment left open on the first line", "/* LIN_description_file;",
            "Parse error at line 1 - Comment is not closed with '*/'");
        // The star that opens the comment must not also close it. Otherwise the statement behind
        // it would be read and no error logged.
        row("'/*/' opens a comment only", QString(Header) + "/*/ Channel_name = A;",
            "Parse error at line 2 - Comment is not closed with '*/'");
        row("no opening statement", "LIN_protocol_version = \"2.1\";",
            "Parse error at line 1 - LDF file is expected to start with 'LIN_description_file;'");
        row("unknown keyword", QString(Header) + "Foo = 1;", "Parse error, line 2 at 'Foo' Unrecognized definition");
        row("statement left open", QString(Header) + "LIN_speed = 19.2",
            "Parse error at line 2 - Expected sentence to end with ';'");
        // The tokenizer cuts "kb/s" at the slash, so the unit that is compared and named is just
        // 'kb'.
        row("speed in kb/s", QString(Header) + "LIN_speed = 19.2 kb/s;",
            "Parse error, line 2 at 'kb' Expected 'kbps' token before ';'");
        // The tokenizer accepts the quoted text, but a name has to match the identifier pattern,
        // which has no blank.
        row("channel name with a blank", QString(Header) + "Channel_name = \"my bus\";",
            "Parse error, line 2 at 'my bus' Expected 'name' token before ';'");
        row("second master", QString(Header) + "Nodes { Master: M1, 5 ms, 0 ms; Master: M2, 5 ms, 0 ms; }",
            "Parse error, line 2 at 'Master' M2 is already named");
        row("duplicated slave", QString(Header) + "Nodes { Slaves: S1, S1; }",
            "Parse error, line 2 at 'Slaves' S1 node is duplicated");
        row("unknown node line", QString(Header) + "Nodes { Gateway: G; }",
            "Parse error, line 2 at 'Gateway' Unrecognized node definition");
        row("nodes not closed", QString(Header) + "Nodes {\nSlaves: S1;\n",
            "Parse error, line 3 at 'Nodes' Nodes block expected to be closed with a '}'");
        // A publisher must be followed by a comma and at least one subscriber, so the ';' itself
        // is the token found in the wrong place.
        row("signal without subscriber", QString(Header) + "Signals { A: 8, 0, S1; }",
            "Parse error, line 2 at ';' Expected ',' token before ';'");
        row("signal twice", QString(Header) + "Signals { A: 8, 0, S1, M1; A: 8, 0, S1, M1; }",
            "Parse error, line 2 at 'Signals' A signal is already defined");
        row("frame size 0", QString(Base) + "Frames { F1: 0x10, M1, 0 { } }",
            "Parse error, line 4 at 'F1' Invalid frame size 0, must be in range 1 - 8");
        row("frame size 9", QString(Base) + "Frames { F1: 0x10, M1, 9 { } }",
            "Parse error, line 4 at 'F1' Invalid frame size 9, must be in range 1 - 8");
        // Ids are compared as numbers: 0x10 and 16 are the same frame id. The message gives it in
        // decimal, whichever way the file wrote it.
        row("frame id twice", QString(Base) + "Frames { F1: 0x10, M1, 1 { } F2: 16, S1, 1 { } }",
            "Parse error, line 4 at 'F2' F1 is already defined with id 16");
        // The ids differ here, so this row reaches the check on names, which is separate from the
        // one on ids.
        row("frame name twice", QString(Base) + "Frames { F1: 0x10, M1, 1 { } F1: 17, S1, 1 { } }",
            "Parse error, line 4 at 'F1' Is already defined");
        row("publisher unknown", QString(Base) + "Frames { F1: 0x10, X9, 1 { } }",
            "Parse error, line 4 at 'F1' X9 node is undefined");
        row("frames before signals", QString(Header) + "Nodes { Master: M1, 5 ms, 0 ms; }\n"
                                                       "Frames { F1: 0x10, M1, 1 { A, 0; } }\nSignals { A: 8, 0, M1, M1; }",
            "Parse error, line 3 at 'F1' A signal is undefined");
        // A frame header ends at its brace, which is therefore the token after "before" where
        // other statements have a ';'.
        row("frame id 0X3C", QString(Base) + "Frames { F1: 0X3C, M1, 1 { } }",
            "Parse error, line 4 at '0X3C' Expected 'frame_id' token before '{'");
        row("attributes of an unknown node", QString(Base) + "Node_attributes { X { LIN_protocol = \"2.1\"; } }",
            "Parse error, line 4 at 'Node_attributes' X node is not defined");
        row("unknown attribute", QString(Base) + "Node_attributes { S1 { colour = 1; } }",
            "Parse error, line 4 at 'colour' Unrecognized node attribute");
        // The delay is checked as an integer. The same "10.0" would pass as an unsigned number,
        // the pattern that allows a point.
        row("schedule delay with a fraction", QString(Base) + "Schedule_tables { T { F1 delay 10.0 ms; } }",
            "Parse error, line 4 at '10.0' Expected 'frame_time' token before ';'");
        row("unknown diagnostic frame", QString(Header) + "Diagnostic_frames { Other: 0x3e { } }",
            "Parse error, line 2 at 'Diagnostic_frames' Unknown definition: Other");
        // Skipping stops at the first '}' and does not count nested braces. The brace of E ends
        // the skip, and the outer one is then read as a new statement.
        row("nested block ends the skip", QString(Header) + "Signal_representation { E { } }",
            "Parse error, line 2 at '}' Unrecognized definition");
        row("skipped block not closed", QString(Header) + "Sporadic_frames { S: F1;",
            "Parse error, line 2 at 'Sporadic_frames' Sporadic_frames block expected to be closed with a '}'");
        // The speed statement is complete before the '#', so the quoted rest of the line starts
        // behind its ';'.
        row("number sign", QString(Header) + "LIN_speed = 19.2 kbps; # x",
            "Parse error, line 2 at ' # x' Invalid character '#'");
    }

    void sectionMessages()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, log);
        QCOMPARE(loadText(text).log, log);
    }

    // Statements after the first on the file's last line are read too.
    void lastLineIsReadWhole()
    {
        const Loaded l = loadText("LIN_description_file; LIN_protocol_version = \"2.1\"; Channel_name = Bus;");
        QCOMPARE(l.log, QStringList());
        QCOMPARE(l.component->getProtocolVersion(), QStringLiteral("2.1"));
        QCOMPARE(l.component->getChannelName(), QStringLiteral("Bus"));

        // The last line closes a block that began earlier, and the reader has to go on with the
        // text after the brace.
        const Loaded nodes = loadText(QString(Header) + "Nodes {\nSlaves: S1;\n} Channel_name = Last;");
        QCOMPARE(nodes.log, QStringList());
        QCOMPARE(nodes.component->getChannelName(), QStringLiteral("Last"));
    }

    // The smallest and the largest speed that fit are stored; a comment open
    // at the end of a section block is named before the block's own message.
    void speedAndCommentInBlock()
    {
        // The value is stored in bit/s: 0.001 kbps times 1000 is 1. The next line gives
        // 2000000000, still below the int limit of 2147483647.
        QCOMPARE(loadText(QString(Header) + "LIN_speed = 0.001 kbps;").component->getSpeed(), 1);
        QCOMPARE(loadText(QString(Header) + "LIN_speed = 2000000 kbps;").component->getSpeed(), 2000000000);
        const Loaded l = loadText(QString(Header) + "LIN_speed = 19.2 kbps;\nNodes {\nSlaves: S1; /* }\n");
        QCOMPARE(l.component->getSpeed(), 19200);
        QCOMPARE(l.log,
                 (QStringList{"(LDF) Parse error at line 4 - Comment is not closed with '*/'",
                              "(LDF) Parse error, line 4 at 'Nodes' Nodes block expected to be closed with a '}'"}));
    }

    // Every number is converted in full and checked against its range; a
    // value that does not fit is a parse error naming it, never a 0.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("log");
        const QString frames = QString(Base) + "Frames { ";
        // The upper end is the int limit of 2147483647 bit/s, given in whole kbps.
        const QString speedRange = QStringLiteral(" kbps, must be in range 0.001 - 2147483 kbps");
        QTest::newRow("speed beyond int")
            << QString(Header) + "LIN_speed = 1000000000000 kbps;\nChannel_name = After;"
            << "Parse error, line 2 at 'LIN_speed' Invalid speed 1000000000000" + speedRange;
        QTest::newRow("speed of 309 digits")
            << QString(Header) + "\nLIN_speed = 1" + QString(308, '0') + " kbps;"
            << "Parse error, line 3 at 'LIN_speed' Invalid speed 1" + QString(308, '0') + speedRange;
        // Times 1000 this is 2147483648, one more than an int can hold.
        QTest::newRow("speed just beyond int") << QString(Header) + "LIN_speed = 2147483.648 kbps;"
                                               << "Parse error, line 2 at 'LIN_speed' Invalid speed 2147483.648"
                                                      + speedRange;
        // Below 1 bit/s once truncated: no speed either.
        QTest::newRow("speed 0") << QString(Header) + "LIN_speed = 0 kbps;"
                                 << "Parse error, line 2 at 'LIN_speed' Invalid speed 0" + speedRange;
        QTest::newRow("speed 0.0004 kbps") << QString(Header) + "\nLIN_speed = 0.0004 kbps;"
                                           << "Parse error, line 3 at 'LIN_speed' Invalid speed 0.0004" + speedRange;
        // Digits and letters form one token, which the unsigned number pattern refuses. The error
        // therefore comes from the pattern check, before any conversion or range check.
        QTest::newRow("speed written 1e308") << QString(Header) + "LIN_speed = 1e308 kbps;"
                                             << "Parse error, line 2 at '1e308' Expected 'speed' token before ';'";
        QTest::newRow("frame id not a number")
            << frames + "F1: x1, M1, 1 { } }" << "Parse error, line 4 at 'x1' Expected 'frame_id' token before '{'";
        QTest::newRow("frame id beyond int")
            << frames + "F1: 99999999999, M1, 1 { } }"
            << "Parse error, line 4 at 'F1' Invalid frame id 99999999999, must be in range 0 - 63";
        // 64 is the first value past the range. The next row writes it as 0x40, and the message
        // repeats the spelling of the file.
        QTest::newRow("frame id 64") << frames + "F1: 64, M1, 1 { } }"
                                     << "Parse error, line 4 at 'F1' Invalid frame id 64, must be in range 0 - 63";
        QTest::newRow("frame id 0x40") << frames + "F1: 0x40, M1, 1 { } }"
                                       << "Parse error, line 4 at 'F1' Invalid frame id 0x40, must be in range 0 - 63";
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, a valid frame size, so a plain
        // range check after a wrapping conversion would let it through.
        QTest::newRow("frame size beyond int")
            << frames + "F1: 0x10, M1, 4294967297 { } }"
            << "Parse error, line 4 at 'F1' Invalid frame size 4294967297, must be in range 1 - 8";
        QTest::newRow("signal size 0") << QString(Header) + "Signals {\nA: 0, 0, S1, M1; }"
                                       << "Parse error, line 3 at 'A' Invalid signal size 0, must be in range 1 - 64";
        QTest::newRow("signal size 65") << QString(Header) + "Signals { A: 65, 0, S1, M1; }"
                                        << "Parse error, line 2 at 'A' Invalid signal size 65, must be in range 1 - 64";
        // 2^32 + 8, which would wrap to the valid size 8.
        QTest::newRow("signal size beyond int")
            << QString(Header) + "Signals { A: 4294967304, 0, S1, M1; }"
            << "Parse error, line 2 at 'A' Invalid signal size 4294967304, must be in range 1 - 64";
        QTest::newRow("init value beyond int")
            << QString(Header) + "Signals { A: 8, 99999999999, S1, M1; }"
            << "Parse error, line 2 at 'A' Invalid init_value 99999999999, must be in range 0 - 2147483647";
        // Each item of the list is checked, not just the first: the 0 passes and the second value
        // is named.
        QTest::newRow("init value list item beyond int")
            << QString(Header) + "Signals { A: 16, {0, 99999999999}, S1, M1; }"
            << "Parse error, line 2 at 'A' Invalid init_value_list 99999999999, must be in range 0 - 2147483647";
        // 2^32 would wrap to offset 0, where A fits the frame exactly.
        QTest::newRow("signal offset beyond int")
            << frames + "F1: 0x10, M1, 1 { A, 4294967296; } }"
            << "Parse error, line 4 at 'F1' Invalid signal offset 4294967296, must be in range 0 - 63";
        QTest::newRow("signal beyond the frame")
            << frames + "F1: 0x10, M1, 2 {\nA, 0;\nB, 13; } }"
            << "Parse error, line 6 at 'F1' B signal of 4 bits at offset 13 ends beyond the frame's 16 bits";
        // 8 is within the general range of 0 - 63, so the first check passes. The second one adds
        // the size, and 8 + 4 is more than the frame's 8 bits.
        QTest::newRow("signal offset beyond the frame")
            << frames + "F1: 0x10, M1, 1 { B, 8; } }"
            << "Parse error, line 4 at 'F1' B signal of 4 bits at offset 8 ends beyond the frame's 8 bits";
        QTest::newRow("time base beyond int")
            << QString(Header) + "Nodes { Master: M1, 99999999999 ms, 0 ms; }"
            << "Parse error, line 2 at 'Master' Invalid time_base 99999999999, must be in range 0 - 2147483647";
        // Range errors in attributes are reported at the node, S1, with the attribute's name in
        // the message. A wrong token is reported at the token itself.
        QTest::newRow("NAD beyond int")
            << QString(Base) + "Node_attributes { S1 { configured_NAD = 99999999999; } }"
            << "Parse error, line 4 at 'S1' Invalid configured_NAD 99999999999, must be in range 0 - 2147483647";
        QTest::newRow("product id beyond int")
            << QString(Base) + "Node_attributes { S1 { product_id = 0x1E, 99999999999; } }"
            << "Parse error, line 4 at 'S1' Invalid product_id 99999999999, must be in range 0 - 2147483647";
        QTest::newRow("timeout beyond int")
            << QString(Base) + "Node_attributes { S1 { P2_min = 99999999999 ms; } }"
            << "Parse error, line 4 at 'S1' Invalid P2_min 99999999999, must be in range 0 - 2147483647";
        // The values here sit on the limits and must pass. A fills 8 bytes from offset 0, and B
        // takes the last bit, 63 + 1 = 64. The ids are 63 and 0x3E, which is 62.
        QTest::newRow("largest id, sizes and offset")
            << QString(Header) + "Nodes { Master: M1, 5 ms, 0 ms; }\nSignals { A: 64, 0, M1, M1; B: 1, 0, M1, M1; }\n"
                                 "Frames { F1: 63, M1, 8 { A, 0; } F2: 0x3E, M1, 8 { B, 63; } }\nChannel_name = After;"
            << "";
    }

    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, log);
        const Loaded l = loadText(text);
        QCOMPARE(l.log, log.isEmpty() ? QStringList() : QStringList{"(LDF) " + log});
        // An empty log alone could also come from a reader that stopped early. The channel name is
        // the last statement, so having it shows that the whole text was read.
        if (log.isEmpty())
            QCOMPARE(l.component->getChannelName(), QStringLiteral("After"));
    }

    // Line ends of every platform load the same database as the LF file.
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR") << QByteArray("\r");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }

    void lineEnds()
    {
        QFETCH(QByteArray, lineEnd);
        QFile f(fixture(QStringLiteral("body21.ldf")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // With a CR already in the fixture, the replacement below would turn CR LF into CR CR LF,
        // and the two loads would no longer differ only in their line ends.
        QVERIFY(!bytes.contains('\r'));
        // This load has to come before the replace() below, which changes bytes in place.
        const Loaded lf = loadBytes(bytes);
        QCOMPARE(lf.log, QStringList());
        // Makes sure the comparison is not between two empty databases.
        QVERIFY(lf.component->getCANDBC()->getMessage(0x3));
        const Loaded other = loadBytes(bytes.replace('\n', lineEnd));
        QCOMPARE(other.log, QStringList());
        QCOMPARE(describe(other.component.data()), describe(lf.component.data()));
        // Line numbers count CR line ends too.
        const Loaded error = loadBytes(QByteArray(Header).replace('\n', lineEnd) + "Foo = 1;");
        QCOMPARE(error.log, QStringList{"(LDF) Parse error, line 2 at 'Foo' Unrecognized definition"});
    }

    // A file of about 1 MB on one line (as some generators write it) loads
    // whole. How fast is bench_lin's BM_LDFParseOneLine (cutting every token
    // off the front of the line made it quadratic: several seconds).
    void oneLineMegabyte()
    {
        QString text = QStringLiteral("LIN_description_file; Nodes { Master: M1, 5 ms, 0 ms; Slaves: S1; } Signals {");
        const int count = 40000;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral(" Signal%1: 8, 0, S1, M1;").arg(i);
        text += QStringLiteral(" } Frames {");
        // 60 frames keep the ids within 0 - 63. Each takes one signal from the front and one from
        // the back of the list: F0 has Signal0 and Signal39999, F59 has Signal59 and Signal39940.
        // The lookup by name is thus tried at both ends.
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral(" F%1: %1, S1, 8 { Signal%1, 0; Signal%2, 8; }").arg(i).arg(count - 1 - i);
        text += QStringLiteral(" } Channel_name = Long;");
        // Guards the size the test is about, in case the count or the text above is shortened.
        QVERIFY(text.size() > 1000000);
        const Loaded l = loadText(text);
        QCOMPARE(l.log, QStringList());
        QCOMPARE(l.component->getChannelName(), QStringLiteral("Long"));
        for (int id = 0; id < 60; ++id)
            QCOMPARE(l.component->getCANDBC()->getMessage(id)->getSignalCount(), 2);
    }

    // What stays after an error: the sections before it.
    void errorKeepsWhatWasRead()
    {
        const Loaded l = loadText(QString(Base) + "Frames { F1: 0x10, M1, 1 { B, 0; } }\nLIN_speed = 19.2 kb/s;\n"
                                                  "Channel_name = Never;");
        // One message only: after the wrong unit the reader stops, so Channel_name is not reached
        // and the speed keeps its starting value of 0.
        QCOMPARE(l.log.size(), 1);
        QVERIFY(l.component->getCANDBC()->getMessage(0x10));
        QCOMPARE(l.component->getSpeed(), 0);
        QCOMPARE(l.component->getChannelName(), QString());
    }

    void lin21File()
    {
        const Loaded l = loadText(Header); // a component whose log is caught
        l.component->loadLDF(fixture(QStringLiteral("body21.ldf")));
        QCOMPARE(l.log, QStringList());
        KyLDFComponent* c = l.component.data();
        QCOMPARE(c->getProtocolVersion(), QStringLiteral("2.1"));
        QCOMPARE(c->getLanguageVersion(), QStringLiteral("2.1"));
        // Bits per second, 19.2 kbps times 1000.
        QCOMPARE(c->getSpeed(), 19200);
        QCOMPARE(c->getChannelName(), QStringLiteral("Body"));
        QCOMPARE(c->getObjectText(), QStringLiteral("body21 (2.1)"));

        // Nodes: the master with its time base (the jitter 0.1 reads as 0).
        QCOMPARE(c->getMasterNode()->getObjectText(), QStringLiteral("LIN Master: BCM"));
        QCOMPARE(c->getMasterNode()->getTimeBase(), 5);
        QCOMPARE(c->getMasterNode()->getJitter(), 0);
        QCOMPARE(c->getLINNode("Mirror")->getObjectText(), QStringLiteral("LIN Slave: Mirror"));
        // The master counts as a node too: BCM and three slaves.
        QCOMPARE(c->getLINNodes().size(), 4);
        // A node exists twice, as a KyLINNode in the component and as a network node in the
        // database. The database entry is what a message's sender refers to in checkMessage().
        for (const char* name : {"BCM", "DoorLeft", "DoorRight", "Mirror"})
            QVERIFY2(c->getCANDBC()->getNetworkNode(QLatin1String(name)), name);
        const KyReference<KyLINNode> left = c->getLINNode("DoorLeft");
        QCOMPARE(left->getAttribute("LIN_protocol").toString(), QStringLiteral("2.1"));
        QCOMPARE(left->getAttribute("configured_NAD").toUInt(), 1u);
        QCOMPARE(left->getAttribute("initial_NAD").toUInt(), 0x11u);
        QCOMPARE(left->getAttribute("product_id").toList(), (QVariantList{0x1Eu, 1u, 0u}));
        QCOMPARE(left->getAttribute("response_error").toString(), QStringLiteral("DoorLeftErr"));
        QCOMPARE(left->getAttribute("P2_min").toUInt(), 50u);
        QCOMPARE(c->getLINNode("Mirror")->getAttribute("configured_NAD").toUInt(), 3u);
        // An attribute the file does not give has to stay an invalid QVariant. toUInt() would turn
        // it into 0, which looks like a value that was read.
        QVERIFY(!c->getLINNode("DoorRight")->getAttribute("configured_NAD").isValid());

        // Frames: id, size, sender; signals: start bit, bits, maximum.
        checkMessage(c, 0x10, "BcmCmd", 1, "BCM", {{"DoorLockCmd", 0, 2}});
        checkMessage(c, 0x21, "DoorLeftStatus", 2, "DoorLeft", {{"WindowPos", 0, 8}, {"DoorLeftErr", 8, 1}});
        // 34 is 0x22, so an id written in decimal ends up among the hexadecimal ones.
        checkMessage(c, 34, "DoorRightStatus", 1, "DoorRight", {{"DoorRightState", 0, 1}});
        checkMessage(c, 0x3, "MirrorStatus", 8, "Mirror", {{"MirrorAngle", 0, 16}, {"ErrorCounter", 16, 32}});
        const KyDBCSignal* lock = c->getCANDBC()->getMessage(0x10)->getSignalByName("DoorLockCmd");
        QCOMPARE(lock->getReceiverList(), (QStringList{"DoorLeft", "DoorRight"}));
    }

    void lin22File()
    {
        const Loaded l = loadText(Header); // a component whose log is caught
        l.component->loadLDF(fixture(QStringLiteral("seat22.ldf")));
        QCOMPARE(l.log, QStringList());
        KyLDFComponent* c = l.component.data();
        QCOMPARE(c->getProtocolVersion(), QStringLiteral("2.2"));
        QCOMPARE(c->getSpeed(), 10417);
        QCOMPARE(c->getChannelName(), QStringLiteral("Seat"));
        QCOMPARE(c->getMasterNode()->getTimeBase(), 10);
        QCOMPARE(c->getMasterNode()->getJitter(), 1);
        QCOMPARE(c->getLINNodes().size(), 3);
        const KyReference<KyLINNode> motor = c->getLINNode("SeatMotor");
        QCOMPARE(motor->getAttribute("product_id").toList(), (QVariantList{0x42u, 0x101u, 2u}));
        QCOMPARE(motor->getAttribute("fault_state_signals").toStringList(), (QStringList{"MotorSpeed", "MotorDir"}));
        QCOMPARE(motor->getAttribute("N_As_timeout").toUInt(), 1000u);
        QCOMPARE(motor->getAttribute("N_Cr_timeout").toUInt(), 1000u);
        QCOMPARE(motor->getAttribute("ST_min").toUInt(), 0u);
        QCOMPARE(c->getLINNode("SeatHeater")->getAttribute("configured_NAD").toUInt(), 11u);

        checkMessage(c, 0x20, "SeatCmd", 2, "SeatCtrl", {{"MotorDir", 0, 2}, {"HeaterLevel", 4, 3}});
        // The gap between bits 12 and 22 is allowed, and MotorRespErr takes the very last bit: 23
        // + 1 is 24, or 3 bytes.
        checkMessage(c, 0x21, "MotorState", 3, "SeatMotor", {{"MotorSpeed", 0, 12}, {"MotorRespErr", 23, 1}});
        checkMessage(c, 0x22, "HeaterState", 2, "SeatHeater", {{"HeaterTemp", 0, 8}, {"HeaterRespErr", 15, 1}});
        checkMessage(c, 0x23, "Position", 8, "SeatMotor", {{"SeatPosition", 0, 64}});
        const KyDBCSignal* position = c->getCANDBC()->getMessage(0x23)->getSignalByName("SeatPosition");
        QCOMPARE(position->getReceiverList(), (QStringList{"SeatCtrl", "SeatHeater"}));
        // At 64 bits the mask cannot come from shifting 1 by the width, as a shift by the full
        // width of the type is undefined in C++. The 12 bits checked next give the ordinary case,
        // 0xFFF.
        QCOMPARE(position->getValueMask(), ~quint64(0));
        QCOMPARE(c->getCANDBC()->getMessage(0x21)->getSignalByName("MotorSpeed")->getValueMask(), quint64(0xFFF));
    }

private:
    // One expected signal. The numbers are uint because QCOMPARE wants the same type on both
    // sides, and the name doubles as the text shown when the signal is not found.
    struct SignalRow
    {
        const char* name;
        uint startBit;
        uint bits;
    };

    // A failing check returns from this function only. The test is marked as failed, but the
    // caller goes on with its next line, so one run can report several wrong messages.
    void checkMessage(KyLDFComponent* c, quint32 id, const char* name, uint size, const char* sender,
                      const QList<SignalRow>& rows)
    {
        const KyReference<KyDBCMessage> m = c->getCANDBC()->getMessage(id);
        QVERIFY2(m, name);
        QCOMPARE(m->getName(), QLatin1String(name));
        QCOMPARE(m->getSize(), size);
        QVERIFY(m->getSenderNode());
        QCOMPARE(m->getSenderNode()->getName(), QLatin1String(sender));
        // The signals are looked up by name below, so an extra one would go unnoticed without this
        // count. Their order in the message is not checked.
        QCOMPARE(m->getSignalCount(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const KyDBCSignal* s = m->getSignalByName(QLatin1String(rows[i].name));
            QVERIFY2(s, rows[i].name);
            QCOMPARE(s->getName(), QLatin1String(rows[i].name));
            QCOMPARE(s->getStartBit(), rows[i].startBit);
            QCOMPARE(s->getNumberOfBits(), rows[i].bits);
            QVERIFY(s->isByteOrderLittleEndian());
            QVERIFY(!s->isValueSigned());
            // Factor 1 and offset 0 make the physical value equal to the raw one, so the limits
            // are those of an unsigned number of that width. For 64 bits, 2^64 - 1 has no exact
            // double and the expected maximum is rounded to 2^64.
            QCOMPARE(s->getFactor(), 1.0);
            QCOMPARE(s->getOffset(), 0.0);
            QCOMPARE(s->getMinimum(), 0.0);
            // The largest raw value: 255 for 8 bits, 4294967295 for 32.
            QCOMPARE(s->getMaximum(), std::pow(2.0, double(rows[i].bits)) - 1.0);
        }
    }
};

QTEST_MAIN(TestKyLDFParser)
#include "tst_kyldfparser.moc"
