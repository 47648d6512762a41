/*
 * Checks what record kinds have in common: the list view of their bytes, the equality and views of
 * signal values, the sorting into families by type id, and the text made from sensor values. Small
 * stub classes stand in for real records, so that a test can choose the type id, payload or sensor
 * values directly. Most checks build a record, hold it in a KyReference and call one method; those
 * with many cases take their rows from the matching _data function.
 */
#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kydatarowrenderer.h"
#include "kyreference.h"
#include "kysaedata.h"
#include "kysensordata.h"
#include "kysignaldata.h"
#include "kysignaldatarowrenderer.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>

#include <cmath>
#include <limits>

namespace {
// A record of any kind, told only by its type id.
class TypedRecord : public KyData
{
public:
    explicit TypedRecord(quint64 id, QByteArray payload = QByteArray())
        : KyData(0), m_id(id), m_payload(payload) {}
    // The id is whatever the test passes in, so a record can claim a family without deriving from
    // that family's class.
    quint64 getTypeID() const override { return m_id; }
    QByteArray toByteArray() override { return m_payload; }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }

private:
    quint64 m_id;
    QByteArray m_payload;
};

// A signal subclass of another library (XCP measurement).
class XcpLike : public KySignalData
{
public:
    XcpLike(double v, qint64 t) : KySignalData(v, t, 0) {}
    // Only the id differs; value, time and equals() are inherited from KySignalData.
    quint64 getTypeID() const override { return KyTypeId::XCPData; }
};

class Sensor : public KySensorData
{
public:
    Sensor(qint64 t, QList<Value> values) : KySensorData(t), m_values(values) {}
    quint64 getTypeID() const override { return KyTypeId::HRMData; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }
    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return uint(m_values.size()); }
    // The index must be below getNumberOfValues(), as QList::at() does no recovery for an index
    // out of range.
    Value getValue(unsigned int i) const override { return m_values.at(int(i)); }

private:
    QList<Value> m_values;
};

KySensorData::Value value(KySensorData::UnitClass u, const QString& name, double v)
{
    KySensorData::Value x;
    x.unitClass = u;
    x.name = name;
    x.value = v;
    return x;
}
} // namespace

class TestKyData : public QObject
{
    Q_OBJECT
private slots:
    void variantDataIsUnsignedBytes()
    {
        KyReference<TypedRecord> r(new TypedRecord(1, QByteArray("\x00\x7F\x80\xFF", 4)));
        const QList<QVariant> v = r->getVariantData();
        // 0x80 and 0xFF must become 128 and 255. Passed on as signed chars they would turn into
        // -128 and -1.
        QCOMPARE(v, (QList<QVariant>{0, 127, 128, 255}));
        QCOMPARE(v.at(3).type(), QVariant::Int);
        QVERIFY(KyReference<TypedRecord>(new TypedRecord(1))->getVariantData().isEmpty());
    }

