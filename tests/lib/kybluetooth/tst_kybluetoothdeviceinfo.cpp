// The device info value: validity, copies, the meta-type that queued
// signals need, and the RFCOMM socket address made from an address text.
#include <QtTest/QtTest>

#include "kybluetoothdeviceinfo.h"

// Checks the device info value with data-driven and plain tests; the rows a _data slot adds are
// fetched by the slot of the same name, which runs once per row. Construction, copying and
// validity are checked in place, while queuedSignal sends a value through the class's own signal
// to an object living in a second thread. The raw address tests compare a static conversion with
// expected bytes and want a null array for text that does not parse.
class TstKyBluetoothDeviceInfo : public QObject
{
    Q_OBJECT
signals:
    void carry(const KyBluetoothDeviceInfo& info);

private slots:
    void validity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("both") << "Polar H10" << "01:23:45:67:89:AB" << true;
        QTest::newRow("no name") << "" << "01:23:45:67:89:AB" << false;
        QTest::newRow("no address") << "Polar H10" << "" << false;
        // QString() is null, where the rows above use empty text; both must count as missing.
        QTest::newRow("null texts") << QString() << QString() << false;
    }
    void validity()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(KyBluetoothDeviceInfo(name, address, 0x1f00).isValid(), valid);
        // Both ways of building a value must agree on validity, so the nine filler bytes passed
        // here have no say in it.
        QCOMPARE(KyBluetoothDeviceInfo::fromInquiry(name, address, QByteArray(9, 'x')).isValid(), valid);
    }

    void emptyInfo()
    {
        const KyBluetoothDeviceInfo info;
        QVERIFY(info.getName().isEmpty());
        QVERIFY(info.getAddress().isEmpty());
        QCOMPARE(info.getClassOfDevice(), 0u);
        QVERIFY(!info.isValid());
    }

    // Copies and assignments keep every field and stay independent.
    void valueSemantics()
    {
        KyBluetoothDeviceInfo a("HRM", "AA:BB:CC:DD:EE:FF", 0x240404);
        KyBluetoothDeviceInfo b(a);
        KyBluetoothDeviceInfo c;
        c = a;
        // Overwriting the source after both copies shows that b and c do not follow its later
        // changes.
        a = KyBluetoothDeviceInfo("other", "00:00:00:00:00:01", 7);
        for (const KyBluetoothDeviceInfo& info : {b, c}) {
            QCOMPARE(info.getName(), QString("HRM"));
            QCOMPARE(info.getAddress(), QString("AA:BB:CC:DD:EE:FF"));
            QCOMPARE(info.getClassOfDevice(), 0x240404u);
        }
        QCOMPARE(a.getName(), QString("other"));
    }

    // Registered under its own name and carried whole by a queued signal.
    void queuedSignal()
    {
        // This call registers the type, so it has to come before the lookup by name, which finds
        // only registered types.
        const int id = qMetaTypeId<KyBluetoothDeviceInfo>();
        QCOMPARE(QMetaType::type("KyBluetoothDeviceInfo"), id);
        KyBluetoothDeviceInfo got;
        QThread other;
        QObject receiver;
        receiver.moveToThread(&other);
        other.start();
        QSemaphore done;
        connect(this, &TstKyBluetoothDeviceInfo::carry, &receiver,
                [&](const KyBluetoothDeviceInfo& info) {
                    got = info;
                    done.release();
                },
                Qt::QueuedConnection);
        emit carry(KyBluetoothDeviceInfo("HRM", "AA:BB:CC:DD:EE:FF", 3));
        // The semaphore orders the two threads: got is written before the release and read after
        // the acquire.
        QVERIFY(done.tryAcquire(1, 5000));
        other.quit();
        other.wait();
        QCOMPARE(got.getName(), QString("HRM"));
        QCOMPARE(got.getAddress(), QString("AA:BB:CC:DD:EE:FF"));
        QCOMPARE(got.getClassOfDevice(), 3u);
    }

    void rawAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("raw");
        // family 31 little-endian, address bytes least significant first, channel 0
        QTest::newRow("upper") << "01:23:45:67:89:AB" << QByteArray::fromHex("1f00ab896745230100");
        QTest::newRow("lower") << "0a:0b:0c:0d:0e:ff" << QByteArray::fromHex("1f00ff0e0d0c0b0a00");
        QTest::newRow("five pairs") << "01:23:45:67:89" << QByteArray();
        QTest::newRow("seven pairs") << "01:23:45:67:89:AB:CD" << QByteArray();
        QTest::newRow("one digit") << "1:23:45:67:89:AB" << QByteArray();
        QTest::newRow("not hex") << "01:23:45:67:89:AG" << QByteArray();
        // A lenient number parser would accept "+A" as 10, so converting the pair is not enough to
        // reject it.
        QTest::newRow("sign") << "01:23:45:67:89:+A" << QByteArray();
        QTest::newRow("no colons") << "0123456789AB" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void rawAddress()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, raw);
        const QByteArray got = KyBluetoothDeviceInfo::rawAddressFromBluetoothAddress(address);
        QCOMPARE(got.toHex(), raw.toHex());
        // Null and empty arrays compare equal and give the same hex text, so null needs its own
        // check.
        QCOMPARE(got.isNull(), raw.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstKyBluetoothDeviceInfo)
#include "tst_kybluetoothdeviceinfo.moc"
