// The DAQ hardware layer against the fake vendor library: inventory, opening
// a board per model and channel counts, the reads and every error path.
#include "kycomponent.h"
#include "kyfakemccdaq.h"
#include "kymccdaqhal.h"
#include "kyreference.h"

#include <QtCore/QStringList>
#include <QtGui/QIcon>
#include <QtTest/QtTest>

#include <cstdio>

#include <unistd.h>

namespace {

// Receives the layer's user-visible messages.
class LogComponent : public KyComponent
{
    Q_OBJECT
public:
    // The messages are kept in order of arrival, so tests can compare the whole list and thereby
    // also catch a message too many.
    LogComponent() { connect(this, &KyComponent::newLogMessage, this, [this](QString m) { messages << m; }); }
    // This name comes back as the "(daq) " prefix that the tests expect in front of each message.
    const QString getObjectText() override { return QStringLiteral("daq"); }
    QIcon getIcon() override { return QIcon(); }
    QStringList messages;
};

// The fake's call log lines that configure a board (input mode, channel
// configuration, port directions).
QStringList configurationCalls(const KyFakeMccdaqControl* fake)
{
    QStringList calls;
    // The log has one call per line and ends in a newline, which would otherwise give an empty
    // last entry.
    const QStringList lines = QString::fromStdString(kyFakeMccdaqLog(fake)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // The other calls, such as inventory, creation and capability queries, are dropped, so the
        // expected lists in openConfiguration_data hold just the set-up calls in the order they
        // were made.
        if (line.startsWith(QLatin1String("cbAInputMode")) || line.startsWith(QLatin1String("cbSetConfig"))
            || line.startsWith(QLatin1String("cbDConfigPort")))
            calls << line;
    }
    return calls;
}

// What fn writes to standard output.
template <typename Fn>
QByteArray captureStdout(Fn fn)
{
    // Text already waiting in the stdio buffer must go to the real output first, or it would be
    // flushed into the pipe and counted as fn's.
    std::fflush(stdout);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    const int saved = dup(STDOUT_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    // Nobody reads the pipe while fn runs, so fn must print less than the pipe can hold or it
    // would block. The one use here prints a single short line.
    fn();
    // stdout is buffered when it leads to a pipe, so fn's text has to be pushed out before the
    // descriptor is switched back.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The dup2 above closed one copy of the write end and this closes the other. With a copy still
    // open, the read loop below would wait for more data instead of seeing the end.
    close(pipeFds[1]);
    QByteArray out;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        out.append(buffer, int(n));
    close(pipeFds[0]);
    return out;
}

} // namespace

class TestKyMccDAQHAL : public QObject
{
    Q_OBJECT
private:
    // The control table of the fake library, fetched once in initTestCase. Its state outlives a
    // single test, so init() resets it before each test and each data row.
    const KyFakeMccdaqControl* fake = nullptr;
    KyReference<KyMccDAQHAL> hal;
    KyReference<LogComponent> component;

    // Opens a board with this test's component as receiver of the messages. Board 0 and the input
    // direction are the defaults, as most tests need nothing else.
    bool open(int analog, KyMccDAQHAL::GainRange range, int digital, unsigned index = 0,
              MccDaqHalDirection direction = MccDaqHalDirectionInput)
    {
        return hal->initDevice(component.get(), index, direction, analog, range, digital);
    }

private slots:
    void initTestCase()
    {
        fake = kyFakeMccdaqLoad();
        // When this check fails QtTest skips the test functions, so none of them uses a null fake.
        QVERIFY(fake);
    }

    void init()
    {
        // The reset comes before the new layer object is made, so injected failures, boards and
        // log lines of the previous test cannot leak into it.
        fake->reset();
        hal = new KyMccDAQHAL;
        component = new LogComponent;
    }

    void cleanup()
    {
        // This also runs after tests that opened no board or have already closed it, so
        // closeDevice() has to accept both. It comes before the reset, while the layer object
        // still exists.
        hal->closeDevice();
        hal.reset();
        component.reset();
    }