    // Time and value must both match. The values are compared as numbers and not as bit patterns:
    // NaN differs even from itself, while 0.0 and -0.0 are equal although their sign bits differ.
    void signalEquality_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<qint64>("ta");
        QTest::addColumn<double>("b");
        QTest::addColumn<qint64>("tb");
        QTest::addColumn<bool>("equal");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("same") << 1.5 << qint64(10) << 1.5 << qint64(10) << true;
        QTest::newRow("other time") << 1.5 << qint64(10) << 1.5 << qint64(11) << false;
        QTest::newRow("other value") << 1.5 << qint64(10) << 1.25 << qint64(10) << false;
        QTest::newRow("NaN never matches") << nan << qint64(10) << nan << qint64(10) << false;
        QTest::newRow("minus zero is zero") << 0.0 << qint64(10) << -0.0 << qint64(10) << true;
    }

    void signalEquality()
    {
        QFETCH(double, a);
        QFETCH(qint64, ta);
        QFETCH(double, b);
        QFETCH(qint64, tb);
        QFETCH(bool, equal);
        KyReference<KySignalData> x(new KySignalData(a, ta, 0));
        // The flags differ on purpose, 0 against 3, so the rows that expect equality also show
        // that flags take no part in it.
        KyReference<KySignalData> y(new KySignalData(b, tb, 3));
        QCOMPARE(x->equals(y.data()), equal);
        // Checked from both sides, since equality has to be symmetric.
        QCOMPARE(y->equals(x.data()), equal);
        // An XCP measurement is a signal value too.
        KyReference<XcpLike> z(new XcpLike(b, tb));
        QCOMPARE(x->equals(z.data()), equal);
    }

    void signalNeverEqualsOtherKinds()
    {
        KyReference<KySignalData> s(new KySignalData(0.0, 0, 0));
        const uchar none[1] = {0};
        // Time, id and length are all zero, like the signal's time and value, so only the kind of
        // record can make the two unequal.
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0, none, 0, 0, 0, 0));
        QVERIFY(!s->equals(frame.data()));
        QVERIFY(!s->equals(nullptr));
        // A foreign record that claims the signal family but is no signal.
        KyReference<TypedRecord> fake(new TypedRecord(KyTypeId::SignalData));
        QVERIFY(!s->equals(fake.data()));
    }

    void signalAccessors()
    {
        KyReference<KySignalData> s(new KySignalData(2.5, 100, 0x1));
        // Adds to the flags already set: 0x1 | 0x4 = 0x5.
        s->setFlag(0x4);
        QCOMPARE(s->getFlags(), 0x5);
        QCOMPARE(s->getTypeID(), KyTypeId::SignalData);
        QVERIFY(s->toByteArray().isEmpty());
        // Replaces value and time together; the script array below then holds the time first and
        // the value second.
        s->setValue(-3.0, 200);
        QCOMPARE(s->getValue(), -3.0);
        QCOMPARE(s->getTimeStampInUs(), qint64(200));

        QScriptEngine engine;
        QScriptValue v = s->toScriptValue(&engine);
        QCOMPARE(v.property("length").toInt32(), 2);
        QCOMPARE(v.property(0).toNumber(), 200.0);
        QCOMPARE(v.property(1).toNumber(), -3.0);

        QScopedPointer<QObject> q(s->createQData());
        // The view keeps the record alive through its own reference and gives it back when
        // deleted.
        QCOMPARE(s->refCount(), 2);
        QCOMPARE(q->property("time").toLongLong(), 200LL);
        QCOMPARE(q->property("value").toDouble(), -3.0);
        QVERIFY(q->property("data").toList().isEmpty());
        q.reset();
        QCOMPARE(s->refCount(), 1);

        // Every signal value shares the library's one row renderer.
        KyReference<KySignalData> t(new KySignalData(0, 0, 0));
        QVERIFY(s->getDataRowRenderer() != nullptr);
        // Both records return the same pointer, so the renderer belongs to neither of them and a
        // caller must not delete it.
        QCOMPARE(s->getDataRowRenderer(), t->getDataRowRenderer());
        QVERIFY(dynamic_cast<KySignalDataRowRenderer*>(s->getDataRowRenderer()));
        QCOMPARE(KyDataRowRenderer::getDeviceTextMaxLength(), 9);
    }

    // Each row expects one family at most, and GPS, Ethernet and video belong to none of the
    // three. An id whose top 16 bits are B774 counts as a sensor without being a named constant
    // here.
    void families_data()
    {
        QTest::addColumn<quint64>("id");
        QTest::addColumn<bool>("sae");
        QTest::addColumn<bool>("signal");
        QTest::addColumn<bool>("sensor");
        QTest::newRow("CAN") << KyTypeId::CANFrame << true << false << false;
        QTest::newRow("CAN FD") << KyTypeId::CANFDFrame << true << false << false;
        QTest::newRow("LIN") << KyTypeId::LINFrame << true << false << false;
        QTest::newRow("raw RS-232") << KyTypeId::RawRS232Data << true << false << false;
        QTest::newRow("signal") << KyTypeId::SignalData << false << true << false;
        QTest::newRow("XCP") << KyTypeId::XCPData << false << true << false;
        QTest::newRow("GPS") << KyTypeId::GPSData << false << false << false;
        QTest::newRow("Ethernet") << KyTypeId::EthernetFrame << false << false << false;
        QTest::newRow("video") << KyTypeId::VideoFrame << false << false << false;
        QTest::newRow("heart rate") << KyTypeId::HRMData << false << false << true;
        QTest::newRow("Victron") << KyTypeId::VictronEdData << false << false << true;
        QTest::newRow("MCC DAQ") << KyTypeId::MccdaqData << false << false << true;
        QTest::newRow("phone sensor") << KyTypeId::AndroidSensorData << false << false << true;
        QTest::newRow("B774 prefix") << quint64(0xB774000000000001ULL) << false << false << true;
        QTest::newRow("near heart rate") << quint64(0x842E977EB4A5F288ULL) << false << false << false;
    }

    void families()
    {
        QFETCH(quint64, id);
        QFETCH(bool, sae);
        QFETCH(bool, signal);
        QFETCH(bool, sensor);
        KyReference<TypedRecord> r(new TypedRecord(id));
        // TypedRecord derives from none of the family classes, so these answers can come only from
        // the type id.
        QCOMPARE(KySAEData::isSAEData(r.data()), sae);
        QCOMPARE(KySignalData::isSignalData(r.data()), signal);
        QCOMPARE(KySensorData::isSensorData(r.data()), sensor);
    }

    void familiesOfNull()
    {
        // Null is a valid argument to the family checks and means "not in this family", so callers
        // need no test of their own first.
        QVERIFY(!KySAEData::isSAEData(nullptr));
        QVERIFY(!KySignalData::isSignalData(nullptr));
        QVERIFY(!KySensorData::isSensorData(nullptr));
    }

    // Unit 1, unit 23 and numbers outside the known range, such as 26 and -1, all give an empty
    // text, so an empty result does not tell an unknown unit from one without a text.
    void unitTexts_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "inv";
        QTest::newRow("1 empty") << 1 << "";
        QTest::newRow("2") << 2 << "m/s^2";
        QTest::newRow("6") << 6 << "hPA";
        // The text really is a percent sign and an s, so a unit text must not be used as a printf
        // format.
        QTest::newRow("9 literal") << 9 << "%s";
        // The literal is split because C is a hex digit: written in one piece, the escape would
        // run on and take the C into it.
        QTest::newRow("10") << 10 << QString::fromUtf8("\xC2\xB0" "C");
        QTest::newRow("11") << 11 << "BPM";
        QTest::newRow("18") << 18 << "mAh";
        QTest::newRow("22") << 22 << "min";
        QTest::newRow("23 empty") << 23 << "";
        QTest::newRow("24") << 24 << "Hz";
        QTest::newRow("25") << 25 << QString::fromUtf8("\xCE\xA9");
        QTest::newRow("26 unknown") << 26 << "";
        QTest::newRow("-1 unknown") << -1 << "";
    }

    void unitTexts()
    {
        QFETCH(int, unit);
        QFETCH(QString, text);
        QCOMPARE(KySensorData::getUnitClass(KySensorData::UnitClass(unit)), text);
    }

    void sensorValuesText()
    {
        KyReference<Sensor> hr(new Sensor(0, {value(KySensorData::UnitBeatsPerMinute, "Heart rate", 72)}));
        // Each value is written as name, colon, number, space, unit, space. The number has two
        // decimals and is padded to six places, so 72 becomes " 72.00".
        QCOMPARE(hr->getValuesFormat(), QStringLiteral("Heart rate: 72.00 BPM "));

        KyReference<Sensor> two(new Sensor(0, {value(KySensorData::UnitVolt, "U", -12.345),
                                               value(KySensorData::UnitNone, "n", 1234.5)}));
        // -12.35 fills the six places exactly, and 1234.50 simply grows to seven. An empty unit
        // leaves two spaces at the end.
        QCOMPARE(two->getValuesFormat(), QStringLiteral("U:-12.35 V n:1234.50  "));
    }

    void sensorApplicationTimeWithoutSource()
    {
        KyReference<Sensor> s(new Sensor(3723004005LL, {}));
        // Without a source nothing is subtracted, so the record's own time is shown; the last 5 us
        // are dropped.
        QCOMPARE(s->getApplicationTimeFormat(nullptr), QStringLiteral("01:02:03.004"));
        QVERIFY(s->getValuesFormat().isEmpty());
    }
};

// A core application is enough here, although a row renderer is fetched: the tests never draw with
// it.
QTEST_GUILESS_MAIN(TestKyData)
#include "tst_kydata.moc"
