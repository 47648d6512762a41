// The ".mqtt" signal database reader: topics, signal layout and options,
// parse errors, file loading and the database kind's registration.
#include "kydbccomponentfactory.h"
#include "kymqttdbccomponent.h"
#include "kymqttdbctesthelpers.h"
#include "kymqttidtranslator.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTextCodec>
#include <QtTest/QtTest>

#include <cfloat>
#include <memory>

namespace {

const QByteArray kSixLines = "header: demo\n"
                             "topic: plant/boiler1 : binary\n"
                             "temp : int16 - degC . 1 ( -400 , 1500 ) * 0.1\n"
                             "state : uint8\n"
                             "flags : uint8 # 3 @ 40\n"
                             "\n";

int contentKind(KyDBCMessage* message)
{
    const auto property = message->getProperty(QStringLiteral("MQTT-content-type"));
    return property ? property->getValue().toInt() : -1;
}

} // namespace

class TestKyMQTTDBCParser : public QObject
{
    Q_OBJECT

private slots:
    // The six-line file: one message, three signals laid out one after the
    // other, "@" placing one of them elsewhere.
    void sixLineFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("startBit");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("unitNotSpecified");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("factor");
        QTest::addColumn<quint64>("mask");
        QTest::newRow("temp") << "temp" << 0u << 16u << true << "degC" << false << 1 << -400.0 << 1500.0 << 0.1
                              << quint64(0xFFFF);
        QTest::newRow("state") << "state" << 16u << 8u << false << "8b" << true << 0 << 0.0 << 255.0 << 1.0
                               << quint64(0xFF);
        QTest::newRow("flags") << "flags" << 40u << 8u << false << "8b" << true << 0 << 0.0 << 255.0 << 1.0
                               << quint64(7);
    }
    void sixLineFile()
    {
        QFETCH(QString, name);
        const KyParsedMQTT parsed = kyParseMQTT(kSixLines);
        QCOMPARE(parsed.errors(), QStringList());
        QCOMPARE(parsed.messageCount(), 1);
        KyDBCMessage* message = parsed.topic(QStringLiteral("plant/boiler1"));
        QVERIFY(message);
        QCOMPARE(message->getMessageId(), 0x010e2244u); // Python: sha256, bytes 0-3 LE, & 0x0FFFFFFF
        QCOMPARE(message->getSize(), 4096u);
        QCOMPARE(contentKind(message), 0);
        QCOMPARE(message->getSignalCount(), 3);
        KyDBCSignal* s = message->getSignalByName(name);
        QVERIFY(s);
        QTEST(s->getStartBit(), "startBit");
        QTEST(s->getNumberOfBits(), "bits");
        QVERIFY(s->isByteOrderLittleEndian());
        QTEST(s->isValueSigned(), "isSigned");
        QTEST(s->getUnit(), "unit");
        QTEST(s->isUnitNotSpecified(), "unitNotSpecified");
        QTEST(s->getDecimalCount(), "decimals");
        QTEST(s->getMinimum(), "minimum");
        QTEST(s->getMaximum(), "maximum");
        QTEST(s->getFactor(), "factor");
        QCOMPARE(s->getOffset(), 0.0);
        QTEST(s->getValueMask(), "mask");
    }

    // Each type's width, sign, raw kind, decimals and default range; the
    // float types span their type's full range.
    void types_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<int>("floatBits"); // 0: integer
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("int8") << "int8" << 8u << true << 0 << 0 << -127.0 << 127.0;
        QTest::newRow("uint8") << "uint8" << 8u << false << 0 << 0 << 0.0 << 255.0;
        QTest::newRow("int16") << "int16" << 16u << true << 0 << 0 << -32767.0 << 32767.0;
        QTest::newRow("uint16") << "uint16" << 16u << false << 0 << 0 << 0.0 << 65535.0;
        QTest::newRow("int32") << "int32" << 32u << true << 0 << 0 << -2147483647.0 << 2147483647.0;
        QTest::newRow("uint32") << "uint32" << 32u << false << 0 << 0 << 0.0 << 4294967295.0;
        QTest::newRow("int64") << "int64" << 64u << true << 0 << 0 << -9223372036854775807.0
                               << 9223372036854775807.0;
        QTest::newRow("uint64") << "uint64" << 64u << false << 0 << 0 << 0.0 << 18446744073709551615.0;
        QTest::newRow("float32") << "float32" << 32u << false << 32 << -1 << -double(FLT_MAX) << double(FLT_MAX);
        QTest::newRow("float64") << "float64" << 64u << false << 64 << -1 << -DBL_MAX << DBL_MAX;
    }
    void types()
    {
        QFETCH(QString, type);
        QFETCH(int, floatBits);
        const KyParsedMQTT parsed = kyParseMQTT("topic: t : binary\nv : " + type.toUtf8() + "\n");
        QCOMPARE(parsed.errors(), QStringList());
        KyDBCSignal* s = parsed.signal(QStringLiteral("t"), QStringLiteral("v"));
        QVERIFY(s);
        QTEST(s->getNumberOfBits(), "bits");
        QTEST(s->isValueSigned(), "isSigned");
        QCOMPARE(s->isSinglePrecision(), floatBits == 32);
        QCOMPARE(s->isDoublePrecision(), floatBits == 64);
        QTEST(s->getDecimalCount(), "decimals");
        QTEST(s->getMinimum(), "minimum");
        QTEST(s->getMaximum(), "maximum");
    }

    // Topic lines: the message's name, id (checked against Python's
    // hashlib) and content kind, or no message and the error.
    void topics_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("topic"); // empty: no message
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("abc") << QByteArray("topic: abc : binary") << "abc" << 0x0F1678BAu << 0 << QString();
        QTest::newRow("utf-8, quoted") << QByteArray("topic: \"sensor/temp\xc2\xb0" "C\" : text-json")
                                       << QString::fromUtf8("sensor/temp\xc2\xb0" "C") << 0x051c1195u << 1
                                       << QString();
        QTest::newRow("wildcard and space hashed as given")
            << QByteArray("topic: \"a b/#\" : text-value-list") << "a b/#" << 0x05bd2f6du << 2 << QString();
        QTest::newRow("case counts") << QByteArray("topic: Plant/Boiler1 : text-value-pair") << "Plant/Boiler1"
                                     << 0x06ab1960u << 3 << QString();
        QTest::newRow("single quotes") << QByteArray("topic: 'abc' : 'binary' trailing words") << "abc"
                                       << 0x0F1678BAu << 0 << QString();
        QTest::newRow("dash needs quotes") << QByteArray("topic: plant-a : binary") << QString() << 0u << 0
                                           << "expected ':'";
        QTest::newRow("unknown kind") << QByteArray("topic: abc : xml") << QString() << 0u << 0
                                      << "'xml' invlalid topic content type";
        QTest::newRow("open quote") << QByteArray("topic: \"abc : binary") << QString() << 0u << 0
                                    << "Did not find a matcing '\"'";
        QTest::newRow("no kind") << QByteArray("topic: abc :") << QString() << 0u << 0
                                 << "expected a string identifier";
    }
    void topics()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, topic);
        QFETCH(QString, error);
        const KyParsedMQTT parsed = kyParseMQTT("header: x\n" + line + "\nv : uint8\n");
        if (topic.isEmpty()) {
            QCOMPARE(parsed.messageCount(), 0);
            const QStringList errors = parsed.errors();
            QVERIFY2(!errors.isEmpty() && errors.first().startsWith("(MQTT DBC parser) Parse error at line: 2 '")
                         && errors.first().endsWith(error),
                     qPrintable(errors.join('\n')));
            return;
        }
        QCOMPARE(parsed.errors(), QStringList());
        QCOMPARE(parsed.messageCount(), 1);
        KyDBCMessage* message = parsed.topic(topic);
        QVERIFY(message);
        QTEST(message->getMessageId(), "id");
        QTEST(contentKind(message), "kind");
        QCOMPARE(parsed.layout(topic), QStringList{"v@0"});
    }

    // Signal lines inside a block: what is added, where, and which error
    // (line number and text) a faulty line gives; the lines after a block
    // that ended are no signals.
    void signalLines_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<int>("errorLine"); // 0: no error
        QTest::addColumn<QString>("error");
        const QByteArray a = "a : uint8\n";
        const QByteArray c = "c : uint16\n";
        QTest::newRow("running start bit") << a + "b : int32\n" + c << QStringList{"a@0", "b@8", "c@40"} << 0
                                           << QString();
        QTest::newRow("@ moves one signal, the run goes on")
            << "a : uint8 @ 40\n" + c << QStringList{"a@40", "c@8"} << 0 << QString();
        QTest::newRow("comment line ends the block")
            << a + "# not a signal\n" + c << QStringList{"a@0"} << 3 << "expected ':'";
        QTest::newRow("unknown type skips the line only")
            << a + "b : int12\n" + c << QStringList{"a@0", "c@8"} << 3 << "'int12' invalid singal type";
        QTest::newRow("missing colon") << a + "b uint8\n" + c << QStringList{"a@0"} << 3 << "expected ':'";
        QTest::newRow("missing type") << a + "b :\n" + c << QStringList{"a@0"} << 3
                                      << "expected a string identifier";
        QTest::newRow("name only") << a + "b\n" + c << QStringList{"a@0"} << 3 << "missing ':' token";
        QTest::newRow(". without number") << a + "b : uint8 .\n" + c << QStringList{"a@0"} << 3
                                          << "expected an integer number";
        QTest::newRow(". not a number") << a + "b : uint8 . x\n" + c << QStringList{"a@0"} << 3
                                        << "'x' not a integer number";
        QTest::newRow("( bad minimum") << a + "b : uint8 ( x , 2 )\n" + c << QStringList{"a@0"} << 3
                                       << "not a floating point number";
        QTest::newRow("( no comma") << a + "b : uint8 ( 1 2 )\n" + c << QStringList{"a@0"} << 3 << "expected ','";
        QTest::newRow("( unclosed") << a + "b : uint8 ( 1 , 2\n" + c << QStringList{"a@0"} << 3
                                    << "missing ')' token";
        QTest::newRow("* without number") << a + "b : uint8 *\n" + c << QStringList{"a@0"} << 3
                                          << "expected a floating point number";
        QTest::newRow("# not a number") << a + "b : uint8 # x\n" + c << QStringList{"a@0"} << 3
                                        << "'x' not a integer number";
        QTest::newRow("@ negative") << a + "b : uint8 @ -1\n" + c << QStringList{"a@0"} << 3
                                    << "'-' not a integer number";
        QTest::newRow("- without unit keeps the line")
            << a + "b : uint8 -\n" + c << QStringList{"a@0", "b@8", "c@16"} << 3 << "expected a string identifier";
    }
    void signalLines()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, errorLine);
        QFETCH(QString, error);
        const KyParsedMQTT parsed = kyParseMQTT("topic: t : binary\n" + lines + "\ntopic: u : binary\nz : uint8\n");
        QTEST(parsed.layout(QStringLiteral("t")), "layout");
        // The next block is read whatever happened in this one.
        QCOMPARE(parsed.layout(QStringLiteral("u")), QStringList{"z@0"});
        const QStringList errors = parsed.errors();
        if (errorLine == 0) {
            QCOMPARE(errors, QStringList());
            return;
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("(MQTT DBC parser) Parse error at line: %1 '").arg(errorLine))
                     && errors.first().endsWith(error),
                 qPrintable(errors.first()));
    }

    // Option values the six-line file does not show.
    void optionValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("unitNotSpecified");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<quint64>("mask");
        QTest::newRow("factor before range leaves the range unread")
            << QByteArray("v : uint8 * 2 ( 0 , 1 )") << "8b" << true << 2.0 << 255.0 << quint64(0xFF);
        QTest::newRow("missing unit is empty, not unspecified")
            << QByteArray("v : uint8 -") << "" << false << 1.0 << 255.0 << quint64(0xFF);
        QTest::newRow("quoted unit with spaces") << QByteArray("v : uint16 - \"m / s\" ( 0 , 1e3 ) * 2.5e-1")
                                                 << "m / s" << false << 0.25 << 1000.0 << quint64(0xFFFF);
        QTest::newRow("# 64 is all bits") << QByteArray("v : uint8 # 64") << "8b" << true << 1.0 << 255.0
                                          << ~quint64(0);
        QTest::newRow("# 0 is all bits") << QByteArray("v : uint8 # 0") << "8b" << true << 1.0 << 255.0
                                         << ~quint64(0);
        QTest::newRow("# 67 is three bits") << QByteArray("v : uint8 # 67") << "8b" << true << 1.0 << 255.0
                                            << quint64(7);
    }
    void optionValues()
    {
        QFETCH(QByteArray, line);
        const KyParsedMQTT parsed = kyParseMQTT("topic: t : binary\n" + line + "\n");
        KyDBCSignal* s = parsed.signal(QStringLiteral("t"), QStringLiteral("v"));
        QVERIFY(s);
        QTEST(s->getUnit(), "unit");
        QTEST(s->isUnitNotSpecified(), "unitNotSpecified");
        QTEST(s->getFactor(), "factor");
        QTEST(s->getMaximum(), "maximum");
        QTEST(s->getValueMask(), "mask");
    }

    // A topic given twice keeps its first block; lines outside blocks,
    // however they look, are passed over.
    void duplicateTopicAndStrayLines()
    {
        const KyParsedMQTT parsed = kyParseMQTT("stray : uint8\n"
                                                "topic: t : binary\na : uint8\n\n"
                                                "b : uint8\n"
                                                "topic: t : text-json\nc : uint8\n");
        QCOMPARE(parsed.messageCount(), 1);
        QCOMPARE(parsed.layout(QStringLiteral("t")), QStringList{"a@0"});
        QCOMPARE(contentKind(parsed.topic(QStringLiteral("t"))), 0);
        QCOMPARE(parsed.errors(), QStringList());
    }

    // A file through the database kind: chosen by its suffix in any case,
    // read in the encoding its byte-order mark gives, with the MQTT
    // translator installed.
    void fileThroughFactory_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("codec");
        QTest::newRow("utf-8 with mark") << "a.mqtt" << QByteArray("UTF-8");
        QTest::newRow("utf-16le, upper-case suffix") << "b.MQTT" << QByteArray("UTF-16LE");
        QTest::newRow("utf-16be") << "c.Mqtt" << QByteArray("UTF-16BE");
    }
    void fileThroughFactory()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, codec);
        QCOMPARE(KyDBCComponentFactory::instance()->getDBCTypeList().value(QStringLiteral("mqtt-dbc")),
                 QStringLiteral("MQTT Signal Database"));
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString text = QString::fromUtf8("topic: \"sensor/temp\xc2\xb0" "C\" : binary\nv : int16 - \xc2\xb0" "C\n");
        // The mark written as a character: the codec adds none of its own.
        const std::unique_ptr<QTextEncoder> encoder(
            QTextCodec::codecForName(codec)->makeEncoder(QTextCodec::IgnoreHeader));
        file.write(encoder->fromUnicode(QChar(0xFEFF) + text));
        file.close();
        KyReference<KyDBCComponent> component(
            KyDBCComponentFactory::instance()->createFromFile(nullptr, path, QString()));
        auto* mqtt = qobject_cast<KyMQTTDBCComponent*>(component.data());
        QVERIFY(mqtt);
        QCOMPARE(mqtt->getTypeId(), QStringLiteral("mqtt-dbc"));
        KyCANDBC* dbc = mqtt->getCANDBC();
        QVERIFY(dynamic_cast<KyMQTTIdTranslator*>(dbc->getTranslator()));
        KyDBCMessage* message = dbc->lookupMessage(0x051c1195u);
        QVERIFY(message);
        QCOMPARE(message->getName(), QString::fromUtf8("sensor/temp\xc2\xb0" "C"));
        QCOMPARE(message->getSignalByName(QStringLiteral("v"))->getUnit(), QString::fromUtf8("\xc2\xb0" "C"));

        QCOMPARE(KyDBCComponentFactory::instance()->createFromFile(nullptr, dir.filePath("a.mqtt.txt"), QString()),
                 nullptr);
    }

    // A file that cannot be opened leaves the database as it was; the
    // fallback path is read when the path cannot be.
    void unreadableFile()
    {
        QTemporaryDir dir;
        KyParsedMQTT parsed = kyParseMQTT(kSixLines);
        KyReference<KyMQTTDBCParser> parser(new KyMQTTDBCParser(parsed.component.data()));
        QStringList log;
        connect(parser.data(), &KyDBCParser::newLogMessage, [&log](QString m) { log << m; });
        const QString missing = dir.filePath("missing.mqtt");
        parser->load(missing, dir.filePath("also-missing.mqtt"));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(QStringLiteral("(MQTT DBC parser) failed to open %1 error: ").arg(missing)),
                 qPrintable(log.first()));
        QVERIFY(!parser->loadedCleanly());
        QCOMPARE(parsed.layout(QStringLiteral("plant/boiler1")), (QStringList{"flags@40", "state@16", "temp@0"}));

        QFile fallback(dir.filePath("fallback.mqtt"));
        QVERIFY(fallback.open(QIODevice::WriteOnly));
        fallback.write("topic: abc : binary\nv : uint8\n");
        fallback.close();
        KyReference<KyMQTTDBCComponent> component(new KyMQTTDBCComponent(nullptr));
        KyReference<KyMQTTDBCParser> second(new KyMQTTDBCParser(component.data()));
        second->load(missing, fallback.fileName());
        QVERIFY(second->loadedCleanly());
        QVERIFY(component->getCANDBC()->lookupMessage(0x0F1678BAu));
    }
};

QTEST_MAIN(TestKyMQTTDBCParser)
#include "tst_kymqttdbcparser.moc"
