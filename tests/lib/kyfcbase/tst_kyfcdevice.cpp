#include <QtTest/QtTest>

#include "kytestchildrun.h"

#include "fakefcbasecontrol.h"
#include "kyfcchannelbase.h"
#include "kyfcdevice.h"


// The FlexCard board layer over the simulated fcBase library: enumeration,
// the shared board handle, the CAN rings and the board clock.

namespace {

constexpr uint32_t Board = FakeFCBase::Board;
constexpr uint32_t Note = 0x10000001, Warning = 0x20000001, Error = 0x30000010;

// A channel base with a handle of its own, as the channel classes have.
class ClockChannel : public KyFCChannelBase
{
public:
    using KyFCChannelBase::KyFCChannelBase;
    void setHandle(KyFCBase::Handle handle) { m_cardHandle.store(handle); }
};

QList<KyReference<KyFCDevice>> enumerate(bool* changed = nullptr)
{
    QList<KyReference<KyFCDevice>> list;
    bool c = false;
    KyFCDevice::enumerateFCDevices(list, c);
    if (changed)
        *changed = c;
    return list;
}

KyReference<KyFCDevice> board(uint32_t id = Board)
{
    for (const KyReference<KyFCDevice>& d : enumerate()) {
        if (d->getDeviceID() == id)
            return d;
    }
    return nullptr;
}

QVector<KyFCDevice::CANEvent> drain(KyFCDevice* device, quint32 controller)
{
    QVector<KyFCDevice::CANEvent> events;
    KyFCDevice::CANEvent e;
    while (device->receiveCAN(controller, e))
        events << e;
    return events;
}

QStringList s_warnings;
QtMessageHandler s_previous = nullptr;
void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        s_warnings << message;
    s_previous(type, context, message);
}

} // namespace

class TestKyFCDevice : public QObject
{
    Q_OBJECT
    FakeFCBase m_fake;
    bool m_child = false;

private slots:
    void initTestCase()
    {
        m_child = KyTestChildRun::isChild();
        s_previous = qInstallMessageHandler(recordingHandler);
        if (!m_child)
            QVERIFY2(m_fake.load(), "the simulated fcBase library cannot be loaded");
    }

    void init()
    {
        const bool childTest = QByteArray(QTest::currentTestFunction()) == "notInstalledChild";
        if (m_child != childTest)
            QSKIP("runs in the other process only");
        s_warnings.clear();
    }

    void cleanup()
    {
        if (!m_child) {
            m_fake.reset();
            enumerate();
        }
    }

