// The VE.Direct record: scaled values and their CSV row, the 256-byte log
// frame at two base times read by Python's struct and read back, equality,
// the script and QML views. Main thread.
#include <QtTest/QtTest>

#include "kyvictronedcsvexporter.h"
#include "kyvictroneddata.h"
#include "kyvictronedqdata.h"
#include "kyvictronedsource.h"
#include "kyvictronedsourceprivate.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>

#include <cmath>
#include <memory>

class TestKyVictronEdData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KyVictronEdSource::initParameterInfoList(); }

    // Raw as sent, scaled by getValue and in the CSV row.
    void scaledValues_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("raw");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("unitClass");
        QTest::addColumn<QString>("csv");
        QTest::newRow("V mV") << 0 << 12850.0 << "V" << 13 << "12.85";
        QTest::newRow("I mA") << 1 << -1500.0 << "I" << 14 << "-1.5";
        QTest::newRow("P W") << 2 << -19.0 << "P" << 17 << "-19";
        QTest::newRow("CE mAh") << 3 << -2500.0 << "CE" << 21 << "-2.5";
        QTest::newRow("SOC 0.1 %") << 4 << 987.0 << "SOC" << 9 << "98.7";
        QTest::newRow("TTG min") << 5 << 600.0 << "TTG" << 22 << "600";
        QTest::newRow("H4 count") << 9 << 3.0 << "H4" << 1 << "3";
        QTest::newRow("H6 mAh") << 11 << -120000.0 << "H6" << 21 << "-120";
        QTest::newRow("H9 s") << 14 << 3600.0 << "H9" << 19 << "3600";
        QTest::newRow("H16 mV") << 21 << 13000.0 << "H16" << 13 << "13";
        QTest::newRow("H18 as received") << 23 << 1234567.0 << "H18" << 20 << "1.23457e+06";
        QTest::newRow("H23 W") << 28 << 5.0 << "H23" << 17 << "5";
    }
    void scaledValues()
    {
        QFETCH(int, index);
        QFETCH(double, raw);
        QFETCH(QString, name);
        QFETCH(int, unitClass);
        QFETCH(QString, csv);
        KyReference<KyVictronEdData> r(new KyVictronEdData(42));
        r->setRawValue(index, raw);
        const KySensorData::Value v = r->getValue(unsigned(index));
        QCOMPARE(v.name, name);
        QCOMPARE(int(v.unitClass), unitClass);
        KyReference<KyVictronEdCSVExporter> exporter(new KyVictronEdCSVExporter(nullptr, {}));
        const QStringList row = exporter->getDataList(r.data());
        QCOMPARE(row.size(), 30);
        QCOMPARE(row.value(0), QStringLiteral("42"));
        QCOMPARE(row.value(index + 1), csv);
        QCOMPARE(row.count(QStringLiteral("0")), 28);
    }

    void csvHeader()
    {
        KyReference<KyVictronEdCSVExporter> exporter(
            new KyVictronEdCSVExporter(nullptr, KyVictronEdSourcePrivate::parameterInfoList()));
        const QStringList header = exporter->getHeaderList();
        QCOMPARE(header.mid(1), KyVictronEdSource::getFieldNameList());
        QCOMPARE(header.size(), 30);
        QCOMPARE(header.mid(0, 8), (QStringList{"Timestamp(us)", "V(V)", "I(A)", "P(W)", "CE(Ah)", "SOC(%s)",
                                                "TTG(min)", "H1(Ah)"}));
        QCOMPARE(header.mid(9, 9), (QStringList{"H3(Ah)", "H4", "H5", "H6(Ah)", "H7(V)", "H8(V)", "H9(s)", "H10",
                                                "H11"}));
        QCOMPARE(header.mid(21), (QStringList{"H15(V)", "H16(V)", "H17(kWh)", "H18(kWh)", "H19(kWh)", "H20(kWh)",
                                              "H21(W)", "H22(kWh)", "H23(W)"}));
    }

    // Frames written at base times 0 and 400000 us, as the log writer
    // passes them, read by Python's struct: the time relative to the base,
    // the 29 raw doubles in order, 16 bytes of 0xFF; read back, with the
    // base added, the same records.
    void framesAtTwoBaseTimes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.bin"));
        QList<KyReference<KyVictronEdData>> written;
        const qint64 bases[] = {0, 400000};
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream out(&file);
            out.setVersion(12);
            for (qint64 base : bases) {
                KyReference<KyVictronEdData> r(new KyVictronEdData(1000000));
                for (int i = 0; i < KyVictronEdData::ValueCount; ++i)
                    r->setRawValue(i, (i + 1) * (base ? -1.5 : 1000.0));
                r->save(out, base);
                written << r;
            }
        }
        const QString script = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 512, len(data)
