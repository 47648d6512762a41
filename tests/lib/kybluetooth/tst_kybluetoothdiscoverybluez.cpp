// Discovery on Qt Bluetooth and BlueZ, against the BlueZ double on a private
// system bus (kytestbluezmock.h): the paired LE devices BlueZ knows are
// listed by start() itself; unpaired and classic devices are not; an
// inquiry cycle runs on the double's adapter and stop() ends it promptly.
#include <QtTest/QtTest>

#include "kybluetoothdiscoveryagent.h"
#include "kybluetoothdiscoverybackend.h"
#include "kyreference.h"
#include "kytestbluezmock.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace {
const QString LowEnergyAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString ClassicAddress = QStringLiteral("00:1A:7D:DA:71:20");

// Changes properties of a device of the double's adapter hci0.
bool updateDevice(const QString& address, const QVariantMap& properties)
{
    const QString path = "/org/bluez/hci0/dev_" + QString(address).replace(':', '_');
    QDBusMessage call = QDBusMessage::createMethodCall("org.bluez", path, "org.freedesktop.DBus.Mock",
                                                       "UpdateProperties");
    call << QString("org.bluez.Device1") << properties;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

QStringList listed(const QList<KyBluetoothDeviceInfo>& devices)
{
    QStringList l;
    for (const KyBluetoothDeviceInfo& d : devices)
        l << d.getName() + "@" + d.getAddress();
    return l;
}
} // namespace

class TstKyBluetoothDiscoveryBluez : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KyTestBluezMock> bluez;

private slots:
    void initTestCase()
    {
        // Before any Qt D-Bus use: the double sets the system bus address.
        bluez.reset(new KyTestBluezMock(LowEnergyAddress, ClassicAddress));
        QVERIFY2(bluez->isReady(), qPrintable(bluez->errorString()));
    }
    void cleanupTestCase() { bluez.reset(); }

    void knownLowEnergyDevices()
    {
        KyBluetoothQtDiscoveryBackend backend;
        QCOMPARE(listed(backend.knownLowEnergyDevices()), QStringList());

        QVERIFY(updateDevice(LowEnergyAddress, {{"Paired", true}}));
        QVERIFY(updateDevice(ClassicAddress, {{"Paired", true}, {"Class", QVariant::fromValue(quint32(0x240404))}}));
        QCOMPARE(listed(backend.knownLowEnergyDevices()), QStringList{"Heart Rate Sensor@" + LowEnergyAddress});

        KyReference<KyBluetoothDiscoveryAgent> agent(new KyBluetoothDiscoveryAgent);
        QSignalSpy found(agent.data(), &KyBluetoothDiscoveryAgent::deviceDiscovered);
        QSignalSpy status(agent.data(), &KyBluetoothDiscoveryAgent::newStatusText);
        agent->start();
        QCOMPARE(found.size(), 1);
        const KyBluetoothDeviceInfo info = found.at(0).at(0).value<KyBluetoothDeviceInfo>();
        QCOMPARE(info.getName(), QString("Heart Rate Sensor"));
        QCOMPARE(info.getAddress(), LowEnergyAddress);
        QCOMPARE(agent->getDeviceInfo(LowEnergyAddress).getName(), QString("Heart Rate Sensor"));

        // The inquiry is cut at its limit: Qt's classic discovery on BlueZ
        // runs until stopped. The classic device comes from it.
        QTRY_VERIFY_WITH_TIMEOUT(status.size() >= 2, 3 * KyBluetoothQtDiscoveryBackend::InquiryLimitMs);
        QCOMPARE(status.at(0).at(0).toString(), QString("Scanning ..."));
        QCOMPARE(status.at(1).at(0).toString(), QString());
        QTRY_COMPARE(found.size(), 2);
        QCOMPARE(found.at(1).at(0).value<KyBluetoothDeviceInfo>().getAddress(), ClassicAddress);
        QCOMPARE(agent->getDeviceInfo(ClassicAddress).getName(), QString("Silent Sensor"));
        QElapsedTimer timer;
        timer.start();
        agent->stop();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TstKyBluetoothDiscoveryBluez)
#include "tst_kybluetoothdiscoverybluez.moc"
