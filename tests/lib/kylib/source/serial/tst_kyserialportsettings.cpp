// The serial settings the serial sources share: index properties with their
// refusals and announcements, the parity mapping, selecting a port of the
// port list by position, the project attributes; and the pty pair fixture
// with its Python peer carrying bytes both ways through a port opened with
// the settings' line. Main thread.
#include <QtTest/QtTest>

#include "kycomponent.h"
#include "kyserialportdevice.h"
#include "serial/kyserialportlist.h"
#include "serial/kyserialportsettings.h"
#include "kytestserialports.h"
#include "kytestsocatpty.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>

namespace {

// Each test puts a KySerialPortSettings on a fresh Owner, calls it and compares what comes out:
// the line to open a port with, the index getters, the owner's propertyChanged signals and the
// captured debug text. The expected values sit in tables filled by the _data slots. Port selection
// works on a port list filled by a KyTestSerialPorts local to the test. The last two tests open a
// real port device on a pty pair and exchange bytes with a peer process. The debug lines, the
// owner and the signal spy are shared by the tests, so init() renews them before a test or table
// row runs.
class Owner : public KyComponent
{
public:
    const QString getObjectText() override { return QStringLiteral("owner"); }
    QIcon getIcon() override { return QIcon(); }

protected:
    // Protected, so an Owner can't live on the stack or be deleted by a test; it is made with new
    // and held by a KyReference.
    ~Owner() override = default;
};

// Debug lines of "pelkora.serial" (switched on by the filter below).
QStringList g_debugLines;
// Gets the messages that catchDebug() does not keep, and is put back by cleanupTestCase().
QtMessageHandler g_previousHandler = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// The earlier filter runs first because it may set the debug level itself; run afterwards, it
// could switch the category off again.
void serialDebugOn(QLoggingCategory* category)
{
    // installFilter() runs the new filter over the existing categories before it returns, so on
    // those calls this pointer is still null.
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "pelkora.serial") == 0)
        category->setEnabled(QtDebugMsg, true);
}

// Takes debug messages of the one category out of the output and keeps their text for comparison.
// A warning of the same category, or a message without a category, goes on to the previous
// handler.
void catchDebug(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg && context.category && qstrcmp(context.category, "pelkora.serial") == 0) {
        g_debugLines << text;
        return;
    }
    g_previousHandler(type, context, text);
}

// "baud=<bit/s> data=<bits> parity=<device parity> stop=<bits> flow=<n>"
QString lineText(const KySerialPortSettings::Line& l)
{
    // The enums are written as their numbers, so the tables show the values handed to the device
    // and not the positions in the choice lists.
    return QStringLiteral("baud=%1 data=%2 parity=%3 stop=%4 flow=%5")
        .arg(l.baudRate)
        .arg(int(l.dataBits))
        .arg(int(l.parity))
        .arg(int(l.stopBits))
        .arg(int(l.flowControl));
}

// "<index> <index> <index> <index>": baud, data bits, parity, stop bits.
QString indexText(const KySerialPortSettings& s)
{
    // The flow control index is left out; setters() compares it separately.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(s.getBaudRateIndex())
        .arg(s.getDataBitsIndex())
        .arg(s.getParityIndex())
        .arg(s.getStopBitsIndex());
}

// The three arguments are name, location and description: port("ttyA") has the location
// "/dev/ttyA" and the description "Port ttyA".
KySerialPortInfo port(const QString& name)
{
    return KySerialPortInfo(name, QStringLiteral("/dev/") + name, QStringLiteral("Port ") + name);
}

} // namespace

// QtTest runs the private slots in the order of declaration. A slot ending in _data supplies the
// rows for the slot it is named after, and init() and cleanup() surround each row, so rows don't
// see each other's owner or signals.
class TestKySerialPortSettings : public QObject
{
    Q_OBJECT

    KyReference<Owner> m_owner;
    // Records the property changes the owner announces. It is a pointer because a spy is bound to
    // one object and has to be rebuilt with each new owner.
    std::unique_ptr<QSignalSpy> m_announced;