for k, (base, factor) in enumerate(((0, 1000.0), (400000, -1.5))):
    f = data[k * 256:(k + 1) * 256]
    t, = struct.unpack_from('>q', f, 0)
    assert t == 1000000 - base, t
    values = struct.unpack_from('>29d', f, 8)
    assert values == tuple((i + 1) * factor for i in range(29)), values
    assert struct.unpack_from('>d', f, 56)[0] == 7 * factor   # H1
    assert struct.unpack_from('>d', f, 232)[0] == 29 * factor # H23
    assert f[240:] == b'\xff' * 16, f[240:].hex()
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
            KyReference<KyVictronEdData> r(KyVictronEdData::read(in));
            QVERIFY(r);
            QCOMPARE(r->getTimeStampInUs() + bases[k], qint64(1000000));
            r->setTimeStampInUs(r->getTimeStampInUs() + bases[k]);
            QVERIFY(r->equals(written[k].data()));
        }
        QVERIFY(!KyVictronEdData::read(in));
    }

    // equals compares kind, time and every scaled value exactly.
    void equality_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("raw");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << qint64(5) << 0 << 1.0 << true;
        QTest::newRow("other time") << qint64(6) << 0 << 1.0 << false;
        QTest::newRow("H23 differs") << qint64(5) << 28 << 2.0 << false;
        QTest::newRow("NaN never equals") << qint64(5) << 3 << std::nan("") << false;
    }
    void equality()
    {
        QFETCH(qint64, time);
        QFETCH(int, index);
        QFETCH(double, raw);
        QFETCH(bool, equal);
        KyReference<KyVictronEdData> a(new KyVictronEdData(5));
        KyReference<KyVictronEdData> b(new KyVictronEdData(time));
        a->setRawValue(0, 1.0);
        b->setRawValue(0, 1.0);
        if (std::isnan(raw))
            a->setRawValue(index, raw);
        b->setRawValue(index, raw);
        QCOMPARE(a->equals(b.data()), equal);
        QVERIFY(!a->equals(nullptr));
    }

    void views()
    {
        KyReference<KyVictronEdData> r(new KyVictronEdData(123));
        r->setRawValue(0, 12850);
        r->setRawValue(28, 7);
        QScriptEngine engine;
        const QScriptValue array = r->toScriptValue(&engine);
        QCOMPARE(array.property(QStringLiteral("length")).toInt32(), 29);
        QCOMPARE(array.property(0).toNumber(), 12.85);
        QCOMPARE(array.property(28).toNumber(), 7.0);
        std::unique_ptr<QObject> q(r->createQData());
        QCOMPARE(q->property("time").toLongLong(), 123LL);
        QCOMPARE(q->property("data").toList(), QVariantList());
        QCOMPARE(r->getTypeID(), quint64(0x8b70652d5fcb90f1ULL));
        QVERIFY(KySensorData::isSensorData(r.data()));
    }
};

QTEST_MAIN(TestKyVictronEdData)
#include "tst_kyvictroneddata.moc"