    // Identifier 0 is skipped without taking an index; boards keep their
    // objects and indexes across enumerations; a board that went is dropped
    // from the list but lives on with its holders.
    void enumeration()
    {
        bool changed = false;
        QList<KyReference<KyFCDevice>> list = enumerate(&changed);
        QCOMPARE(list.size(), 1);
        KyReference<KyFCDevice> first = list.at(0);
        QCOMPARE(first->getDeviceID(), Board);
        QCOMPARE(first->getDeviceIndex(), 0);
        QCOMPARE(first->getSerialNumber(), quint64(0x5A5A0001));
        QCOMPARE(first->getObjectText(), QStringLiteral("FlexCard device - 4097"));
        QVERIFY(!first->getInfoHwSw().next);
        QCOMPARE(m_fake.outstanding(), 0);

        list = enumerate(&changed);
        QVERIFY(!changed);
        QCOMPARE(list.at(0).data(), first.data());

        m_fake.addBoard(0x1002, 7);
        list = enumerate(&changed);
        QVERIFY(changed);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1)->getDeviceIndex(), 1);
        KyReference<KyFCDevice> second = list.at(1);

        // Listed the other way round: same objects, same indexes.
        m_fake.addBoard(Board, 0x5A5A0001);
        list = enumerate(&changed);
        QVERIFY(!changed);
        QCOMPARE(list.at(0).data(), second.data());
        QCOMPARE(list.at(0)->getDeviceIndex(), 1);
        QCOMPARE(list.at(1).data(), first.data());

        m_fake.removeBoard(Board);
        list = enumerate(&changed);
        QVERIFY(changed);
        QCOMPARE(list.size(), 1);
        QCOMPARE(first->getDeviceID(), Board);

        // An fcBase error: empty list, the known boards unchanged.
        m_fake.script("fcbGetEnumFlexCardsV3", Error, 1);
        QVERIFY(KyFCDevice::enumerateFCDevices(list, changed) == Error);
        QVERIFY(list.isEmpty());
        QCOMPARE(enumerate(&changed).size(), 1);
        QVERIFY(!changed);
    }

    // One handle for all users; fcBase sees one open and one close.
    void sharedHandle()
    {
        KyReference<KyFCDevice> device = board();
        KyFCBase::Handle a = nullptr, b = nullptr;
        QCOMPARE(device->open(a), 0u);
        QCOMPARE(device->open(b), 0u);
        QVERIFY(a && a == b);
        QCOMPARE(m_fake.calls("fcbOpen"), 1);
        // The board clock restarts for the first user only.
        QCOMPARE(m_fake.calls("fcbResetTimestamp"), 1);
        QCOMPARE(m_fake.lastCall("fcbOpen"), QVector<uint32_t>{Board});
        QCOMPARE(m_fake.lastCall("fcbSetContinueOnPacketOverflow"), QVector<uint32_t>{1});
        QCOMPARE(device->close(a), 0u);
        QCOMPARE(m_fake.calls("fcbClose"), 0);
        QCOMPARE(device->close(b), 0u);
        QCOMPARE(m_fake.calls("fcbClose"), 1);
        QCOMPARE(device->openCount(), 0);

        // A failed open leaves the count and the caller's handle alone; a
        // warning still opens.
        m_fake.script("fcbOpen", Error, 1);
        KyFCBase::Handle untouched = reinterpret_cast<KyFCBase::Handle>(0x1);
        QCOMPARE(device->open(untouched), Error);
        QCOMPARE(untouched, reinterpret_cast<KyFCBase::Handle>(0x1));
        QCOMPARE(device->openCount(), 0);
        m_fake.script("fcbOpen", Warning, 1);
        QCOMPARE(device->open(a), Warning);
        QVERIFY(a);
        QCOMPARE(device->openCount(), 1);
        device->close(a);
    }

    void canPacket_data()
    {
        QTest::addColumn<quint32>("idWord");
        QTest::addColumn<quint32>("frameFlags");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("length");
        QTest::newRow("standard") << 0x123u << (3u << 8) << 0x123u << 0x2u << 3;
        QTest::newRow("extended") << (0x18DAF110u | (1u << 29)) << (8u << 8) << 0x18DAF110u << 0x4u << 8;
        QTest::newRow("length nibble 12") << 0x10u << (12u << 8) << 0x10u << 0x2u << 8;
        QTest::newRow("echo bit 12") << 0x10u << ((1u << 8) | (1u << 12)) << 0x10u << 0x42u << 1;
        QTest::newRow("bit 13 over bit 12") << 0x10u << ((1u << 12) | (1u << 13)) << 0x10u << 0x40002u << 0;
        QTest::newRow("overrun bit 14") << 0x10u << (1u << 14) << 0x10u << 0x202u << 0;
    }

    void canPacket()
    {
        QFETCH(quint32, idWord);
        QFETCH(quint32, frameFlags);
        QFETCH(quint32, id);
        QFETCH(quint32, flags);
        QFETCH(int, length);
        KyReference<KyFCDevice> device = board();
        KyFCBase::Handle h = nullptr;
        QCOMPARE(device->open(h), 0u);
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        m_fake.injectCan(Board, 1, idWord, 0xABCD, frameFlags, data);
        bool empty = true;
        QCOMPARE(device->pollCAN(0, empty), 0u);
        QVERIFY(empty); // the frame is controller 1's
        const QVector<KyFCDevice::CANEvent> events = drain(device.data(), 1);
        device->close(h);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].controller, 1u);
        QCOMPARE(events[0].identifier, id);
        QCOMPARE(events[0].flags, flags);
        QCOMPARE(int(events[0].length), length);
        QCOMPARE(events[0].deviceTime, 0xABCDu);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(events[0].data), 8), QByteArray("\1\2\3\4\5\6\7\10", 8));
        QCOMPARE(m_fake.outstanding(), 0);
    }

    void canError_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<int>("flags"); // -1: no event
        QTest::newRow("0 dropped") << 0u << -1;
        QTest::newRow("1 stuff") << 1u << 0x820;
        QTest::newRow("2 form") << 2u << 0x1020;
        QTest::newRow("3 all") << 3u << 0xFF20;
        QTest::newRow("4 bit 1") << 4u << 0x8020;
        QTest::newRow("5 bit 0") << 5u << 0x4020;
        QTest::newRow("6 crc") << 6u << 0x2020;
        QTest::newRow("7 crc") << 7u << 0x2020;
        QTest::newRow("9 error only") << 9u << 0x20;
    }

    void canError()
    {
        QFETCH(quint32, type);
        QFETCH(int, flags);
        KyReference<KyFCDevice> device = board();
        KyFCBase::Handle h = nullptr;
        device->open(h);
        m_fake.injectCanError(Board, 0, type, 77);
        bool empty = false;
        QCOMPARE(device->pollCAN(0, empty), 0u);
        QCOMPARE(empty, flags < 0);
        const QVector<KyFCDevice::CANEvent> events = drain(device.data(), 0);
        device->close(h);
        if (flags < 0) {
            QVERIFY(events.isEmpty());
            return;
        }
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].flags, quint32(flags));
        QCOMPARE(events[0].identifier, 0u);
        QCOMPARE(int(events[0].length), 0);
        QCOMPARE(events[0].deviceTime, 77u);
    }

    // The 4096th event without a read: 4095 kept, the newest marked, the
    // oldest gone; the other controller's ring is not touched.
    void ringOverflow()
    {
        KyReference<KyFCDevice> device = board();
        KyFCBase::Handle h = nullptr;
        device->open(h);
        for (uint32_t i = 0; i < 4096; ++i)
            m_fake.injectCan(Board, 0, i, i, 0, nullptr);
        m_fake.injectCan(Board, 1, 0x7FF, 0, 0, nullptr);
        bool empty = true;
        device->pollCAN(1, empty);
        QVERIFY(!empty);
        const QVector<KyFCDevice::CANEvent> events = drain(device.data(), 0);
        QCOMPARE(events.size(), 4095);
        QCOMPARE(events.first().identifier, 1u);
        QCOMPARE(events.last().identifier, 4095u);
        QCOMPARE(events.last().flags, 0x402u);
        QCOMPARE(events[events.size() - 2].flags, 0x2u);
        QCOMPARE(drain(device.data(), 1).size(), 1);

        // The last close empties the rings.
        m_fake.injectCan(Board, 0, 1, 1, 0, nullptr);
        device->pollCAN(0, empty);
        device->close(h);
        QVERIFY(drain(device.data(), 0).isEmpty());
    }

    // While a FlexRay channel reads the board, CAN polls only look at the
    // ring; what it hands over is there. The last close clears the flag.
    void flexRayIsMaster()
    {
        KyReference<KyFCDevice> device = board();
        KyFCBase::Handle h = nullptr;
        device->open(h);
        device->setFlexRayIsMaster(true);
        m_fake.injectCan(Board, 0, 0x55, 1, 0, nullptr);
        bool empty = false;
        QCOMPARE(device->pollCAN(0, empty), 0u);
        QVERIFY(empty);
        QCOMPARE(m_fake.calls("fcbReceive"), 0);

        KyFCBase::Packet* packets = nullptr;
        QCOMPARE(KyFCBase::api()->receive(h, &packets), 0u);
        QVERIFY(packets && packets->type == KyFCBase::PacketCANFrame);
        device->queueCANEvent(packets);
        KyFCBase::api()->freeMemory(KyFCBase::FreePackets, packets);
        device->pollCAN(0, empty);
        QVERIFY(!empty);
        QCOMPARE(drain(device.data(), 0).size(), 1);

        // Two FlexRay readers; when both have left, CAN polls fetch again
        // while the board stays open for its CAN channel.
        device->setFlexRayIsMaster(true);
        device->setFlexRayIsMaster(false);
        QVERIFY(device->isFlexRayMaster());
        device->setFlexRayIsMaster(false);
        QVERIFY(!device->isFlexRayMaster());
        m_fake.injectCan(Board, 0, 0x56, 2, 0, nullptr);
        QCOMPARE(device->pollCAN(0, empty), 0u);
        QVERIFY(!empty);
        device->close(h);
        QVERIFY(!device->isFlexRayMaster());
    }

    void checkError_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");   // the error text afterwards
        QTest::addColumn<QString>("logged"); // the warning line, empty none
        QTest::newRow("success") << 0u << true << "before" << "";
        QTest::newRow("note") << Note << true << "before" << "NOTE: Op Note: packet buffer almost full";
        QTest::newRow("warning") << Warning << true << "before" << "WARNING: Op Warning: firmware is old";
        QTest::newRow("error") << Error << false << "Hardware failure" << "ERROR: Op Hardware failure";
        QTest::newRow("error without text") << 0x30000099u << false << "<unknown-error>"
                                            << "ERROR: Op <unknown-error>";
    }

    void checkError()
    {
        QFETCH(quint32, code);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QString error = QStringLiteral("before");
        QCOMPARE(KyFCChannelBase::checkError(QStringLiteral("Op"), code, error), ok);
        QCOMPARE(error, text);
        QCOMPARE(s_warnings, logged.isEmpty() ? QStringList() : QStringList{logged});
        QCOMPARE(m_fake.outstanding(), 0);
    }

    // The board clock across its wrap; a failed read is false.
    void clockWrap()
    {
        KyReference<KyFCDevice> device = board();
        KyFCBase::Handle h = nullptr;
        device->open(h);
        ClockChannel channel(device.data());
        channel.setHandle(h);
        m_fake.setClock(Board, 0xFFFFFFF0u, 0);
        qint64 before = 0, after = 0;
        QVERIFY(channel.getDeviceTimeInUs(before));
        m_fake.setClock(Board, 0x10u, 0);
        QVERIFY(channel.getDeviceTimeInUs(after));
        QCOMPARE(after - before, qint64(32));
        m_fake.script("fcbGetCurrentTimeStamp", Error, 1);
        QVERIFY(!channel.getDeviceTimeInUs(after));
        device->close(h);
    }

    // Without fcBase: no boards and one warning with the loader's reason.
    void notInstalled()
    {
        int exitCode = 0;
        const QString output = KyTestChildRun::run(
            QStringLiteral("notInstalledChild"),
            {{QStringLiteral("PELKORA_FCBASE"), QStringLiteral("/nonexistent/libfcbase.so")}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QCOMPARE(output.count(QStringLiteral("fcBase library is not installed")), 1);
        QVERIFY2(output.contains(QStringLiteral("/nonexistent/libfcbase.so: cannot open shared object file")),
                 qPrintable(output));
    }

    void notInstalledChild()
    {
        bool changed = true;
        QVERIFY(enumerate(&changed).isEmpty());
        QVERIFY(!changed);
        QVERIFY(enumerate().isEmpty());
        QCOMPARE(KyFCChannelBase::getErrorText(Error), QStringLiteral("<unknown-error>"));
        int count = 0;
        for (const QString& w : s_warnings)
            count += w.contains(QStringLiteral("fcBase library is not installed"));
        QCOMPARE(count, 1);
    }
};

QTEST_MAIN(TestKyFCDevice)
#include "tst_kyfcdevice.moc"