    // The first signal argument of each recorded change, in the order of emission; repeated
    // announcements stay in the list.
    QStringList announced() const
    {
        QStringList names;
        for (const QList<QVariant>& args : *m_announced)
            names << args.value(0).toString();
        return names;
    }

private slots:
    void initTestCase()
    {
        g_previousFilter = QLoggingCategory::installFilter(serialDebugOn);
        g_previousHandler = qInstallMessageHandler(catchDebug);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void init()
    {
        g_debugLines.clear();
        m_owner = new Owner;
        // The spy is in place before a test constructs its settings, so an announcement made
        // during that construction would show up in announced() too.
        m_announced.reset(new QSignalSpy(m_owner.data(), &KyComponent::propertyChanged));
    }
    void cleanup()
    {
        // The spy goes first, while the owner it is connected to is still held.
        m_announced.reset();
        m_owner.reset();
    }

    void choiceLists()
    {
        // The order matters as much as the texts: setters and project attributes carry positions
        // in these lists, so inserting an entry in the middle would give saved projects another
        // rate. Position 3 is 19200, position 6 is 115200.
        QCOMPARE(KySerialPortSettings::baudRateList(),
                 (QStringList{"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
        QCOMPARE(KySerialPortSettings::dataBitsList(), (QStringList{"5", "6", "7", "8"}));
        QCOMPARE(KySerialPortSettings::parityList(), (QStringList{"None", "Even", "Odd", "Space", "Mark"}));
        QCOMPARE(KySerialPortSettings::stopBitsList(), (QStringList{"1", "2"}));
        QCOMPARE(KySerialPortSettings::flowControlList(), (QStringList{"None", "RTS/CTS", "XON/XOFF"}));
    }

    // One setter call on new settings (19200 8N1): the line it opens with,
    // the indexes read back, what was announced and the debug line.
    void setters_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("indexes");
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<QString>("debug");
        // Position 3 of the rates and position 3 of the data bits make up this line, which is why
        // refused calls read back as "3 3 0 0".
        const QString unchanged = QStringLiteral("baud=19200 data=8 parity=0 stop=1 flow=0");
        QTest::newRow("baud 0") << "baud" << 0 << "baud=2400 data=8 parity=0 stop=1 flow=0" << "0 3 0 0"
                                << "baudRate" << "";
        QTest::newRow("baud 6") << "baud" << 6 << "baud=115200 data=8 parity=0 stop=1 flow=0" << "6 3 0 0"
                                << "baudRate" << "";
        // Seven rates give the positions 0 to 6, so 7 is the first one refused. A refusal keeps
        // the old rate, announces nothing and leaves one debug line.
        QTest::newRow("baud 7") << "baud" << 7 << unchanged << "3 3 0 0" << ""
                                << "Invalid/Unsupported bitrate index 7";
        QTest::newRow("baud -1") << "baud" << -1 << unchanged << "3 3 0 0" << ""
                                 << "Invalid/Unsupported bitrate index -1";
        QTest::newRow("data 0") << "data" << 0 << "baud=19200 data=5 parity=0 stop=1 flow=0" << "3 0 0 0"
                                << "dataBits" << "";
        QTest::newRow("data 4") << "data" << 4 << unchanged << "3 3 0 0" << ""
                                << "Invalid/Unsupported data bits index 4";
        // The device's parity numbers differ from the positions: 1, 2, 3 and 4 become 2, 3, 4 and
        // 5, while position 0 stays 0.
        QTest::newRow("parity Even") << "parity" << 1 << "baud=19200 data=8 parity=2 stop=1 flow=0" << "3 3 1 0"
                                     << "parity" << "";
        QTest::newRow("parity Odd") << "parity" << 2 << "baud=19200 data=8 parity=3 stop=1 flow=0" << "3 3 2 0"
                                    << "parity" << "";
        QTest::newRow("parity Space") << "parity" << 3 << "baud=19200 data=8 parity=4 stop=1 flow=0" << "3 3 3 0"
                                      << "parity" << "";
        QTest::newRow("parity Mark") << "parity" << 4 << "baud=19200 data=8 parity=5 stop=1 flow=0" << "3 3 4 0"
                                     << "parity" << "";
        // Unlike the other indexes, parity is stored and announced even when out of range; the
        // fallback to no parity happens in line().
        QTest::newRow("parity 7 kept, opens without") << "parity" << 7 << unchanged << "3 3 7 0" << "parity" << "";
        QTest::newRow("stop 1") << "stop" << 1 << "baud=19200 data=8 parity=0 stop=2 flow=0" << "3 3 0 1"
                                << "stopBits" << "";
        QTest::newRow("stop 2") << "stop" << 2 << unchanged << "3 3 0 0" << ""
                                << "Invalid/Unsupported stop bits index 2";
        // Flow control is not announced even when the index is accepted, so the change shows in
        // the line and in getFlowControlIndex().
        QTest::newRow("flow 2") << "flow" << 2 << "baud=19200 data=8 parity=0 stop=1 flow=2" << "3 3 0 0" << ""
                                << "";
        // An index out of range resets flow control to 0 instead of keeping the former value, and
        // leaves no debug line.
        QTest::newRow("flow 3 stores 0") << "flow" << 3 << unchanged << "3 3 0 0" << "" << "";
        QTest::newRow("flow -1 stores 0") << "flow" << -1 << unchanged << "3 3 0 0" << "" << "";
    }
    void setters()
    {
        QFETCH(QString, setter);
        QFETCH(int, index);
        QFETCH(QString, line);
        QFETCH(QString, indexes);
        QFETCH(QString, announcement);
        QFETCH(QString, debug);
        KySerialPortSettings s(m_owner.data());
        if (setter == QLatin1String("flow"))
            s.setFlowControlIndex(1); // so that a refused index shows as 0
        if (setter == QLatin1String("baud"))
            s.setBaudRateIndex(index);
        else if (setter == QLatin1String("data"))
            s.setDataBitsIndex(index);
        else if (setter == QLatin1String("parity"))
            s.setParityIndex(index);
        else if (setter == QLatin1String("stop"))
            s.setStopBitsIndex(index);
        else
            s.setFlowControlIndex(index);
        QCOMPARE(lineText(s.line()), line);
        QCOMPARE(indexText(s), indexes);
        // Flow control needs no mapping: the position and the number in the line are the same.
        QCOMPARE(s.getFlowControlIndex(), int(s.line().flowControl));
        // The whole list is compared, so a second announcement of the same property fails the row
        // as well as a missing one.
        QCOMPARE(announced(), announcement.isEmpty() ? QStringList() : QStringList{announcement});
        QCOMPARE(g_debugLines, debug.isEmpty() ? QStringList() : QStringList{debug});
    }

    // A port is selected by its position in the list of the moment: an
    // index out of range takes the first port; with none nothing changes.
    // getDevice() finds the selected port's name in the list again.
    void portSelection_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("selected"); // empty: none
        QTest::addColumn<QStringList>("later"); // the list when asked for the position
        QTest::addColumn<int>("device");
        const QStringList two{"ttyA", "ttyB"};
        QTest::newRow("second of two") << two << 1 << "ttyB" << two << 1;
        QTest::newRow("5 of two: the first") << two << 5 << "ttyA" << two << 0;
        QTest::newRow("-1 of two: the first") << two << -1 << "ttyA" << two << 0;
        // setDevice() finds nothing to select and the port stays null; getDevice() still gives 0
        // once ports have appeared.
        QTest::newRow("none available") << QStringList() << 0 << "" << two << 0;
        // The selection follows the name: ttyB was chosen at position 1, and with ttyC put in
        // front it is found at 2.
        QTest::newRow("moved down the list") << two << 1 << "ttyB" << QStringList{"ttyC", "ttyA", "ttyB"} << 2;
        // A name no longer listed gives 0, which here is the position of ttyA. The result alone
        // doesn't tell a missing port from one that is first.
        QTest::newRow("gone") << two << 1 << "ttyB" << QStringList{"ttyA"} << 0;
    }
    void portSelection()
    {
        QFETCH(QStringList, ports);
        QFETCH(int, index);
        QFETCH(QString, selected);
        QFETCH(QStringList, later);
        QFETCH(int, device);
        KyTestSerialPorts list;
        for (const QString& name : ports)
            list.add(port(name));
        KySerialPortSettings s(m_owner.data());
        // The result says whether a port was selected, not whether the index was in range: index 5
        // of two ports returns true and takes ttyA.
        QCOMPARE(s.setDevice(index), !selected.isEmpty());
        QCOMPARE(s.port().portName(), selected);
        QCOMPARE(s.port().isNull(), selected.isEmpty());
        if (!selected.isEmpty())
            QCOMPARE(s.port().systemLocation(), QStringLiteral("/dev/") + selected);
        QCOMPARE(announced(), selected.isEmpty() ? QStringList() : QStringList{"device"});
        // Replaces the list behind the settings' back. They keep the port they selected, and
        // getDevice() has to look it up in the new list.
        KySerialPortList::clearAddedPorts();
        QStringList entries;
        for (const QString& name : later) {
            list.add(port(name));
            entries << name + QStringLiteral(" Port ") + name;
        }
        // An entry is name, space and description, such as "ttyA Port ttyA". The comparison is
        // exact, so the list may hold nothing but the ports added here.
        QCOMPARE(KySerialPortSettings::getDeviceList(), entries);
        QCOMPARE(s.getDevice(), device);
    }

    // The machine's own ports come first, the added ones after them.
    void addedPortsFollowTheSystemList()
    {
        KyTestSerialPorts list(true);
        list.add(port(QStringLiteral("ttyZ")));
        const QList<KySerialPortInfo> system = KySerialPortList::systemPorts();
        // On a machine without serial ports the system part is empty and the expected list is just
        // ttyZ.
        QCOMPARE(KySerialPortList::availablePorts(), system + QList<KySerialPortInfo>{port(QStringLiteral("ttyZ"))});
    }

    // The project attributes: loaded into new settings (19200 8N1, two
    // ports), saved again; missing attributes are position 0.
    void projectAttributes_data()
    {
        QTest::addColumn<QString>("attributes"); // name=value ...
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("debug");
        // A missing attribute is not the same as leaving the default: loading an empty element
        // turns 19200 with 8 data bits into 2400 with 5.
        QTest::newRow("none: position 0 everywhere")
            << "" << "baud=2400 data=5 parity=0 stop=1 flow=0" << "ttyA"
            << "baud_rate=0 data_bits=0 device_index=0 parity=0 stop_bits=0" << "";
        QTest::newRow("all set") << "device_index=1 baud_rate=6 data_bits=2 parity=2 stop_bits=1"
                                 << "baud=115200 data=7 parity=3 stop=2 flow=0" << "ttyB"
                                 << "baud_rate=6 data_bits=2 device_index=1 parity=2 stop_bits=1" << "";
        // The refused position is not saved back. The rate stays at 19200, so baud_rate is written
        // as 3.
        QTest::newRow("baud_rate 9 keeps the rate")
            << "baud_rate=9 data_bits=3" << "baud=19200 data=8 parity=0 stop=1 flow=0" << "ttyA"
            << "baud_rate=3 data_bits=3 device_index=0 parity=0 stop_bits=0" << "Invalid/Unsupported bitrate index 9";
        // The stored index is saved, not the parity the port opens with, so 7 survives loading and
        // saving.
        QTest::newRow("parity 7 saved as 7") << "baud_rate=3 data_bits=3 parity=7"
                                             << "baud=19200 data=8 parity=0 stop=1 flow=0" << "ttyA"
                                             << "baud_rate=3 data_bits=3 device_index=0 parity=7 stop_bits=0" << "";
        // Text that is no number becomes 0, a valid position, hence no debug line.
        QTest::newRow("no numbers read as 0") << "device_index=x baud_rate=fast data_bits=3 stop_bits=two"
                                              << "baud=2400 data=8 parity=0 stop=1 flow=0" << "ttyA"
                                              << "baud_rate=0 data_bits=3 device_index=0 parity=0 stop_bits=0" << "";
        QTest::newRow("device_index past the list: first") << "device_index=9 baud_rate=3 data_bits=3"
                                                           << "baud=19200 data=8 parity=0 stop=1 flow=0" << "ttyA"
                                                           << "baud_rate=3 data_bits=3 device_index=0 parity=0 stop_bits=0"
                                                           << "";
    }
    void projectAttributes()
    {
        QFETCH(QString, attributes);
        QFETCH(QString, line);
        QFETCH(QString, port);
        QFETCH(QString, saved);
        QFETCH(QString, debug);
        KyTestSerialPorts list;
        // The :: is needed because the fetched local variable port hides the helper function of
        // that name.
        list.add(::port(QStringLiteral("ttyA")));
        list.add(::port(QStringLiteral("ttyB")));
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        // Skipping empty parts makes the empty attribute string leave the element without
        // attributes, rather than with a nameless one.
        for (const QString& pair : attributes.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            element.setAttribute(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        KySerialPortSettings s(m_owner.data());
        s.load(element);
        QCOMPARE(lineText(s.line()), line);
        QCOMPARE(s.port().portName(), port);
        QCOMPARE(g_debugLines, debug.isEmpty() ? QStringList() : QStringList{debug});

        QDomElement out = doc.createElement(QStringLiteral("Source"));
        s.save(out);
        QStringList pairs;
        const QDomNamedNodeMap map = out.attributes();
        for (int i = 0; i < map.count(); ++i)
            pairs << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
        // The attribute map promises no order, so the pairs are sorted; the expected strings list
        // the names alphabetically for the same reason. An extra attribute would fail the
        // comparison, so flow control is not among those saved.
        pairs.sort();
        QCOMPARE(pairs.join(QLatin1Char(' ')), saved);
    }

    // The pty pair end to end: the near end picked from the port list and
    // opened with the settings' line (a pty takes any rate, 8N1 only); the
    // peer's bytes arrive, split writes included, and what the port writes
    // reaches the peer.
    void ptyPairCarriesBothWays()
    {
        // Declared before the device, so that even when a failed check returns early the device is
        // destroyed before the pair.
        KyTestSocatPty pty;
        QVERIFY2(pty.isReady(), qPrintable(pty.errorString()));
        KyTestSerialPorts list;
        // Takes position 0, so that selecting the pty at position 1 can't succeed through the
        // fallback to the first port.
        list.add(port(QStringLiteral("ttyA")));
        list.add(pty.nearPort());
        KySerialPortSettings s(m_owner.data());
        QVERIFY(s.setDevice(1));
        s.setBaudRateIndex(6);
        QCOMPARE(s.getDeviceList().value(1), pty.nearPort().portName() + QStringLiteral(" socat pty"));

        const KySerialPortSettings::Line l = s.line();
        KySerialPortDevice device(s.port().systemLocation());
        device.configurePort(l.baudRate, l.dataBits, l.parity, l.stopBits);
        QVERIFY2(device.open(QIODevice::ReadWrite), qPrintable(device.errorString()));

        // The doubled backslashes pass the escapes as text for the peer to turn into CR and LF.
        // With the three hex bytes that makes 5 + 2 + 3 = 10 bytes.
        QProcess* peer = pty.startPeer({"chunk:3", "gap:20", "text:hello\\r\\n", "hex:00ff7f",
                                        "readlines:1:5000"});
        QVERIFY(peer);
        QByteArray received;
        QDeadlineTimer deadline(5000);
        // The bytes may come in several pieces, so a single read isn't enough. A wait of 100 ms
        // without data just goes round again until the 5 s deadline.
        while (received.size() < 10 && !deadline.hasExpired()) {
            if (device.waitForReadyRead(100))
                received += device.readAll();
        }
        // The length is given because the data contains a zero byte; without it the array would
        // end after the 7 bytes of "hello\r\n".
        QCOMPARE(received, QByteArray("hello\r\n\x00\xff\x7f", 10));
        QCOMPARE(device.write("back\n"), qint64(5));
        QVERIFY(device.waitForBytesWritten(1000));
        // Waiting for the exit makes sure the peer's whole output is there to read. It reports
        // what it received in hex: 62 61 63 6b 0a is "back" and a line feed.
        QVERIFY(peer->waitForFinished(5000));
        QCOMPARE(peer->readAllStandardOutput(), QByteArray("ready\nread 6261636b0a\ndone\n"));
        device.close();
    }

    // The generator's VE.Direct blocks sum to 0 modulo 256, the forced
    // checksum byte included; the bad one does not.
    void peerBlocksCarryTheirChecksum_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("sum");
        QTest::addColumn<int>("last"); // -1: any
        QTest::newRow("block") << "ved:PID=0xA389,V=12850,SOC=987,H18=5" << 0 << -1;
        // This block is off by one: its bytes leave the remainder 1 instead of 0.
        QTest::newRow("bad") << "vedbad:PID=0xA389,V=12850" << 1 << -1;
        // LF, TAB and CR also separate the fields of a block, so these rows cover checksum bytes
        // that look like a separator. The sum must still come to 0 with the last byte forced.
        QTest::newRow("checksum LF") << "vedsum:0A:PID=0xA389,V=1" << 0 << 0x0a;
        QTest::newRow("checksum TAB") << "vedsum:09:PID=0xA389,V=1" << 0 << 0x09;
        QTest::newRow("checksum CR") << "vedsum:0D:PID=0xA389,V=1" << 0 << 0x0d;
    }
    void peerBlocksCarryTheirChecksum()
    {
        QFETCH(QString, op);
        QFETCH(int, sum);
        QFETCH(int, last);
        KyTestSocatPty pty;
        QVERIFY2(pty.isReady(), qPrintable(pty.errorString()));
        KySerialPortDevice device(pty.nearEnd());
        QVERIFY2(device.open(QIODevice::ReadOnly), qPrintable(device.errorString()));
        QVERIFY(pty.runPeer({op}));
        QByteArray block;
        // The block's length isn't known here, so 300 ms without new bytes counts as its end.
        while (device.waitForReadyRead(300))
            block += device.readAll();
        // Also rejects an empty block, which back() further down must not be called on.
        QVERIFY(block.startsWith("\r\nPID\t0xA389\r\n"));
        QVERIFY(block.contains("\r\nChecksum\t"));
        int total = 0;
        // Bytes above 127 have to count as positive. Where char is signed they would be added as
        // negatives, and the remainder could come out as -255 instead of 1.
        for (char c : block)
            total += uchar(c);
        QCOMPARE(total % 256, sum);
        if (last >= 0)
            QCOMPARE(int(uchar(block.back())), last);
    }
};

QTEST_MAIN(TestKySerialPortSettings)
#include "tst_kyserialportsettings.moc"
