// KyBluetoothGattDevice on Qt Bluetooth's own D-Bus backend, against a BlueZ
// double on a private system bus (kytestbluezmock.h): connecting, listing,
// enabling notifications (StartNotify) and values arriving as "Value"
// changes; a device that drops its link is known lost at once; an unknown
// device fails to connect within a bounded time.
#include "kybluetoothdeviceinfo.h"
#include "kybluetoothgattdevice.h"
#include "kybluetoothqtgattbackend.h"
#include "kyreference.h"
#include "kytestbluezmock.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

namespace {
const QString Address = QStringLiteral("00:1A:7D:DA:71:13");
const QString SilentAddress = QStringLiteral("00:1A:7D:DA:71:20");
const QString Measurement = QStringLiteral("00002a37-0000-1000-8000-00805f9b34fb");
} // namespace

class TestKyBluetoothGattBluez : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KyTestBluezMock> bluez;

private slots:
    void initTestCase()
    {
        // Before any Qt D-Bus use: the double sets the system bus address.
        bluez.reset(new KyTestBluezMock(Address, SilentAddress));
        QVERIFY2(bluez->isReady(), qPrintable(bluez->errorString()));
    }
    void cleanupTestCase() { bluez.reset(); }

    void notificationsArrive()
    {
        KyReference<KyBluetoothGattDevice> device(
            new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("Heart Rate Sensor"), Address, 0)));
        QVERIFY(device->connect());
        const QHash<QString, int> characteristics = device->listCharacteristics();
        QVERIFY2(characteristics.contains(Measurement), qPrintable(QStringList(characteristics.keys()).join(' ')));
        QVERIFY(device->enableNotification(Measurement));
        QVERIFY(bluez->waitForNotifying(true));

        QByteArray data;
        bool error = false;
        for (const QByteArray& value : {QByteArray::fromHex("0648"), QByteArray::fromHex("1601004c0302")}) {
            QVERIFY(bluez->notify(value));
            QVERIFY(device->readNotificationData(characteristics.value(Measurement), data, 5000, error));
            QCOMPARE(data, value);
        }
        QVERIFY(!error);

        QElapsedTimer timer;
        timer.start();
        device->disconnect();
        device.reset();
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // The device drops the link: a waiting read returns at once, the loss
    // and its reason are known, and later reads wait out their time.
    void linkLost()
    {
        KyReference<KyBluetoothGattDevice> device(
            new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("Heart Rate Sensor"), Address, 0)));
        QVERIFY(device->connect());
        const QHash<QString, int> characteristics = device->listCharacteristics();
        QVERIFY(device->enableNotification(Measurement));
        QVERIFY(bluez->waitForNotifying(true));
        QVERIFY(!device->isLinkLost());
        QVERIFY(bluez->disconnectDevice());
        QByteArray data;
        bool error = false;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!device->readNotificationData(characteristics.value(Measurement), data, 10000, error));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QString reason;
        QVERIFY(device->isLinkLost(&reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!error);
        timer.restart();
        QVERIFY(!device->readNotificationData(characteristics.value(Measurement), data, 300, error));
        QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
        device->disconnect();
        // A new connection starts without the loss.
        QVERIFY(device->connect());
        QVERIFY(!device->isLinkLost());
        device->disconnect();
    }

    // Connecting fails within a bounded time, and the device goes at once.
    void connectFails_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("unknown to BlueZ") << QStringLiteral("00:1A:7D:DA:71:99") << 3000;
        QTest::newRow("never connects") << SilentAddress << KyBluetoothQtGattBackend::OpenTimeoutMs + 2000;
    }
    void connectFails()
    {
        QFETCH(QString, address);
        QFETCH(int, boundMs);
        KyReference<KyBluetoothGattDevice> device(
            new KyBluetoothGattDevice(KyBluetoothDeviceInfo(QStringLiteral("Elsewhere"), address, 0)));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!device->connect());
        QVERIFY2(timer.elapsed() < boundMs, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(device->listCharacteristics().isEmpty());
        timer.restart();
        device.reset();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestKyBluetoothGattBluez)
#include "tst_kybluetoothgattbluez.moc"
