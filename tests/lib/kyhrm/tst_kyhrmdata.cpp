// The heart-rate sample: its 26-byte log frame written at two base times
// and read by Python's struct and read back, stored overflow-flag values,
// a frame cut short, equality against other kinds, the script and QML
// views. Main thread.
#include <QtTest/QtTest>

#include "kyhrmdata.h"
#include "kyhrmqdata.h"
#include "kytypeids.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>

#include <memory>

namespace {

// A sensor sample of another kind with one value.
class OtherSensorData : public KySensorData
{
public:
    OtherSensorData(qint64 time, double value) : KySensorData(time), m_value(value) {}
    quint64 getTypeID() const override { return KyTypeId::MccdaqData; }
    QByteArray toByteArray() override { return {}; }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return {}; }
    QObject* createQData() override { return nullptr; }
    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return 1; }
    Value getValue(unsigned int) const override
    {
        Value v;
        v.unitClass = UnitBeatsPerMinute;
        v.name = QStringLiteral("Heart rate");
        v.value = m_value;
        return v;
    }

protected:
    ~OtherSensorData() override = default;

private:
    double m_value;
};

} // namespace

class TestKyHRMData : public QObject
{
    Q_OBJECT

private slots:
    // Frames at base times 0 and 400000 us, as the log writer passes them,
    // read by Python's struct: the time relative to the base, a device time
    // of 0, the flag as 1 or 0, the rate as a double; read back, with the
    // base added, the same samples.
    void framesAtTwoBaseTimes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.bin"));
        const qint64 bases[] = {0, 400000};
        const float rates[] = {72.5f, 181.0f};
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream out(&file);
            out.setVersion(12);
            for (int k = 0; k < 2; ++k) {
                KyReference<KyHRMData> s(new KyHRMData(1000000 + k, rates[k]));
                if (k == 1)
                    s->setOverflowFlag();
                s->save(out, bases[k]);
            }
        }
        const QString script = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 52, len(data)
want = [(1000000, 0, 0, 72.5), (1000001 - 400000, 0, 1, 181.0)]
for k in range(2):
    got = struct.unpack('>qqhd', data[k * 26:(k + 1) * 26])
    assert got == want[k], (k, got)
print('ok')
)");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        QVERIFY(python.waitForFinished(30000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in.setVersion(12);
        for (int k = 0; k < 2; ++k) {
            KyReference<KyHRMData> s(KyHRMData::read(in));
            QVERIFY(s);
            QCOMPARE(s->getTimeStampInUs() + bases[k], qint64(1000000 + k));
            QCOMPARE(s->getBPM(), rates[k]);
            QCOMPARE(s->isOverflowFlagSet(), k == 1);
        }
        QVERIFY(!KyHRMData::read(in));
    }

    // Frames made by hand: any stored flag but 0 reads as set, the device
    // time is ignored, the double is narrowed to float.
    void storedFrames_data()
    {
        QTest::addColumn<qint16>("flag");
        QTest::addColumn<qint64>("deviceTime");
        QTest::addColumn<bool>("set");
        QTest::newRow("flag 0") << qint16(0) << qint64(0) << false;
        QTest::newRow("flag 1") << qint16(1) << qint64(0) << true;
        QTest::newRow("flag 2") << qint16(2) << qint64(0) << true;
        QTest::newRow("flag -1, device time set") << qint16(-1) << qint64(123456) << true;
        QTest::newRow("flag 0x100") << qint16(0x100) << qint64(-5) << true;
    }
    void storedFrames()
    {
        QFETCH(qint16, flag);
        QFETCH(qint64, deviceTime);
        QFETCH(bool, set);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << qint64(-7) << deviceTime << flag << 59.25;
        }
        QCOMPARE(bytes.size(), KyHRMData::getEntitySizeInBytes());
        QDataStream in(bytes);
        KyReference<KyHRMData> s(KyHRMData::read(in));
        QVERIFY(s);
        QCOMPARE(s->getTimeStampInUs(), qint64(-7));
        QCOMPARE(s->isOverflowFlagSet(), set);
        QCOMPARE(s->getBPM(), 59.25f);
        QVERIFY(in.atEnd());
        // Written again: the device time is 0, the flag 1 or 0.
        QByteArray again;
        {
            QDataStream out(&again, QIODevice::WriteOnly);
            s->save(out, 0);
        }
        QCOMPARE(again.mid(8, 8), QByteArray(8, '\0'));
        QCOMPARE(again.mid(16, 2), QByteArray::fromHex(set ? "0001" : "0000"));
    }

    void frameCutShort()
    {
        QByteArray bytes(KyHRMData::getEntitySizeInBytes() - 1, '\0');
        QDataStream in(bytes);
        QVERIFY(!KyHRMData::read(in));
    }

    // The rate alone counts, of a heart-rate sample only.
    void equality_data()
    {
        QTest::addColumn<bool>("sameKind");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same rate, other time") << true << 72.5 << true;
        QTest::newRow("other rate") << true << 73.0 << false;
        QTest::newRow("other kind, same value") << false << 72.5 << false;
    }
    void equality()
    {
        QFETCH(bool, sameKind);
        QFETCH(double, value);
        QFETCH(bool, equal);
        KyReference<KyHRMData> a(new KyHRMData(5, 72.5f));
        KyReference<KyData> b(sameKind ? static_cast<KyData*>(new KyHRMData(9, float(value)))
                                       : new OtherSensorData(5, value));
        QCOMPARE(a->equals(b.data()), equal);
        QVERIFY(!a->equals(nullptr));
    }

    void views()
    {
        KyReference<KyHRMData> s(new KyHRMData(123456789012LL, 88.5f));
        QScriptEngine engine;
        const QScriptValue array = s->toScriptValue(&engine);
        QCOMPARE(array.property(QStringLiteral("length")).toInt32(), 3);
        QCOMPARE(array.property(0).toNumber(), 123456789012.0);
        QCOMPARE(array.property(1).toInt32(), 3);
        QCOMPARE(array.property(2).toNumber(), 88.5);
        std::unique_ptr<QObject> q(s->createQData());
        QCOMPARE(q->property("time").toLongLong(), 123456789012LL);
        QCOMPARE(q->property("data").toList(), QVariantList());
        QCOMPARE(q->property("bpm").toDouble(), 88.5);
        const KySensorData::Value v = s->getValue(7);
        QCOMPARE(v.name, QStringLiteral("Heart rate"));
        QCOMPARE(KySensorData::getUnitClass(v.unitClass), QStringLiteral("BPM"));
        QCOMPARE(v.value, 88.5);
        QCOMPARE(s->getTypeID(), quint64(0x842e977eb4a5f289ULL));
        QVERIFY(KySensorData::isSensorData(s.data()));
        // A copy is a sample of its own with the same fields.
        s->setOverflowFlag();
        KyReference<KyHRMData> copy(new KyHRMData(*s));
        QCOMPARE(copy->getTimeStampInUs(), s->getTimeStampInUs());
        QCOMPARE(copy->getBPM(), 88.5f);
        QVERIFY(copy->isOverflowFlagSet());
    }
};

QTEST_MAIN(TestKyHRMData)
#include "tst_kyhrmdata.moc"
