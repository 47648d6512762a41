// The MQTT message record: topic ids (against Python's hashlib), trace
// texts and the payload dump, its two log records (save/read on in-memory
// streams, damaged side records) and its QML view.
#include <QtTest/QtTest>

#include "kymqttdata.h"
#include "kymqttqdata.h"
#include "kyreference.h"
#include "kytestlogstreams.h"
#include "kytestslavesource.h"
#include "kytimerbase.h"

#include <QtCore/QProcess>
#include <QtScript/QScriptValue>

#include <memory>

namespace {

// A source whose presentation time starts where the test says.
class OffsetSource : public KyTestSlaveSource
{
public:
    OffsetSource() : KyTestSlaveSource(nullptr, QStringLiteral("mqtt")) {}
    qint64 getPresentationTimeOffsetInUs() const override { return offset; }
    qint64 offset = 0;
};

KyReference<KyMQTTData> record(const QByteArray& topic, const QByteArray& payload, qint64 time = 1000, int qos = 1,
                               bool retained = false, bool duplicate = false)
{
    KyMQTTData::Message m;
    m.topic = topic;
    m.payload = payload;
    m.qos = qos;
    m.retained = retained;
    m.duplicate = duplicate;
    return KyReference<KyMQTTData>(new KyMQTTData(KyMQTTData::topicToId(topic), m, time));
}

QStringList linesOf(KySAEData* data)
{
    int header = -1;
    const int n = data->getNumberOfLinesToRender(header);
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << data->getDataFormat(i);
    return lines;
}

QByteArray counting(int count)
{
    QByteArray b(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        b[i] = char('A' + i % 26);
    return b;
}

// Overwrites a big-endian field of a buffer in place.
template <typename T>
void patch(QBuffer& buffer, qint64 offset, T value)
{
    uchar raw[sizeof(T)];
    qToBigEndian<T>(value, raw);
    buffer.buffer().replace(int(offset), int(sizeof(T)), reinterpret_cast<const char*>(raw), int(sizeof(T)));
}

} // namespace

class TestKyMQTTData : public QObject
{
    Q_OBJECT

private slots:
    void topicIdsMatchPythonHashlib()
    {
        QCOMPARE(KyMQTTData::topicToId(QByteArray("abc")), quint32(0x0F1678BA));
        const QStringList topics = {QStringLiteral("abc"),
                                    QStringLiteral("ABC"),
                                    QStringLiteral("sensors/+/temp"),
                                    QStringLiteral("bench/#"),
                                    QStringLiteral(" spaced topic "),
                                    QStringLiteral("fahrzeug/größe/€"),
                                    QStringLiteral("日本/温度"),
                                    QString()};
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, hashlib\n"
                                     "for line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
                                     "    d = hashlib.sha256(line).digest()\n"
                                     "    print(int.from_bytes(d[0:4], 'little') & 0x0FFFFFFF)\n")});
        QVERIFY(python.waitForStarted());
        for (const QString& t : topics)
            python.write(t.toUtf8() + '\n');
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished());
        const QList<QByteArray> ids = python.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(ids.size(), topics.size());
        for (int i = 0; i < topics.size(); ++i) {
            QCOMPARE(KyMQTTData::topicToId(topics[i]), ids[i].toUInt());
            QVERIFY(KyMQTTData::topicToId(topics[i]) < 0x10000000u);
        }
        QVERIFY(KyMQTTData::topicToId(QStringLiteral("abc")) != KyMQTTData::topicToId(QStringLiteral("ABC")));
        // A reused hash object gives the same ids as a fresh one.
        QCryptographicHash sha(QCryptographicHash::Sha256);
        KyMQTTData::topicToId(sha, QByteArray("first"));
        QCOMPARE(KyMQTTData::topicToId(sha, QByteArray("abc")), quint32(0x0F1678BA));
    }

    void dataLines_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<QString>("lastLine");
        const QString full = QStringLiteral("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP");
        QTest::newRow("empty") << QByteArray() << 1 << QStringLiteral("a/b QOS 1 DUP 0 RETAIN 0");
        QTest::newRow("16 bytes") << counting(16) << 2 << full;
        QTest::newRow("17 bytes") << counting(17) << 3
                                  << QStringLiteral("51").leftJustified(47) + QStringLiteral(" Q");
        QTest::newRow("161 bytes") << counting(161) << 12
                                   << QStringLiteral("45").leftJustified(47) + QStringLiteral(" E");
        QTest::newRow("175 bytes") << counting(175) << 12
                                   << QStringLiteral("45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53")
                                              .leftJustified(47)
                                          + QStringLiteral(" EFGHIJKLMNOPQRS");
        QTest::newRow("176 bytes") << counting(176) << 12 << QStringLiteral("...");
        QTest::newRow("1000 bytes") << counting(1000) << 12 << QStringLiteral("...");
        QTest::newRow("controls") << QByteArray("\x00\x1f \x7f~\xe9", 6) << 2
                                  << QStringLiteral("00 1f 20 7f 7e e9").leftJustified(47)
                                         + QStringLiteral(" .. .~") + QChar(0xe9);
    }
    void dataLines()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, lineCount);
        QFETCH(QString, lastLine);
        auto r = record("a/b", payload);
        int header = -1;
        QCOMPARE(r->getNumberOfLinesToRender(header), lineCount);
        QCOMPARE(header, 1);
        const QStringList lines = linesOf(r.data());
        QCOMPARE(lines.first(), QStringLiteral("a/b QOS 1 DUP 0 RETAIN 0"));
        QCOMPARE(lines.last(), lastLine);
        int longest = 0;
        for (int i = 1; i < lines.size(); ++i) {
            if (lines[i] != QStringLiteral("..."))
                QCOMPARE(lines[i].size(), 48 + qMin(16, payload.size() - 16 * (i - 1)));
            longest = qMax(longest, lines[i].size());
        }
        QCOMPARE(r->getDataFormatMaxLength(), qMax(longest, lines.first().size()) + 2);
        QCOMPARE(r->getDLCFormat(), QString::asprintf("%4d", payload.size()));
    }

    void headerAndColumnTexts()
    {
        auto r = record(QString::fromUtf8("größe/€").toUtf8(), QByteArray(), 3000000, 2, true, true);
        QCOMPARE(r->getDataFormat(0), QString::fromUtf8("größe/€ QOS 2 DUP 1 RETAIN 1"));
        QCOMPARE(r->getDataFormatMaxLength(), r->getDataFormat(0).size() + 2);
        QCOMPARE(r->getDLCFormat(), QStringLiteral("   0"));
        QCOMPARE(r->getFlagsFormat(), QStringLiteral("   ----"));
        QCOMPARE(r->getFlags(), 0u);
        QCOMPARE(r->getIDFormat(), QString::asprintf("%8d", int(r->getId())));
        QCOMPARE(r->getTopic(), QString::fromUtf8("größe/€"));

        // Device and application time are cached apart, whichever comes first.
        OffsetSource source;
        source.offset = 1000000;
        auto a = record("t", "x", 3000000);
        QCOMPARE(a->getTimeFormat(), KyTimerBase::formatTime(3000000));
        QCOMPARE(a->getApplicationTimeFormat(&source), KyTimerBase::formatTime(2000000));
        auto b = record("t", "x", 3000000);
        QCOMPARE(b->getApplicationTimeFormat(&source), KyTimerBase::formatTime(2000000));
        QCOMPARE(b->getTimeFormat(), KyTimerBase::formatTime(3000000));
    }

    void equalsAndClone()
    {
        auto r = record("a", "payload", 10, 1, true, false);
        r->setOverrunFlag(true);
        KyReference<KySAEData> c(r->clone());
        QVERIFY(r->equals(c.data()));
        QVERIFY(!static_cast<KyMQTTData*>(c.data())->getOverrunFlag());
        QCOMPARE(c->getId(), r->getId());
        QVERIFY(!r->equals(record("b", "payload", 10, 1, true, false).data()));
        QVERIFY(!r->equals(record("a", "payloaX", 10, 1, true, false).data()));
        QVERIFY(!r->equals(record("a", "payload", 11, 1, true, false).data()));
        QVERIFY(!r->equals(record("a", "payload", 10, 2, true, false).data()));
        QVERIFY(!r->equals(record("a", "payload", 10, 1, false, false).data()));
        QVERIFY(!r->equals(record("a", "payload", 10, 1, true, true).data()));
        QVERIFY(!r->equals(nullptr));
        c->setSAEData("new");
        QCOMPARE(c->toByteArray(), QByteArray("new"));
        QCOMPARE(c->getDLCFormat(), QStringLiteral("   3"));
    }

    void saveAndRead_data()
    {
        QTest::addColumn<qint64>("baseTime");
        QTest::newRow("base 0") << qint64(0);
        QTest::newRow("base 5 s") << qint64(5000000);
    }
    void saveAndRead()
    {
        QFETCH(qint64, baseTime);
        KyTestLogStreams s;
        // The side stream starts behind a header, as in a real side file.
        s.data << qint64(0x1234) << QStringLiteral("header");
        const QList<KyReference<KyMQTTData>> saved = {
            record("plant/a", QByteArray("\x00\x01\xff", 3), 6000000, 0, true, false),
            record(QString::fromUtf8("größe").toUtf8(), QByteArray(), 6000100, 2, false, true),
            record("plant/b", counting(300), 7000000, 1)};
        saved[1]->setOverrunFlag(true);
        for (const auto& r : saved)
            r->save(s.index, s.data, baseTime);
        QCOMPARE(s.indexBuffer.size(), qint64(3 * KyMQTTData::getEntitySizeInBytes()));
        s.rewind();
        for (const auto& r : saved) {
            KyReference<KyMQTTData> back(KyMQTTData::read(s.index, s.data));
            QVERIFY(back);
            QCOMPARE(back->getTimeStampInUs(), r->getTimeStampInUs() - baseTime);
            QCOMPARE(back->getId(), r->getId());
            QCOMPARE(back->getOverrunFlag(), r->getOverrunFlag());
            back->setTimeStampInUs(r->getTimeStampInUs());
            QVERIFY(back->equals(r.data()));
        }
        QVERIFY(!KyMQTTData::read(s.index, s.data));
    }

    // A damaged side record gives no record and one warning; the main record
    // is consumed, so the next record still reads.
    void damagedSideRecord_data()
    {
        QTest::addColumn<int>("mainOffset");   // field of the first main record to change, -1 none
        QTest::addColumn<qint64>("mainValue"); // written as qint32 at 20, qint64 at 30
        QTest::addColumn<int>("sideOffset");   // field of the first side record to change, -1 none
        QTest::addColumn<qint64>("sideValue");
        QTest::addColumn<QString>("warning");
        const QString length = QStringLiteral("MQTT-source: data length don't math, log file probably corrupt ");
        const QString position = QStringLiteral("MQTT-source: packet stream pos, log file probably corrupt ");
        QTest::newRow("side length differs") << -1 << qint64(0) << 0 << qint64(4) << length + "4 5";
        QTest::newRow("side position differs") << -1 << qint64(0) << 4 << qint64(7) << position + "7 0";
        QTest::newRow("main position past the side file")
            << 30 << qint64(1000000) << -1 << qint64(0) << length + "0 5";
        QTest::newRow("negative length") << 20 << qint64(-5) << 0 << qint64(-5) << length + "-5 -5";
        QTest::newRow("length beyond the side file")
            << 20 << qint64(0x7fffff00) << 0 << qint64(0x7fffff00) << length + "48 2147483392";
    }
    void damagedSideRecord()
    {
        QFETCH(int, mainOffset);
        QFETCH(qint64, mainValue);
        QFETCH(int, sideOffset);
        QFETCH(qint64, sideValue);
        QFETCH(QString, warning);
        KyTestLogStreams s;
        record("t/1", "hello")->save(s.index, s.data, 0);
        auto second = record("t/2", "world", 2000);
        second->save(s.index, s.data, 0);
        if (mainOffset == 20)
            patch<qint32>(s.indexBuffer, 20, qint32(mainValue));
        else if (mainOffset == 30)
            patch<qint64>(s.indexBuffer, 30, mainValue);
        if (sideOffset == 0)
            patch<qint32>(s.dataBuffer, 0, qint32(sideValue));
        else if (sideOffset == 4)
            patch<qint64>(s.dataBuffer, 4, sideValue);
        s.rewind();
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!KyMQTTData::read(s.index, s.data));
        KyReference<KyMQTTData> next(KyMQTTData::read(s.index, s.data));
        QVERIFY(next);
        QVERIFY(next->equals(second.data()));
    }

    void qmlView()
    {
        // A NUL is a character of the text like any other.
        auto r = record("plant/a", QByteArray("h\xc3\xa9\0!", 5), 42, 2);
        std::unique_ptr<QObject> q(r->createQData());
        QCOMPARE(q->property("time").toLongLong(), 42LL);
        QCOMPARE(q->property("data").toList(), (QVariantList{104, 0xc3, 0xa9, 0, 33}));
        QCOMPARE(quint32(q->property("id").toULongLong()), KyMQTTData::topicToId(QByteArray("plant/a")));
        QCOMPARE(q->property("flags").toUInt(), 0u);
        QCOMPARE(q->property("topic").toString(), QStringLiteral("plant/a"));
        QCOMPARE(q->property("payloadStr").toString(), QString::fromUtf8("hé") + QChar(0) + QLatin1Char('!'));
        QCOMPARE(q->property("qos").toInt(), 2);
        QVERIFY(!r->toScriptValue(nullptr).isValid());
        QCOMPARE(r->getTypeID(), Q_UINT64_C(0xb9973b742e188839));
    }
};

QTEST_GUILESS_MAIN(TestKyMQTTData)
#include "tst_kymqttdata.moc"