    // Start-up: revision 6.5 and return codes only, even when the board
    // table cannot be ignored.
    void globalInit()
    {
        KyMccDAQHAL::globalInit();
        QCOMPARE(QString::fromStdString(kyFakeMccdaqLog(fake)),
                 QStringLiteral("cbIgnoreInstaCal()\ncbDeclareRevision(6.5)\ncbErrHandling(0,0)\n"));

        fake->clearLog();
        // failCall takes the function name, a selector for the argument that must match, and the
        // code to return. Here any argument matches, so the first start-up call returns 5.
        fake->failCall("cbIgnoreInstaCal", KyFakeMccdaqAnyArgument, 5);
        QTest::ignoreMessage(QtWarningMsg, "MCCDAQ cbIgnoreInstaCal failed stat: 5");
        KyMccDAQHAL::globalInit();
        // The last start-up call must still be made after the first one failed: the error is
        // logged and the sequence goes on.
        QVERIFY(QString::fromStdString(kyFakeMccdaqLog(fake)).endsWith("cbErrHandling(0,0)\n"));
    }

    void deviceList_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QVector<qint64>>("counts"); // SE in, out, digital, first port type, ports, bits

        // The label checked is that of the last board, so with two boards the id ends in 1. The 16
        // digital lines are 2 ports of 8 bits; the next row has 2 * 16 = 32.
        QTest::newRow("two 8-bit ports from FIRSTPORTA")
            << 2 << int(KyFakeMccdaqTwo8BitPorts) << "FAKE-DAQ-0 - FK00001" << QVector<qint64>{8, 2, 16, 10, 2, 8};
        QTest::newRow("16-bit ports") << 1 << int(KyFakeMccdaqTwo16BitPorts) << "FAKE-DAQ-1 - FK00000"
                                      << QVector<qint64>{16, 0, 32, 10, 2, 16};
        QTest::newRow("AUXPORT board") << 1 << int(KyFakeMccdaqAuxPorts) << "FAKE-DAQ-2 - FK00000"
                                       << QVector<qint64>{4, 1, 16, 1, 2, 8};
        // With no ports, the number of lines and the bits per port are 0 too.
        QTest::newRow("no digital ports") << 1 << int(KyFakeMccdaqNoDigital) << "FAKE-DAQ-3 - FK00000"
                                          << QVector<qint64>{8, 0, 0, 1, 0, 0};
        QTest::newRow("empty inventory") << 0 << 0 << QString() << QVector<qint64>();
    }

    // Every board listed with its capabilities, each created and released
    // again; the object keeps its own copy for getDeviceInfo.
    void deviceList()
    {
        QFETCH(int, count);
        QFETCH(int, model);
        QFETCH(QString, label);
        QFETCH(QVector<qint64>, counts);
        fake->setBoards(count, model);

        // The list starts with three blank entries, so a listing that appended would give count +
        // 3 instead of count.
        QVector<KyMccDAQHALDeviceInfo> list(3); // emptied first
        QVERIFY(hal->getDeviceList(list));
        QCOMPARE(list.size(), count);
        KyMccDAQHALDeviceInfo info;
        // count is the first index past the end. For the empty inventory this asks for board 0,
        // which must be refused as well.
        QCOMPARE(hal->getDeviceInfo(unsigned(count), info), false);
        // An empty list has no last element, so the checks below apply only when there is a board.
        if (count == 0)
            return;
        const KyMccDAQHALDeviceInfo& last = list.last();
        QCOMPARE(last.label, label);
        QVERIFY(last.present);
        QCOMPARE((QVector<qint64>{last.seAnalogInputCount, last.analogOutputCount, last.digitalInputCount,
                                  last.firstPortType, last.digitalPortCount, last.bitsPerPort}),
                 counts);
        // This reads the layer's own copy, filled by getDeviceList(), and not the caller's list.
        QVERIFY(hal->getDeviceInfo(unsigned(count - 1), info));
        QCOMPARE(info.label, label);
        // The listing has to create a board to query it, so this makes sure that each one was
        // released afterwards.
        for (int board = 0; board < count; ++board)
            QVERIFY(!fake->isCreated(board));
    }

