// KyGPSSource on the GUI thread: numbers and object texts, the protocol
// modes and the addresses they write, the serial device list through the
// enumerator's seam, the property values and visibility, and the project
// element saved and read back.
#include <QtTest/QtTest>

#include "kygpsdeviceenumerator.h"
#include "kygpssource.h"
#include "kyreference.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// Describes a USB serial port the way the enumerator's lister reports it. The model text becomes
// the description of the device, and the list shows it as "model (ttyUSB0)".
KyGPSDeviceEnumerator::TtyDevice tty(const QString& name, const QString& model)
{
    KyGPSDeviceEnumerator::TtyDevice d;
    d.subsystem = QStringLiteral("tty");
    d.sysName = name;
    d.devNode = QStringLiteral("/dev/") + name;
    d.hasHardwareParent = true;
    d.properties.insert(QStringLiteral("ID_BUS"), QStringLiteral("usb"));
    d.properties.insert(QStringLiteral("ID_MODEL"), model);
    return d;
}

} // namespace

// The source numbers and the serial device list are shared by the whole process. init() and
// cleanup() reset the list but not the numbers, so apart from initTestCase() the tests compare
// numbers relative to a source they made themselves.
class TestKyGPSSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The number registry is process-wide: the very first source made
        // without an address takes 0.
        KyReference<KyGPSSource> first(new KyGPSSource(nullptr));
        // No address means no sharing: the second source gets a number of its own, unlike two
        // sources on the same address.
        KyReference<KyGPSSource> second(new KyGPSSource(nullptr));
        QCOMPARE(first->getDisplayText(), QStringLiteral("GPS0"));
        // The parentheses hold the device address, which is empty here.
        QCOMPARE(first->getObjectText(), QStringLiteral("GPS () - GPS0"));
        QCOMPARE(second->getDisplayText(), QStringLiteral("GPS1"));
    }
    void init()
    {
        // The directory has to exist first, because the project gets its path.
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        // Done before each test function, so one that replaces the ports does not affect the next.
        setDevices({tty(QStringLiteral("ttyUSB0"), QStringLiteral("u-blox 7")),
                    tty(QStringLiteral("ttyUSB1"), QStringLiteral("SiRF Star IV"))});
    }
    void cleanup()
    {
        // Reverse order of init(): the project goes before the directory it was given is removed.
        m_project = nullptr;
        m_dir.reset();
        // Takes the fake lister out. Clearing the list after it keeps the fake ports from being
        // served any longer.
        KyGPSDeviceEnumerator::setDeviceLister({});
        KyGPSSource::clearSerialDeviceList();
    }

    // Two sources on one address share its number; the second one's
    // description replaces the first one's.
    void sameAddressSameNumber()
    {
        // The function name makes the address unique to this test, since numbers given to
        // addresses elsewhere in the process live on.
        const QString address = QStringLiteral("RS232://COM3-%1").arg(QTest::currentTestFunction());
        KyReference<KyGPSSource> a(new KyGPSSource(nullptr, address, QStringLiteral("first")));
        KyReference<KyGPSSource> b(new KyGPSSource(nullptr, address, QStringLiteral("second")));
        QCOMPARE(b->getSourceNumber(), a->getSourceNumber());
        QCOMPARE(b->getDisplayText(), a->getDisplayText());
        // An empty description replaces the stored one as well; "second" does not survive.
        KyReference<KyGPSSource> c(new KyGPSSource(nullptr, address, QString()));
        QCOMPARE(c->getDeviceDescription(), QString());
        // Setting the address a source already has takes no new number, which the + 1 below relies
        // on.
        a->setDeviceAddress(address, QStringLiteral("third"));
        KyReference<KyGPSSource> other(new KyGPSSource(nullptr, address + QLatin1Char('X'), QString()));
        // One more character makes a new address, and that gets the next number.
        QCOMPARE(other->getSourceNumber(), a->getSourceNumber() + 1);
    }

    void objectTexts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("expected"); // %1: the source number
        QTest::newRow("serial") << "RS232://COM3" << "" << "" << "GPS (RS232://COM3) - GPS%1";
        // The address is shown whole up to 20 characters. The next row has 21, so its first 20 are
        // kept and "..." is added.
        QTest::newRow("20 characters") << "gpsd://localhost:294" << "" << "" << "GPS (gpsd://localhost:294) - GPS%1";
        QTest::newRow("21 characters cut") << "gpsd://localhost:2947" << "" << ""
                                           << "GPS (gpsd://localhost:294...) - GPS%1";
        // The short name takes the place of "GPS" and the number. The user name in the next row
        // replaces the other half, the "GPS (address)" part.
        QTest::newRow("short name") << "RS232://COM3" << "" << "ANT0" << "GPS (RS232://COM3) - ANT0";
        QTest::newRow("user names") << "RS232://COM3" << "Roof antenna" << "ANT0" << "Roof antenna - ANT0";
        QTest::newRow("user name, number") << "udp://h:1" << "Roof antenna" << "" << "Roof antenna - GPS%1";
    }
    void objectTexts()
    {
        QFETCH(QString, address);
        QFETCH(QString, userName);
        QFETCH(QString, shortName);
        QFETCH(QString, expected);
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, address, QString()));
        source->setUserDisplayText(userName);
        source->setUserShortDisplayText(shortName);
        // The number depends on the sources made before, so the rows hold %1 for it. Rows without
        // %1 stay as they are, though Qt prints a warning that the argument is missing.
        QCOMPARE(source->getObjectText(), expected.arg(source->getSourceNumber()));
    }

    // The address each mode writes from a given address; the modes read
    // back from the scheme in any case.
    void protocolModes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("modeRead");
        // The system address has no port, so 1234 is filled in. The serial row below gets the same
        // port, and its name comes out in lower case as the host.
        QTest::newRow("system to tcp") << "SYSTEM://service@local" << 2 << "tcp://service@local:1234" << 2;
        QTest::newRow("serial to tcp") << "RS232://COM3" << 2 << "tcp://com3:1234" << 2;
        QTest::newRow("tcp to gpsd keeps port") << "tcp://localhost:1234" << 5 << "gpsd://localhost:1234" << 5;
        // Only host and port are carried over; the path "/x" is lost.
        QTest::newRow("udp to etesta") << "udp://10.0.0.2:5000/x" << 4 << "etesta://10.0.0.2:5000" << 4;
        QTest::newRow("tcp to udp") << "TCP://h:7" << 3 << "udp://h:7" << 3;
        // The system address is fixed: nothing of the old host and port is kept, so a later change
        // to TCP cannot bring them back.
        QTest::newRow("to system") << "tcp://h:7" << 0 << "SYSTEM://service@local" << 0;
        // Takes the first port of the list set in init(). The third slash is the start of the path
        // /dev/ttyUSB0.
        QTest::newRow("to serial: first port") << "tcp://h:7" << 1 << "RS232:///dev/ttyUSB0" << 1;
        // Modes run from 0 to 5. With 9 the address stays, and the mode still reads 2 from its tcp
        // scheme.
        QTest::newRow("other value changes nothing") << "tcp://h:7" << 9 << "tcp://h:7" << 2;
    }
    void protocolModes()
    {
        QFETCH(QString, from);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        QFETCH(int, modeRead);
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, from, QString()));
        const int number = source->getSourceNumber();
        source->setProtocolMode(mode);
        QCOMPARE(source->getDeviceAddress(), expected);
        QCOMPARE(source->getProtocolMode(), modeRead);
        // Changing to a network mode rewrites the address but keeps the number, so the displayed
        // GPS number stays the same. Modes 0 and 1 are not checked for this.
        if (mode >= 2 && mode <= 5)
            QCOMPARE(source->getSourceNumber(), number);
    }

    void serialWithoutPorts()
    {
        // Replaces the two ports from init() before the source asks for the list.
        setDevices({});
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, QStringLiteral("tcp://h:1"), QString()));
        source->setProtocolMode(1);
        // Without a port only the scheme is written. The device index is 0 all the same, so 0 does
        // not prove that a port exists.
        QCOMPARE(source->getDeviceAddress(), QStringLiteral("RS232://"));
        QCOMPARE(source->getDevice(), 0);
        QCOMPARE(source->getDeviceList(), QStringList());
    }

    // The device list, the index of the port, choosing a port by index and
    // finding a receiver again by its description after its port changed.
    void serialDevices()
    {
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, QStringLiteral("RS232:///dev/ttyUSB1"), QString()));
        QCOMPARE(source->getDeviceList(),
                 (QStringList{QStringLiteral("u-blox 7 (ttyUSB0)"), QStringLiteral("SiRF Star IV (ttyUSB1)")}));
        QCOMPARE(source->getDevice(), 1);
        // Choosing by index writes both the address and the description of the chosen entry.
        source->setDevice(0);
        QCOMPARE(source->getDeviceAddress(), QStringLiteral("RS232:///dev/ttyUSB0"));
        QCOMPARE(source->getDeviceDescription(), QStringLiteral("u-blox 7"));
        // The list has two entries, so index 5 is ignored and the earlier choice stays.
        source->setDevice(5);
        QCOMPARE(source->getDeviceAddress(), QStringLiteral("RS232:///dev/ttyUSB0"));

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        // Stores the address /dev/ttyUSB0 together with the description, and the description is
        // what load() finds the receiver by below.
        source->save(doc, element);
        // The receiver comes back on another port.
        setDevices({tty(QStringLiteral("ttyACM3"), QStringLiteral("u-blox 7"))});
        KyReference<KyGPSSource> loaded(new KyGPSSource(m_project.get()));
        // The stored port is no longer in the list, but an entry with the stored description is,
        // so the source moves to /dev/ttyACM3.
        loaded->load(m_project.get(), element);
        QCOMPARE(loaded->getDeviceAddress(), QStringLiteral("RS232:///dev/ttyACM3"));

        // Without a stored description the port that is still there gives it.
        element.setAttribute(QStringLiteral("device_description"), QString());
        // The element now names the port that is present but has no description, so the lookup
        // runs the other way, from port to description.
        element.setAttribute(QStringLiteral("device_address"), QStringLiteral("RS232:///dev/ttyACM3"));
        KyReference<KyGPSSource> bare(new KyGPSSource(m_project.get()));
        bare->load(m_project.get(), element);
        QCOMPARE(bare->getDeviceDescription(), QStringLiteral("u-blox 7"));
    }

    // Index setters keep to their lists; the update rate keeps to 50..10000
    // for the receiver and the parser.
    void serialParametersAndRates()
    {
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, QStringLiteral("RS232:///dev/ttyUSB0"), QString()));
        // Default indexes: 1 is 4800 baud, 3 is 8 data bits and 0 is 1 stop bit, the values
        // saveAndLoad() expects from an empty element.
        QCOMPARE(source->getBaudRateIndex(), 1);
        QCOMPARE(source->getDataBitsIndex(), 3);
        QCOMPARE(source->getStopBitsIndex(), 0);
        source->setBaudRateIndex(6);
        QCOMPARE(source->getBaudRate(), 115200);
        // Index 6 is the last baud rate. A setter given an index past its list leaves the value
        // alone and does not clamp it.
        source->setBaudRateIndex(7);
        QCOMPARE(source->getBaudRate(), 115200);
        // Indexes 0 to 3 stand for 5 to 8 data bits, so 4 is the first one refused.
        source->setDataBitsIndex(0);
        QCOMPARE(source->getDataBits(), 5);
        source->setDataBitsIndex(4);
        QCOMPARE(source->getDataBits(), 5);
        source->setStopBitsIndex(1);
        QCOMPARE(source->getStopBits(), 2);
        source->setStopBitsIndex(2);
        QCOMPARE(source->getStopBits(), 2);
        source->setParityIndex(4);
        QCOMPARE(source->getParityIndex(), 4);

        // Rates are clamped, not refused: 20 becomes 50 and 20000 becomes 10000. One setter
        // changes both the receiver's and the parser's rate.
        source->setUpdateRateInMs(20);
        QCOMPARE(source->getGPSUpdateRateInMs(), 50);
        QCOMPARE(source->getUpdateRateInMs(), 50);
        source->setUpdateRateInMs(20000);
        QCOMPARE(source->getGPSUpdateRateInMs(), 10000);
        QCOMPARE(source->getUpdateRateInMs(), 10000);

        source->setProprietaryCommandSet(1);
        QCOMPARE(source->getProprietaryCommandSet(), 1);
        source->setProprietaryCommandSet(2);
        QCOMPARE(source->getProprietaryCommandSet(), 2);
        // An unknown command set falls back to 0, while the index setters above keep the last
        // valid value.
        source->setProprietaryCommandSet(7);
        QCOMPARE(source->getProprietaryCommandSet(), 0);
    }

    void visibility_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("rs232");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<bool>("networkSource");
        QTest::addColumn<bool>("networkAddress");
        QTest::newRow("serial") << "RS232://COM1" << true << true << false << false;
        QTest::newRow("system") << "SYSTEM://service@local" << false << false << false << false;
        // TCP is the one network scheme here with the command set visible. The gpsd and etesta
        // rows hide it although they show the network properties.
        QTest::newRow("tcp") << "tcp://h:1" << false << true << true << true;
        // Written in upper case to check that the scheme is recognised in any case.
        QTest::newRow("gpsd") << "GPSD://h:1" << false << false << true << true;
        QTest::newRow("etesta") << "etesta://h:1" << false << false << true << true;
    }
    void visibility()
    {
        QFETCH(QString, address);
        QFETCH(bool, rs232);
        QFETCH(bool, commands);
        QFETCH(bool, networkSource);
        QFETCH(bool, networkAddress);
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, address, QString()));
        // Properties are read by name, as QML does. An unknown name gives an invalid QVariant that
        // reads as false, so only the rows expecting true would notice a renamed property.
        QCOMPARE(source->property("deviceVisible").toBool(), rs232);
        QCOMPARE(source->property("parityVisible").toBool(), rs232);
        QCOMPARE(source->property("proprietaryCommandSetVisible").toBool(), commands);
        QCOMPARE(source->property("networkSourceVisible").toBool(), networkSource);
        QCOMPARE(source->property("networkAddressVisible").toBool(), networkAddress);
        // The network address is empty for serial and system sources, so their device address
        // never shows up in that field.
        QCOMPARE(source->getNetworkAddress().isEmpty(), !networkAddress);
    }

    void networkAddress()
    {
        KyReference<KyGPSSource> source(new KyGPSSource(nullptr, QStringLiteral("RS232://COM1"), QString()));
        const int number = source->getSourceNumber();
        // A scheme that is not one of the source's own is refused and the old address stays.
        source->setNetworkAddress(QStringLiteral("http://h:1"));
        QCOMPARE(source->getDeviceAddress(), QStringLiteral("RS232://COM1"));
        // A valid address turns even a serial source into a network one. The description is
        // replaced to match, while the number is kept.
        source->setNetworkAddress(QStringLiteral("udp://127.0.0.1:4000"));
        QCOMPARE(source->getDeviceAddress(), QStringLiteral("udp://127.0.0.1:4000"));
        QCOMPARE(source->getDeviceDescription(), QStringLiteral("UDP connection @"));
        QCOMPARE(source->getSourceNumber(), number);
    }

    // Saved at one setting and read into a fresh source: every value comes
    // back; an element without GPS attributes reads as the defaults.
    void saveAndLoad_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::newRow("configured") << true;
        QTest::newRow("defaults") << false;
    }
    void saveAndLoad()
    {
        QFETCH(bool, configured);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        // In the "defaults" row the element stays without attributes, so load() has to cope with
        // every one of them missing.
        if (configured) {
            KyReference<KyGPSSource> source(new KyGPSSource(m_project.get(), QStringLiteral("tcp://h:1"), QString()));
            source->setBaudRateIndex(2);
            source->setDataBitsIndex(2);
            source->setParityIndex(3);
            source->setStopBitsIndex(1);
            source->setProprietaryCommandSet(1);
            // Clamped on setting, so the element already holds 50 and not 20.
            source->setUpdateRateInMs(20);
            // The line break checks that a comment of several lines comes back whole.
            source->setCommentText(QStringLiteral("roof\nleft"));
            source->setUserDisplayText(QStringLiteral("Roof antenna"));
            source->setUserShortDisplayText(QStringLiteral("ANT0"));
            source->save(doc, element);
            QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("gps-device"));
            QCOMPARE(element.attribute(QStringLiteral("baud_rate")), QStringLiteral("9600"));
            QCOMPARE(element.attribute(QStringLiteral("update_rate_in_ms")), QStringLiteral("50"));
            // The source has no network source set, and then the attribute is left out, not
            // written empty.
            QVERIFY(!element.hasAttribute(QStringLiteral("network_source")));
        }
        KyReference<KyGPSSource> loaded(new KyGPSSource(m_project.get()));
        // Connected before load(), otherwise the signal sent while reading would be missed.
        QSignalSpy comment(loaded.get(), &KyGPSSource::commentTextChanged);
        loaded->load(m_project.get(), element);
        // Loading takes two steps, in this order and on the same element; the checks below hold
        // after both.
        loaded->delayLoad(m_project.get(), element);
        // Baud rate index 2 is 9600, data bits index 2 is 7 and stop bits index 1 is 2. The other
        // branch holds the defaults.
        QCOMPARE(loaded->getBaudRate(), configured ? 9600 : 4800);
        QCOMPARE(loaded->getDataBits(), configured ? 7 : 8);
        QCOMPARE(loaded->getParityIndex(), configured ? 3 : 0);
        QCOMPARE(loaded->getStopBits(), configured ? 2 : 1);
        QCOMPARE(loaded->getProprietaryCommandSet(), configured ? 1 : 0);
        QCOMPARE(loaded->getUpdateRateInMs(), configured ? 50 : 1000);
        QCOMPARE(loaded->getGPSUpdateRateInMs(), configured ? 50 : 1000);
        QCOMPARE(loaded->getCommentText(), configured ? QStringLiteral("roof\nleft") : QString());
        // One signal for both load steps together, and none when the comment stays empty.
        QCOMPARE(comment.size(), configured ? 1 : 0);
        QCOMPARE(loaded->getObjectText(),
                 configured ? QStringLiteral("Roof antenna - ANT0")
                            : QStringLiteral("GPS () - GPS%1").arg(loaded->getSourceNumber()));
        QVERIFY(!loaded->getNetworkSource());
    }

    // A stored rate that is not in the list reads as index 0 and is saved
    // again as it was.
    void unlistedBaudRateKept()
    {
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        element.setAttribute(QStringLiteral("baud_rate"), QStringLiteral("1200"));
        KyReference<KyGPSSource> source(new KyGPSSource(m_project.get()));
        source->load(m_project.get(), element);
        // Index 0 also stands for "not in the list", so it must not be taken as the stored rate.
        QCOMPARE(source->getBaudRateIndex(), 0);
        // A fresh element, so that the 1200 found in it can only come from save().
        QDomElement again = doc.createElement(QStringLiteral("source"));
        source->save(doc, again);
        QCOMPARE(again.attribute(QStringLiteral("baud_rate")), QStringLiteral("1200"));
    }

    void kindAndLists()
    {
        KyReference<KyGPSSource> source(new KyGPSSource(m_project.get()));
        QCOMPARE(source->getType(), QStringLiteral("gps-device"));
        // Pins the number of script parameters: adding or removing one means changing this value
        // too.
        QCOMPARE(source->getScriptParameters().size(), 271);
        // The position in the list is the mode number of setProtocolMode(): 2 is TCP, 5 is GPSd.
        // Reordering the texts would break that match.
        QCOMPARE(source->property("protocolModeList").toStringList(),
                 (QStringList{"System service", "NMEA over RS232", "NMEA over TCP", "NMEA over UDP", "eTesta GPS",
                              "GPSd"}));
        QCOMPARE(source->property("networkSourceList").toStringList(), QStringList{"Direct connection"});
        // The order gives the parity indexes: 3, used in saveAndLoad(), is "Space", and 4 is
        // "Mark", the last one.
        QCOMPARE(source->property("parityList").toStringList(),
                 (QStringList{"None", "Even", "Odd", "Space", "Mark"}));
        QCOMPARE(source->getQMLSourcePropertyList().size(), 9);
    }

private:
    // Installs a fake list of ports. The lambda holds its own copy of ttys, because the lister is
    // called later, when the caller's temporary list is gone.
    static void setDevices(const QList<KyGPSDeviceEnumerator::TtyDevice>& ttys)
    {
        KyGPSDeviceEnumerator::setDeviceLister([ttys] { return ttys; });
        // Needed after the new lister is set: a list read earlier would otherwise still be used
        // and the new ports not be seen.
        KyGPSSource::clearSerialDeviceList();
    }

    // Declared before m_project and so destroyed after it, the same order as in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(TestKyGPSSource)
#include "tst_kygpssource.moc"
