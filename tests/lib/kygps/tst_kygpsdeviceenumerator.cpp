// Serial GPS device enumeration: the filters and names applied to the tty
// devices udev reports (fed through the lister seam), and one run against
// the machine's real udev, checked against sysfs.
#include "kygpsdeviceenumerator.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>

using TtyDevice = KyGPSDeviceEnumerator::TtyDevice;
using Properties = QHash<QString, QString>;
Q_DECLARE_METATYPE(TtyDevice)

namespace {

TtyDevice tty(const QString& name, bool hardware, int uartType = -1, const Properties& properties = {})
{
    TtyDevice t;
    t.subsystem = QStringLiteral("tty");
    t.sysName = name;
    t.devNode = QStringLiteral("/dev/") + name;
    t.hasHardwareParent = hardware;
    t.uartType = uartType;
    t.properties = properties;
    return t;
}

QList<KyReference<KyGPSDevice>> enumerateFrom(const QList<TtyDevice>& ttys)
{
    KyGPSDeviceEnumerator::setDeviceLister([ttys] { return ttys; });
    QList<KyReference<KyGPSDevice>> list;
    KyGPSDeviceEnumerator::enumerate(list);
    KyGPSDeviceEnumerator::setDeviceLister({});
    return list;
}

} // namespace

class TestKyGPSDeviceEnumerator : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { KyGPSDeviceEnumerator::setDeviceLister({}); }

    // One tty device in; the device listed for it (or nothing) out.
    void device_data()
    {
        QTest::addColumn<TtyDevice>("input");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("friendly");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("kind");

        QTest::newRow("USB receiver, product text encoded")
            << tty("ttyACM0", true, -1,
                   {{"ID_BUS", "usb"}, {"ID_MODEL", "u-blox_7_-_GPS_GNSS_Receiver"},
                    {"ID_MODEL_ENC", "u-blox\\x207\\x20-\\x20GPS/GNSS\\x20Receiver"}, {"ID_MODEL_ID", "01a7"},
                    {"ID_MODEL_FROM_DATABASE", "[u-blox 7]"}, {"ID_PATH", "pci-0000:00:14.0-usb-0:2:1.0"}})
            << true << "/dev/ttyACM0" << "u-blox 7 - GPS/GNSS Receiver (ttyACM0)" << "u-blox 7 - GPS/GNSS Receiver"
            << 1;
        QTest::newRow("USB adapter, only ID_MODEL")
            << tty("ttyUSB0", true, -1, {{"ID_BUS", "usb"}, {"ID_MODEL", "FT232R_USB_UART"}, {"ID_MODEL_ID", "6001"}})
            << true << "/dev/ttyUSB0" << "FT232R USB UART (ttyUSB0)" << "FT232R USB UART" << 1;
        QTest::newRow("USB adapter without product text: the database model")
            << tty("ttyUSB1", true, -1,
                   {{"ID_BUS", "usb"}, {"ID_MODEL", "2303"}, {"ID_MODEL_ENC", "2303"}, {"ID_MODEL_ID", "2303"},
                    {"ID_MODEL_FROM_DATABASE", "PL2303 Serial Port"}})
            << true << "/dev/ttyUSB1" << "PL2303 Serial Port (ttyUSB1)" << "PL2303 Serial Port" << 1;
        QTest::newRow("PCI serial card")
            << tty("ttyS4", true, 4, {{"ID_BUS", "pci"}, {"ID_MODEL_FROM_DATABASE", "OXPCIe952 Dual 16C950 UART"}})
            << true << "/dev/ttyS4" << "OXPCIe952 Dual 16C950 UART (ttyS4)" << "OXPCIe952 Dual 16C950 UART" << 3;
        QTest::newRow("built-in UART, no udev properties")
            << tty("ttyS0", true, 4) << true << "/dev/ttyS0" << "Serial port (ttyS0)" << "Serial port" << 3;
        QTest::newRow("serial8250 port without a UART") << tty("ttyS3", true, 0) << false << "" << "" << "" << 0;
        QTest::newRow("virtual console") << tty("tty1", false) << false << "" << "" << "" << 0;
        QTest::newRow("pseudo terminal master") << tty("ptmx", false) << false << "" << "" << "" << 0;
        TtyDevice printer = tty("lp0", true);
        printer.subsystem = QStringLiteral("lp");
        QTest::newRow("parallel port") << printer << false << "" << "" << "" << 0;
        TtyDevice noNode = tty("ttyUSB2", true, -1, {{"ID_BUS", "usb"}, {"ID_MODEL", "GPS"}});
        noNode.devNode.clear();
        QTest::newRow("no device node: listed with an empty port name")
            << noNode << true << "" << "GPS (ttyUSB2)" << "GPS" << 1;
        // 244 + " (ttyUSB3)" = 254 and 255 characters: the longer one is out.
        QTest::newRow("friendly name of 255 characters")
            << tty("ttyUSB3", true, -1, {{"ID_MODEL", QString(245, QLatin1Char('x'))}}) << true << "/dev/ttyUSB3"
            << QString(245, QLatin1Char('x')) + " (ttyUSB3)" << QString(245, QLatin1Char('x')) << 3;
        QTest::newRow("friendly name of 256 characters")
            << tty("ttyUSB3", true, -1, {{"ID_MODEL", QString(246, QLatin1Char('x'))}}) << false << "" << "" << ""
            << 0;
    }

    void device()
    {
        QFETCH(TtyDevice, input);
        QFETCH(bool, listed);
        const QList<KyReference<KyGPSDevice>> list = enumerateFrom({input});
        QCOMPARE(list.size(), listed ? 1 : 0);
        if (!listed)
            return;
        KyGPSDevice* device = list.first().data();
        QTEST(device->getPortName(), "port");
        QTEST(device->getFriendlyName(), "friendly");
        QTEST(device->getObjectText(), "friendly");
        QTEST(device->getDeviceDescription(), "description");
        QTEST(device->getConnectionKind(), "kind");
    }

    // The list is appended to, in the lister's order, never cleared.
    void appendsToTheList()
    {
        const QList<TtyDevice> ttys = {tty("ttyUSB0", true, -1, {{"ID_BUS", "usb"}}), tty("tty0", false),
                                       tty("ttyS0", true, 4)};
        KyGPSDeviceEnumerator::setDeviceLister([ttys] { return ttys; });
        QList<KyReference<KyGPSDevice>> list;
        list.append(KyReference<KyGPSDevice>(new KyGPSDevice));
        KyGPSDeviceEnumerator::enumerate(list);
        KyGPSDeviceEnumerator::enumerate(list);
        QStringList ports;
        for (const KyReference<KyGPSDevice>& device : list)
            ports << device->getPortName();
        QCOMPARE(ports, QStringList({"", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS0"}));
        QCOMPARE(list.first()->getConnectionKind(), 0);
    }

    // The machine's own udev: exactly the ttys of /sys/class/tty that have a
    // hardware parent and no "unknown" UART type, each as a /dev/tty* node.
    void realUdev()
    {
        QStringList expected;
        const QDir classDir(QStringLiteral("/sys/class/tty"));
        for (const QString& name : classDir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
            if (!QFileInfo::exists(classDir.filePath(name + "/device")))
                continue;
            QFile type(classDir.filePath(name + "/type"));
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
            expected << QStringLiteral("/dev/") + name;
        }

        QList<KyReference<KyGPSDevice>> list;
        KyGPSDeviceEnumerator::enumerate(list);
        QStringList ports;
        for (const KyReference<KyGPSDevice>& device : list) {
            QVERIFY2(device->getPortName().startsWith(QLatin1String("/dev/tty")), qPrintable(device->getPortName()));
            QVERIFY(!device->getFriendlyName().isEmpty());
            QVERIFY(!device->getDeviceDescription().isEmpty());
            QVERIFY(device->getConnectionKind() == 1 || device->getConnectionKind() == 3);
            ports << device->getPortName();
        }
        ports.sort();
        expected.sort();
        QCOMPARE(ports, expected);
    }
};

QTEST_GUILESS_MAIN(TestKyGPSDeviceEnumerator)
#include "tst_kygpsdeviceenumerator.moc"