    // Name and id are Latin-1 text at bytes 0 and 136 of the descriptor.
    void deviceLabelFromDescriptor()
    {
        fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        // The byte E9 is e acute in Latin-1 but not valid UTF-8 in this place, so decoding the
        // name as UTF-8 would change the label. The hex escape ends at the s, which is not a hex
        // digit.
        fake->setBoardIdentity(0, "USB-M\xE9sure 1208", "01D2F3A4");
        QVector<KyMccDAQHALDeviceInfo> list;
        QVERIFY(hal->getDeviceList(list));
        QCOMPARE(list.at(0).label, QStringLiteral("USB-M\u00E9sure 1208 - 01D2F3A4"));
    }

    void deviceListErrors_data()
    {
        QTest::addColumn<QString>("call");
        // What the selector matches depends on the call: the board number for create and release,
        // and the queried item for cbGetConfig.
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("kept"); // -1: the caller's list untouched
        QTest::addColumn<bool>("board1LeftCreated");

        QTest::newRow("inventory") << "cbGetDaqDeviceInventory" << -1 << -1 << false;
        // Board 0 was finished before board 1 could not be created, so one entry is kept.
        QTest::newRow("create second board") << "cbCreateDaqDevice" << 1 << 1 << false;
        // The failing query hits board 0 first, so the listing ends with nothing kept, and the
        // board just created must still be released. The next four rows do the same at the later
        // queries.
        QTest::newRow("A/D channels") << "cbGetConfig" << 7 << 0 << false;
        QTest::newRow("D/A channels") << "cbGetConfig" << 13 << 0 << false;
        QTest::newRow("digital devices") << "cbGetConfig" << 9 << 0 << false;
        QTest::newRow("bits per port") << "cbGetConfig" << 6 << 0 << false;
        QTest::newRow("port type") << "cbGetConfig" << 2 << 0 << false;
        // Both boards were already described when the release fails, so two entries are kept.
        // Board 1 stays created because the release itself was refused, and the listing still
        // returns false.
        QTest::newRow("release second board") << "cbReleaseDaqDevice" << 1 << 2 << true;
    }

    // A failed step ends the listing; the boards before it stay listed and
    // no board is left created by the listing itself.
    void deviceListErrors()
    {
        QFETCH(QString, call);
        QFETCH(int, selector);
        QFETCH(int, kept);
        QFETCH(bool, board1LeftCreated);
        fake->setBoards(2, KyFakeMccdaqTwo8BitPorts);
        fake->failCall(call.toLatin1().constData(), selector, 5);
        // Of these failures, only the one of the inventory call is expected to log a warning.
        if (kept < 0)
            QTest::ignoreMessage(QtWarningMsg, "ERROR:5 calling cbGetDaqDeviceInventory()");

        QVector<KyMccDAQHALDeviceInfo> list(3);
        QVERIFY(!hal->getDeviceList(list));
        // Three is the size the list had before the call: a failed inventory must return before
        // the caller's list is emptied.
        QCOMPARE(list.size(), kept < 0 ? 3 : kept);
        KyMccDAQHALDeviceInfo info;
        // The layer's own copy follows the same rule: board 0 can be queried only if at least one
        // board was kept.
        QCOMPARE(hal->getDeviceInfo(0, info), kept > 0);
        QVERIFY(!fake->isCreated(0));
        QCOMPARE(bool(fake->isCreated(1)), board1LeftCreated);
    }

    // Listing while a capture holds a board open (a hot-plug event, a device
    // change in the properties) lists every board and leaves the capture's
    // board open and readable.
    void deviceListWhileCapturing()
    {
        fake->setBoards(2, KyFakeMccdaqTwo8BitPorts);
        // The capture holds board 1, so the listing meets one free board and one that is already
        // created.
        QVERIFY(open(1, KyMccDAQHAL::Differential10V, 0, 1));

        // A second layer object does the listing, so it cannot know from its own fields that board
        // 1 is in use.
        KyReference<KyMccDAQHAL> lister(new KyMccDAQHAL);
        QVector<KyMccDAQHALDeviceInfo> list;
        QVERIFY(lister->getDeviceList(list));
        QCOMPARE(list.size(), 2);
        // The listing must release only what it created: board 0 is released again, while board 1
        // belongs to the capture and stays.
        QVERIFY(fake->isCreated(1));
        QVERIFY(!fake->isCreated(0));
        float volts = 0;
        QVERIFY(hal->inputAnlogValue(0, KyMccDAQHAL::Differential10V, volts));

        hal->closeDevice();
        QVERIFY(!fake->isCreated(1));
        // With the capture closed, the same object now has to create board 1 itself and therefore
        // release it too. A remembered "in use" from the first listing would leave it created.
        QVERIFY(lister->getDeviceList(list));
        QVERIFY(!fake->isCreated(1));
    }

