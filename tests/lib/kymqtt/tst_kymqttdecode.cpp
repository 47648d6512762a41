// Decoding MQTT records with ".mqtt" databases: the id translator's byte
// rule and the lookup of a record's topic in one or several databases.
#include "kymqttdata.h"
#include "kymqttdbctesthelpers.h"
#include "kymqttidtranslator.h"

#include <QtTest/QtTest>

namespace {

KyReference<KyMQTTData> record(const QByteArray& topic, const QByteArray& payload, qint64 time = 1000)
{
    KyMQTTData::Message message;
    message.topic = topic;
    message.payload = payload;
    return KyReference<KyMQTTData>(new KyMQTTData(KyMQTTData::topicToId(topic), message, time));
}

// The values a database decodes from a record, as "signal=value" texts;
// empty when no message of the database matches.
QStringList decode(KyCANDBC* dbc, KyMQTTData* data)
{
    QStringList out;
    const KyReference<KyDBCMessage> message = dbc->getMessage(data);
    if (!message)
        return out;
    KyDBCSignalValueList values = message->createValueList();
    message->parse(values, data);
    for (int i = 0; i < values.size(); ++i)
        out << message->getSignal(i)->getName() + QLatin1Char('=') + values.at(i)->getFormatedValueNoUnit();
    return out;
}

} // namespace

class TestKyMQTTDecode : public QObject
{
    Q_OBJECT

private slots:
    // The byte rule: whole bytes from start bit / 8, little-endian, masked;
    // nothing assembled from a payload too short.
    void payloadTable_data()
    {
        QTest::addColumn<QByteArray>("payloadHex");
        QTest::addColumn<QByteArray>("signalLine");
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<double>("value");
        QTest::newRow("uint16") << QByteArray("3412") << QByteArray("v : uint16") << quint64(0x1234) << 4660.0;
        QTest::newRow("int16 sign") << QByteArray("ffff") << QByteArray("v : int16") << quint64(0xFFFF) << -1.0;
        QTest::newRow("float32") << QByteArray("0000803f") << QByteArray("v : float32") << quint64(0x3F800000)
                                 << 1.0;
        QTest::newRow("byte 3 missing") << QByteArray("010203") << QByteArray("v : uint16 @ 16") << quint64(0)
                                        << 0.0;
        QTest::newRow("start bit 12 reads byte 1") << QByteArray("abcd") << QByteArray("v : uint8 @ 12")
                                                   << quint64(0xCD) << 205.0;
        QTest::newRow("3-bit mask") << QByteArray("ff") << QByteArray("v : uint8 # 3") << quint64(7) << 7.0;
        QTest::newRow("float64 at byte 1") << QByteArray("00000000000000f0bf") << QByteArray("v : float64 @ 8")
                                           << quint64(0xBFF0000000000000ULL) << -1.0;
        QTest::newRow("int64") << QByteArray("feffffffffffffff") << QByteArray("v : int64")
                               << quint64(0xFFFFFFFFFFFFFFFEULL) << -2.0;
        QTest::newRow("uint32 scaled") << QByteArray("39300000") << QByteArray("v : uint32 . 2 * 0.01")
                                       << quint64(12345) << 123.45;
        QTest::newRow("empty payload") << QByteArray() << QByteArray("v : uint8") << quint64(0) << 0.0;
    }
    void payloadTable()
    {
        QFETCH(QByteArray, payloadHex);
        QFETCH(QByteArray, signalLine);
        QFETCH(double, value);
        const KyParsedMQTT parsed = kyParseMQTT("topic: t : binary\n" + signalLine + "\n");
        KyDBCSignal* signal = parsed.signal(QStringLiteral("t"), QStringLiteral("v"));
        QVERIFY(signal);
        const QByteArray payload = QByteArray::fromHex(payloadHex);
        QTEST(parsed.dbc()->calculateRawValue(payload, signal), "raw");

        // The same through a record, as the decoders take it.
        const KyReference<KyMQTTData> data = record("t", payload);
        const KyReference<KyDBCMessage> message = parsed.dbc()->getMessage(data.data());
        QVERIFY(message);
        KyDBCSignalValueList values = message->createValueList();
        message->parse(values, data.data());
        QCOMPARE(values.at(0)->getLastUpdateTimeInUs(), qint64(1000));
        QCOMPARE(values.at(0)->getValue(), value);
    }

    // A record finds the message of exactly its topic text; with two
    // databases on one source each decodes its own topics only.
    void lookup()
    {
        const KyParsedMQTT a = kyParseMQTT("topic: plant/boiler1 : binary\ntemp : int16 . 1 * 0.1\n\n"
                                           "topic: \"plant/+\" : binary\nw : uint8\n");
        const KyParsedMQTT b = kyParseMQTT("topic: plant/boiler2 : text-json\nlevel : uint8\n");
        const QByteArray payload = QByteArray::fromHex("fb00");
        for (KyCANDBC* dbc : {a.dbc(), b.dbc()})
            QVERIFY(dynamic_cast<KyMQTTIdTranslator*>(dbc->getTranslator()));

        QCOMPARE(decode(a.dbc(), record("plant/boiler1", payload).data()), QStringList{"temp=25.1"});
        QCOMPARE(decode(b.dbc(), record("plant/boiler1", payload).data()), QStringList());
        QCOMPARE(decode(a.dbc(), record("plant/boiler2", payload).data()), QStringList());
        QCOMPARE(decode(b.dbc(), record("plant/boiler2", payload).data()), QStringList{"level=251"});
        // Case and wildcards count as written: no pattern matching.
        QCOMPARE(decode(a.dbc(), record("Plant/boiler1", payload).data()), QStringList());
        QCOMPARE(decode(a.dbc(), record("plant/x", payload).data()), QStringList());
        QCOMPARE(decode(a.dbc(), record("plant/+", payload).data()), QStringList{"w=251"});
    }
};

QTEST_MAIN(TestKyMQTTDecode)
#include "tst_kymqttdecode.moc"