    void openConfiguration_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("analog");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("digital");
        // The direction is given as the layer's number, 1 for input and 2 for output. The vendor
        // call in the expected lists uses the opposite numbers: 2 for input and 1 for output.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QStringList>("calls");

        // The placeholder is the input mode: 0 in the differential rows and 1 in the single-ended
        // one.
        const QString mode = QStringLiteral("cbAInputMode(0,%1)");
        // The placeholder is the channel, and one such call is expected for each analogue channel
        // asked for.
        const QString channel = QStringLiteral("cbSetConfig(2,0,%1,355,0)");
        const QString portA = QStringLiteral("cbDConfigPort(0,10,2)");
        const QString portB = QStringLiteral("cbDConfigPort(0,11,2)");
        // 16 / 8 is 2, which is the case that also sets port B. The two rows after it show that
        // the quotient must be exactly 2: 1 and 3 both set port A alone.
        QTest::newRow("differential, 16 lines on two 8-bit ports: both ports in")
            << int(KyFakeMccdaqTwo8BitPorts) << 2 << 1 << 16 << 1
            << QStringList{mode.arg(0), channel.arg(0), channel.arg(1), portA, portB};
        QTest::newRow("12 lines: port A only (12 / 8 is 1)")
            << int(KyFakeMccdaqTwo8BitPorts) << 0 << 1 << 12 << 1 << QStringList{portA};
        QTest::newRow("24 lines: port A only (24 / 8 is 3)")
            << int(KyFakeMccdaqTwo8BitPorts) << 0 << 1 << 24 << 1 << QStringList{portA};
        // With no analogue channels, neither the input mode nor a channel is set, so the port call
        // stands alone.
        QTest::newRow("8 lines") << int(KyFakeMccdaqTwo8BitPorts) << 0 << 1 << 8 << 1 << QStringList{portA};
        QTest::newRow("single-ended +-10 V, no digital")
            << int(KyFakeMccdaqTwo8BitPorts) << 3 << 9 << 0 << 1
            << QStringList{mode.arg(1), channel.arg(0), channel.arg(1), channel.arg(2)};
        QTest::newRow("+-20 V is differential") << int(KyFakeMccdaqTwo8BitPorts) << 1 << 0 << 0 << 1
                                                << QStringList{mode.arg(0), channel.arg(0)};
        // The divisor is the board's own port width: 32 / 16 is 2, so both ports are set.
        QTest::newRow("32 lines on 16-bit ports") << int(KyFakeMccdaqTwo16BitPorts) << 0 << 1 << 32 << 1
                                                  << QStringList{portA, portB};
        QTest::newRow("output direction") << int(KyFakeMccdaqTwo8BitPorts) << 0 << 1 << 16 << 2
                                          << QStringList{"cbDConfigPort(0,10,1)", "cbDConfigPort(0,11,1)"};
        QTest::newRow("AUXPORT needs no direction") << int(KyFakeMccdaqAuxPorts) << 0 << 1 << 16 << 1
                                                    << QStringList();
        // 16 lines on 8-bit ports would need two ports, but the board has one, so port B must not
        // be touched.
        QTest::newRow("one 8-bit port, 16 lines") << -1 << 0 << 1 << 16 << 1 << QStringList{portA};
        // A port width of 0 must not be used as a divisor. The open is still expected to succeed,
        // with port A set.
        QTest::newRow("0-bit ports, 16 lines") << -2 << 0 << 1 << 16 << 1 << QStringList{portA};
    }

    // The input mode, channels and port directions set for each board and
    // channel count; the board stays created until closeDevice.
    void openConfiguration()
    {
        QFETCH(int, model);
        QFETCH(int, analog);
        QFETCH(int, range);
        QFETCH(int, digital);
        QFETCH(int, direction);
        QFETCH(QStringList, calls);
        // The negative model numbers are markers of this test and not fake models. They start from
        // model 0 and then have their ports replaced: -1 by one port of 8 bits, -2 by two ports of
        // 0 bits.
        fake->setBoards(1, qMax(model, 0));
        if (model == -1)
            fake->setDigitalPorts(0, 1, 8);
        else if (model == -2)
            fake->setDigitalPorts(0, 2, 0);

        QVERIFY(open(analog, KyMccDAQHAL::GainRange(range), digital, 0, MccDaqHalDirection(direction)));
        QCOMPARE(configurationCalls(fake), calls);
        QVERIFY(component->messages.isEmpty());
        QVERIFY(fake->isCreated(0));
        hal->closeDevice();
        QVERIFY(!fake->isCreated(0));
        // Opening again with the same arguments shows that closeDevice() left the layer and the
        // board ready for another start.
        QVERIFY(open(analog, KyMccDAQHAL::GainRange(range), digital, 0, MccDaqHalDirection(direction)));
    }

    void openErrors_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("code");
        QTest::addColumn<unsigned>("index");
        QTest::addColumn<QString>("message"); // empty: the debug log only

        // The inventory is read before the index is checked, so its failure is reported even for a
        // valid index.
        QTest::newRow("inventory") << "cbGetDaqDeviceInventory" << -1 << 5 << 0u
                                   << "ERROR: Faied to get MccDAQ devices. Guru-code: 5";
        // Two boards have indices 0 and 1, so 2 is the first invalid one. No call is made to fail
        // in this row.
        QTest::newRow("index beyond the boards") << QString() << 0 << 0 << 2u << "ERROR: Invalid device index: 2";
        // Code 1026 gets a message of its own that names the device; another code, as in the next
        // row, gives the general text with the number.
        QTest::newRow("board in use") << "cbCreateDaqDevice" << 1 << 1026 << 1u
                                      << "ERROR: Device already in use: MccDAQ 1";
        QTest::newRow("create") << "cbCreateDaqDevice" << 1 << 7 << 1u
                                << "ERROR: Faied to create MccDAQ device. Guru-code: 7";
        QTest::newRow("input mode") << "cbAInputMode" << 0 << 1234 << 1u
                                    << "ERROR: Faied to configure analog input mode. Guru-code: 1234";
        // From here on the failure lies in the digital set-up. The start must still fail, but the
        // component receives no message.
        QTest::newRow("digital devices") << "cbGetConfig" << 9 << 3 << 1u << QString();
        QTest::newRow("bits of first port") << "cbGetConfig" << 6 << 3 << 1u << QString();
        QTest::newRow("type of first port") << "cbGetConfig" << 2 << 3 << 1u << QString();
        // The selector is the port number, 10 for the first port and 11 for the second. Failing at
        // the second shows that a half configured board is released as well.
        QTest::newRow("FIRSTPORTA direction") << "cbDConfigPort" << 10 << 4 << 1u << QString();
        QTest::newRow("FIRSTPORTB direction") << "cbDConfigPort" << 11 << 4 << 1u << QString();
    }

    // A failed start reports what the user must see, leaves no board created
    // behind, and the next start succeeds.
    void openErrors()
    {
        QFETCH(QString, call);
        QFETCH(int, selector);
        QFETCH(int, code);
        QFETCH(unsigned, index);
        QFETCH(QString, message);
        fake->setBoards(2, KyFakeMccdaqTwo8BitPorts);
        if (!call.isEmpty())
            fake->failCall(call.toLatin1().constData(), selector, code);

        // Two analogue channels and 16 lines make the start pass through the input mode and both
        // port directions, so each injected failure is actually reached.
        QVERIFY(!hal->initDevice(component.get(), index, MccDaqHalDirectionInput, 2, KyMccDAQHAL::Differential5V, 16));
        const QStringList expected = message.isEmpty() ? QStringList() : QStringList{"(daq) " + message};
        QCOMPARE(component->messages, expected);
        // Both boards are checked, because the failing index differs from row to row.
        QVERIFY(!fake->isCreated(0));
        QVERIFY(!fake->isCreated(1));

        // Code 0 withdraws the failure set above. The selector must be the same one, as it
        // identifies the entry.
        if (!call.isEmpty())
            fake->failCall(call.toLatin1().constData(), selector, 0);
        // Board 1 is used here even after the row with index 2, which has no board. The same layer
        // object is reused, so a failed start must leave no state that blocks the next.
        QVERIFY(hal->initDevice(component.get(), 1, MccDaqHalDirectionInput, 2, KyMccDAQHAL::Differential5V, 16));
    }

    void analogRead_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("code"); // vendor range code; -1 refused

        QTest::newRow("+-20 V") << 0 << 15;
        QTest::newRow("+-10 V") << 1 << 1;
        // 0 is a valid vendor code, so a refusal has to be told by -1 and not by zero.
        QTest::newRow("+-5 V") << 2 << 0;
        QTest::newRow("+-4 V") << 3 << 16;
        QTest::newRow("+-2.5 V") << 4 << 2;
        QTest::newRow("+-2 V") << 5 << 14;
        QTest::newRow("+-1.25 V") << 6 << 3;
        QTest::newRow("+-1 V") << 7 << 4;
        QTest::newRow("no range") << 8 << -1;
        // Range 9 shares vendor code 1 with the differential +-10 V. The difference lies in the
        // input mode, which is set when the board is opened.
        QTest::newRow("single-ended +-10 V") << 9 << 1;
        QTest::newRow("outside the ranges") << 10 << -1;
    }

    // One conversion per call with the range's vendor code; a refused range
    // prints "Illegal gain" and never reaches the board; a failed conversion
    // names channel, range code and vendor code.
    void analogRead()
    {
        QFETCH(int, range);
        QFETCH(int, code);
        fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        fake->setAmplitude(0, 2, 1.5f);
        // The fake's signal is a sine with a period of 100 samples, so sample 25 is at its peak:
        // sin(2 pi 25 / 100) = 1, and channel 2 reads its full amplitude of 1.5 V.
        fake->setNextSample(0, 25); // sin = 1
        // The board is opened with +-10 V in all rows, while the reads below pass the row's range:
        // the range belongs to each call and not to the open device.
        QVERIFY(open(3, KyMccDAQHAL::Differential10V, 0));
        QCOMPARE(KyMccDAQHAL::vendorRangeCode(range), code);
        const auto gain = KyMccDAQHAL::GainRange(range);
        float volts = -99;

        if (code < 0) {
            // ok starts as true, so the false found afterwards must come from the call.
            bool ok = true;
            QCOMPARE(captureStdout([&] { ok = hal->inputAnlogValue(0, gain, volts); }), QByteArray("Illegal gain\n"));
            QVERIFY(!ok);
            // The count of conversions stays at 0: the range is refused before the vendor library
            // is asked to read. The output path is checked the same way, through the log.
            QCOMPARE(fake->readCount(0), 0LL);
            QVERIFY(!hal->outputAnalogValue(0, gain, 1.0f));
            QVERIFY(kyFakeMccdaqLog(fake).find("cbVOut") == std::string::npos);
            return;
        }
        QVERIFY(hal->inputAnlogValue(0, gain, volts));
        // Channel 0 is read first and channel 2 after it, both within sample 25. The exact 1.5
        // would not be met in sample 26, where the sine is already below 1.
        QVERIFY(hal->inputAnlogValue(2, gain, volts));
        QCOMPARE(volts, 1.5f);
        QVERIFY(hal->outputAnalogValue(1, gain, 2.5f));
        // The logged call carries the board, the channel, the vendor range code and the volts. The
        // code is the translated one, so range 2 must appear as 0.
        QVERIFY(kyFakeMccdaqLog(fake).find(QStringLiteral("cbVOut(0,1,%1,2.5,0)").arg(code).toStdString())
                != std::string::npos);

        // The selector is the channel, so only reads of channel 2 fail, with code 9.
        fake->failCall("cbVIn", 2, 9);
        QVERIFY(!hal->inputAnlogValue(2, gain, volts));
        // The list holds exactly one message, so the successful calls before it reported nothing.
        QCOMPARE(component->messages, QStringList{QStringLiteral("(daq) cbVIn ch 2, range %1 failed: 9").arg(code)});
    }

    void digitalRead_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("sample");
        QTest::addColumn<quint32>("word");

        // 0x1234 is split by the fake into 0x34 on port A and 0x12 on port B. The layer shifts B
        // up by the port width and joins them to 0x1234 again.
        QTest::newRow("8-bit ports, 16 lines: A in 0-7, B in 8-15")
            << int(KyFakeMccdaqTwo8BitPorts) << 16 << qint64(0x1234) << 0x1234u;
        // The word is not cut to the lines asked for: 12 bits alone would be 0x234. The second
        // port is read here although openConfiguration shows that only port A gets a direction for
        // 12 lines.
        QTest::newRow("8-bit ports, 12 lines read both ports")
            << int(KyFakeMccdaqTwo8BitPorts) << 12 << qint64(0x1234) << 0x1234u;
        QTest::newRow("8-bit ports, 8 lines: port A only")
            << int(KyFakeMccdaqTwo8BitPorts) << 8 << qint64(0x1234) << 0x34u;
        // Port B holds the upper half 0xBEEF and is shifted by 16. The top bit is set, so the
        // parts have to be joined as unsigned values.
        QTest::newRow("16-bit ports, 32 lines")
            << int(KyFakeMccdaqTwo16BitPorts) << 32 << qint64(0xBEEF1234) << 0xBEEF1234u;
        // The sample number needs more than 16 bits, and the single port that is read delivers
        // just its low 16: 0x51234 gives 0x1234.
        QTest::newRow("16-bit ports, 16 lines") << int(KyFakeMccdaqTwo16BitPorts) << 16 << qint64(0x51234) << 0x1234u;
        QTest::newRow("AUXPORT board, 16 lines through ports 1 and 2")
            << int(KyFakeMccdaqAuxPorts) << 16 << qint64(0xA55A) << 0xA55Au;
        QTest::newRow("AUXPORT board, 8 lines") << int(KyFakeMccdaqAuxPorts) << 8 << qint64(0xA55A) << 0x5Au;
    }

    // The digital lines as one word, bit n being line n.
    void digitalRead()
    {
        QFETCH(int, model);
        QFETCH(int, lines);
        QFETCH(qint64, sample);
        QFETCH(quint32, word);
        fake->setBoards(1, model);
        QVERIFY(open(0, KyMccDAQHAL::Differential10V, lines));
        // The fake puts the number of the current sample on the digital lines, so choosing the
        // next sample number also chooses the word that will be read.
        fake->setNextSample(0, sample);
        quint32 read = 0;
        QVERIFY(hal->inputDigitalValues(read));
        QCOMPARE(read, word);
        QVERIFY(component->messages.isEmpty());
    }

    void digitalErrors_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("lines");
        // The vendor port whose read is made to fail; 0 injects no failure, because there the port
        // width alone must cause the error.
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("message");

        const QString first = QStringLiteral("ERROR: Failed to read value of first digital port. Guru-code :6");
        const QString second = QStringLiteral("ERROR: Failed to read value of second digital port. Guru-code :6");
        QTest::newRow("FIRSTPORTA, 8 lines") << int(KyFakeMccdaqTwo8BitPorts) << 8 << 10 << first;
        QTest::newRow("FIRSTPORTA, 16 lines") << int(KyFakeMccdaqTwo8BitPorts) << 16 << 10 << first;
        QTest::newRow("AUXPORT") << int(KyFakeMccdaqAuxPorts) << 8 << 1 << first;
        // Port A has already been read when port B fails. The whole read still has to fail, since
        // half a word would look like valid data.
        QTest::newRow("FIRSTPORTB") << int(KyFakeMccdaqTwo8BitPorts) << 16 << 11 << second;
        QTest::newRow("second AUXPORT") << int(KyFakeMccdaqAuxPorts) << 16 << 2 << second;
        QTest::newRow("4-bit ports") << -4 << 8 << 0 << QStringLiteral("ERROR: Unsupported bits per port :4");
    }

    // A digital read that cannot give every asked line fails and says why.
    void digitalErrors()
    {
        QFETCH(int, model);
        QFETCH(int, lines);
        QFETCH(int, port);
        QFETCH(QString, message);
        fake->setBoards(1, qMax(model, 0));
        if (model == -4)
            fake->setDigitalPorts(0, 2, 4);
        // The open succeeds even with 4-bit ports; the width is refused only when the lines are
        // read.
        QVERIFY(open(0, KyMccDAQHAL::Differential10V, lines));
        if (port != 0)
            fake->failCall("cbDIn32", port, 6);
        quint32 word = 0xFFFFFFFF;
        QVERIFY(!hal->inputDigitalValues(word));
        QCOMPARE(component->messages, QStringList{"(daq) " + message});
    }

    // Every record proves its own values: channel c of sample n is
    // a_c sin(2 pi n / 100) and the digital word is n, across the carry
    // from port A into port B.
    void samplesInSequence()
    {
        fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        // Samples 250 to 261 cross 255 to 256, where port A goes from 0xFF to 0 and port B from 0
        // to 1. Swapped or wrongly shifted ports would show there.
        fake->setNextSample(0, 250);
        QVERIFY(open(3, KyMccDAQHAL::Differential10V, 16));
        // Each round reads the three channels in ascending order and then the lines. All four
        // reads must see sample n, so the fake moves on once per round and not once per read.
        for (qint64 n = 250; n < 262; ++n) {
            for (int c = 0; c < 3; ++c) {
                float volts = 0;
                QVERIFY(hal->inputAnlogValue(c, KyMccDAQHAL::Differential10V, volts));
                // The expected voltage is worked out by the fake from the sample number, so a
                // value from a neighbouring channel or sample would not match.
                QCOMPARE(volts, fake->volts(0, c, n));
            }
            quint32 word = 0;
            QVERIFY(hal->inputDigitalValues(word));
            QCOMPARE(word, quint32(n));
        }
        // 250 plus the 12 rounds gives 262: no sample was skipped or read twice.
        QCOMPARE(fake->sampleCount(0), 262LL);
    }

    // An unplugged board fails every read with its code; the layer stays
    // usable and the board can be closed.
    void unplugged()
    {
        fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        // Eight lines fit into one 8-bit port, so each digital read is a single board read, which
        // the count of four below depends on.
        QVERIFY(open(1, KyMccDAQHAL::Differential10V, 8));
        // Board 0 answers four more reads, and each later one returns code 1. The four successful
        // calls below, two analogue and two digital, use them up.
        fake->failReadsFrom(0, 4, 1);
        float volts = 0;
        quint32 word = 0;
        QVERIFY(hal->inputAnlogValue(0, KyMccDAQHAL::Differential10V, volts));
        QVERIFY(hal->inputDigitalValues(word));
        QVERIFY(hal->inputAnlogValue(0, KyMccDAQHAL::Differential10V, volts));
        QVERIFY(hal->inputDigitalValues(word));
        QVERIFY(!hal->inputAnlogValue(0, KyMccDAQHAL::Differential10V, volts));
        QVERIFY(!hal->inputDigitalValues(word));
        // One message per failed read, in the order of the calls. The range in the first is the
        // vendor code of +-10 V, and the 1 at the end of each is the injected code.
        QCOMPARE(component->messages,
                 (QStringList{"(daq) cbVIn ch 0, range 1 failed: 1",
                              "(daq) ERROR: Failed to read value of first digital port. Guru-code :1"}));
        // Closing must release the board even though its reads now fail, otherwise it would stay
        // created for the next start.
        hal->closeDevice();
        QVERIFY(!fake->isCreated(0));
    }
};

// The moc output included below covers LogComponent as well, whose Q_OBJECT class also exists only
// in this source file.
QTEST_MAIN(TestKyMccDAQHAL)
#include "tst_kymccdaqhal.moc"
