#include <QtTest/QtTest>

#include "fakefcbasecontrol.h"
#include "kyfcdevice.h"
#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"
#include "kyreference.h"

#include <thread>

// The FlexCard FlexRay driver through the FlexRay driver factory, over the
// simulated fcBase library: FlexRay CC-0.0 and CC-0.1 of board 0x1001 share
// one emulated cycle, stepped by the test.

namespace {

constexpr uint32_t Board = FakeFCBase::Board;
using Config = KyFlexRayChannel::ClusterConfig;

struct Record
{
    int result = -99;
    quint16 slot = 0;
    quint8 cycle = 0;
    quint16 length = 0;
    quint32 flags = 0;
    qint64 time = 0;
    QByteArray data;
};

Record receive(KyFlexRayChannel* c, int timeoutInMs = 0)
{
    Record r;
    quint8 payload[254];
    r.result = c->read(r.slot, r.cycle, payload, r.length, r.flags, r.time, timeoutInMs);
    if (r.result == 0)
        r.data = QByteArray(reinterpret_cast<char*>(payload), r.length);
    return r;
}

int transmit(KyFlexRayChannel* c, quint32 mode, quint8 base, quint8 repetition, quint16 slot, const QByteArray& data,
             quint32 flags = 0)
{
    return c->write(mode, base, repetition, slot, reinterpret_cast<const quint8*>(data.constData()),
                    quint16(data.size()), flags, 1);
}

KyReference<KyFCDevice> board()
{
    QList<KyReference<KyFCDevice>> list;
    bool changed;
    KyFCDevice::enumerateFCDevices(list, changed);
    return list.value(0);
}

} // namespace

class TestKyFCFlexRay : public QObject
{
    Q_OBJECT
    KyFlexRayDriver* m_driver = nullptr;
    FakeFCBase m_fake;

    KyFlexRayChannel* channel(int i) { return m_driver->getChannel(i); }
    bool openActive(KyFlexRayChannel* c, const Config& config = Config(), int startupSlot = 0)
    {
        return c->open() && c->activate(config, false, false, true, startupSlot) && c->adjustTimeDrift(true);
    }

private slots:
    void initTestCase()
    {
        for (KyFlexRayDriver* d : KyFlexRayDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("eb-flexcard-flexray-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "eb_flexcard_fr_driver not found in plugins/flexray");
        QVERIFY(m_fake.load());
    }

    void init() { m_fake.setAutomatic(Board, 0); }

    void cleanup()
    {
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            channel(i)->close();
        QCOMPARE(m_fake.openCount(Board), 0);
        QCOMPARE(m_fake.outstanding(), 0);
        m_fake.reset();
    }

    void names()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("EB FlexCard FlexRay driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("EB FlexCard FlexRay interface driver"));
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("FlexCard FlexRay CC-0.1"));
        QVERIFY(m_driver->getChannelName(2).isEmpty() && !m_driver->getChannel(2) && !m_driver->getChannel(-1));
        QCOMPARE(channel(0)->getCapabilities(), 0x380u);
        QCOMPARE(channel(0)->getSerialNumber(), quint64(0x5A5A0001));
        QVERIFY(!channel(0)->close());
        QCOMPARE(channel(0)->getLastErrorString(), QStringLiteral("FlexRay channel not open"));
        QVERIFY(channel(0)->open());
        QVERIFY(!channel(0)->open());
        QCOMPARE(channel(0)->getLastErrorString(), QStringLiteral("FlexRay channel already open"));
        QVERIFY(board()->isFlexRayMaster());
        // The board stays open for another user (a CAN channel): once its
        // FlexRay channels are closed, it is no longer their board to read.
        KyFCBase::Handle other = nullptr;
        QCOMPARE(board()->open(other), 0u);
        QVERIFY(channel(1)->open());
        QVERIFY(channel(0)->close());
        QVERIFY(board()->isFlexRayMaster());
        QVERIFY(channel(1)->close());
        QVERIFY(!board()->isFlexRayMaster());
        board()->close(other);
    }

    void activationChecks_data()
    {
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("payloadLength");
        QTest::addColumn<QString>("error"); // empty: activates
        QTest::newRow("2000 kbit/s") << 2000 << 2 << "Invalid unsupported baudrate setting";
        QTest::newRow("2500 kbit/s") << 2500 << 2 << "";
        QTest::newRow("payload 127") << 10000 << 127 << "";
        QTest::newRow("payload 128") << 10000 << 128 << "Invalid static payload length";
    }

    void activationChecks()
    {
        QFETCH(int, baudRate);
        QFETCH(int, payloadLength);
        QFETCH(QString, error);
        Config config;
        config.baudrate = baudRate;
        config.payloadLengthStatic = payloadLength;
        KyFlexRayChannel* c = channel(0);
        QVERIFY(c->open());
        QCOMPARE(c->activate(config, false, false, false, 0), error.isEmpty());
        QCOMPARE(c->getLastErrorString(), error);
        QCOMPARE(m_fake.calls("fcbFRSetCcConfiguration"), error.isEmpty() ? 1 : 0);
    }

    // The configuration words, the pool buffers, monitoring, and the
    // startup buffer and frame of slot 5; a second activation does nothing.
    void activation()
    {
        Config config;
        config.externOffsetControl = 11;
        config.externRateControl = 12;
        KyFlexRayChannel* c = channel(1);
        QVERIFY(c->open());
        QVERIFY(c->activate(config, true, true, false, 5));
        const QVector<uint32_t> conf = m_fake.lastCall("fcbFRSetCcConfiguration");
        QCOMPARE(conf.size(), 70);
        QCOMPARE(conf[0], 1u); // controller
        const QVector<uint32_t> w = conf.mid(1);
        QCOMPARE(w[0], 3u);
        QCOMPARE(w[1], 5u);   // actionPointOffset
        QCOMPARE(w[2], 67u);  // CASRxLowMax
        QCOMPARE(w[16], 5000u);
        QCOMPARE(w[21], 60u);
        QCOMPARE(w[23], 2u);
        QCOMPARE(w[26], 400600u);
        QCOMPARE(w[31], 3u);
        QCOMPARE(w[45], 200000u);
        QCOMPARE(w[50], 2u);  // wakeupPattern
        QCOMPARE(w[51], 11u);
        QCOMPARE(w[52], 12u);
        QCOMPARE(w.mid(53), QVector<uint32_t>(16, 0));
        QCOMPARE(m_fake.lastCall("fcbFRSetMsgBufCfgMode"), QVector<uint32_t>{7});
        QCOMPARE(m_fake.calls("fcbFRConfigureMessageBuffer"), 25);
        QCOMPARE(m_fake.lastCall("fcbFRConfigureMessageBuffer").mid(2),
                 (QVector<uint32_t>{2, 0, 0, 1u | (2u << 11) | (0x7Fu << 18) | (1u << 28), 0, 3, 0, 0}));
        QCOMPARE(m_fake.lastCall("fcbFRMonitoringStart"), (QVector<uint32_t>{1, 2, 0, 1, 0, 1}));
        const QVector<uint32_t> startup = m_fake.lastCall("fcbFRTransmit");
        QCOMPARE(startup.mid(0, 3), (QVector<uint32_t>{1, 1, 2}));
        QCOMPARE(startup.mid(3), QVector<uint32_t>(4, 0x55));
        QCOMPARE(c->getLastErrorString(), QString());

        QVERIFY(c->activate(config, false, false, false, 0));
        QCOMPARE(m_fake.calls("fcbFRSetCcConfiguration"), 1);
        QVERIFY(c->deactivate());
        QVERIFY(c->activate(config, false, false, false, 0));
        QCOMPARE(m_fake.calls("fcbFRConfigureMessageBuffer"), 25 + 24);
        QCOMPARE(m_fake.calls("fcbFRTransmit"), 1);

        // A failing pool buffer stops the activation; the channel stays
        // marked active until it is closed.
        QVERIFY(c->deactivate());
        m_fake.script("fcbFRConfigureMessageBuffer", 0x30000010, 1);
        QVERIFY(!c->activate(config, false, false, false, 0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Hardware failure"));
        QVERIFY(c->activate(config, false, false, false, 0));
    }

    void transmitArguments_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("repetition");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        const QString power = QStringLiteral("Invalid cycle repetition, must be power of 2");
        QTest::newRow("repetition 0") << 0 << 0 << 5 << 4 << -3 << power;
        QTest::newRow("repetition 3") << 0 << 3 << 5 << 4 << -3 << power;
        QTest::newRow("repetition 128") << 0 << 128 << 5 << 4 << -3 << power;
        QTest::newRow("base 4 of 4") << 4 << 4 << 5 << 4 << -3
                                     << "Invalid base-cycle, must be lower then repetition";
        QTest::newRow("static length 2") << 0 << 1 << 60 << 2 << -3 << "Invalid length of static frame";
        // What the controller cannot hold is refused, never cut: it keeps
        // whole words and 11 bits of the slot (2049 would be static slot 1).
        const QString odd = QStringLiteral("Invalid payload length 5, a FlexRay payload is whole 16-bit words");
        QTest::newRow("dynamic length 5") << 0 << 1 << 61 << 5 << -3 << odd;
        QTest::newRow("255 bytes") << 0 << 1 << 61 << 255 << -3
                                   << "Invalid payload length 255, a FlexRay frame holds at most 254 bytes";
        QTest::newRow("300 bytes") << 0 << 1 << 61 << 300 << -3
                                   << "Invalid payload length 300, a FlexRay frame holds at most 254 bytes";
        QTest::newRow("slot 0") << 0 << 1 << 0 << 4 << -3
                                << "Invalid slot ID 0, the slot does not exist (FlexRay slots are 1 to 2047)";
        QTest::newRow("slot 2048") << 0 << 1 << 2048 << 4 << -3
                                   << "Invalid slot ID 2048, the slot does not exist (FlexRay slots are 1 to 2047)";
        QTest::newRow("slot 2049, 6 bytes") << 0 << 1 << 2049 << 6 << -3
                                            << "Invalid slot ID 2049, the slot does not exist (FlexRay slots are 1 to "
                                               "2047)";
        QTest::newRow("slot 2047, 254 bytes") << 0 << 1 << 2047 << 254 << 0 << "";
        QTest::newRow("base 63 of 64") << 63 << 64 << 5 << 4 << 0 << "";
    }

    void transmitArguments()
    {
        QFETCH(int, base);
        QFETCH(int, repetition);
        QFETCH(int, slot);
        QFETCH(int, length);
        QFETCH(int, result);
        QFETCH(QString, error);
        KyFlexRayChannel* c = channel(0);
        QVERIFY(openActive(c));
        const int reconfigures = m_fake.calls("fcbFRReconfigureMessageBuffer");
        QCOMPARE(transmit(c, 0, quint8(base), quint8(repetition), quint16(slot), QByteArray(length, 'x')), result);
        QCOMPARE(c->getLastErrorString(), error);
        QCOMPARE(m_fake.calls("fcbTransmit"), result == 0 ? 1 : 0);
        // A refused transmission configures no buffer.
        QCOMPARE(m_fake.calls("fcbFRReconfigureMessageBuffer"), reconfigures + (result == 0 ? 1 : 0));
        if (result == 0) {
            QCOMPARE(m_fake.lastCall("fcbFRReconfigureMessageBuffer")[5] & 0x7FFu, uint32_t(slot));
            QCOMPARE(m_fake.lastCall("fcbTransmit")[1], uint32_t(length / 2));
        }
    }

    // 24 buffers: the 25th key is refused until a key is switched off;
    // repeating a transmission only writes data; flags pick the channels.
    void buffers()
    {
        KyFlexRayChannel* c = channel(0);
        QVERIFY(openActive(c));
        const QByteArray four("abcd");
        for (int slot = 1; slot <= 24; ++slot)
            QCOMPARE(transmit(c, 0, 0, 1, quint16(slot), four), 0);
        QCOMPARE(transmit(c, 0, 0, 1, 25, four), -4);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("No free transmit buffers"));
        QCOMPARE(transmit(c, 2, 0, 1, 30, four), 0); // no buffer: nothing to do
        const int reconfigures = m_fake.calls("fcbFRReconfigureMessageBuffer");
        QCOMPARE(transmit(c, 2, 0, 1, 3, four), 0);
        QCOMPARE(m_fake.calls("fcbFRReconfigureMessageBuffer"), reconfigures + 1);
        QCOMPARE(m_fake.lastCall("fcbFRReconfigureMessageBuffer")[3], 0u); // word 1 off
        QCOMPARE(transmit(c, 0, 1, 4, 25, four, 0x6000 | 0x10), 0);
        const QVector<uint32_t> words = m_fake.lastCall("fcbFRReconfigureMessageBuffer").mid(2);
        QCOMPARE(words[1], 3u);
        QCOMPARE(words[2], 5u);
        QCOMPARE(words[3] & 0x7FFu, 25u);
        QVERIFY(words[3] & (1u << 25));
        QCOMPARE(words[4], 1u);
        // The same transmission with new data: no reconfiguration.
        const int before = m_fake.calls("fcbFRReconfigureMessageBuffer");
        QCOMPARE(transmit(c, 0, 1, 4, 25, QByteArray("wxyz"), 0x6000 | 0x10), 0);
        QCOMPARE(m_fake.calls("fcbFRReconfigureMessageBuffer"), before);
        QCOMPARE(m_fake.lastCall("fcbTransmit").mid(1),
                 (QVector<uint32_t>{2, 'w', 'x', 'y', 'z'}));
        // Channel A alone is another key.
        QCOMPARE(transmit(c, 0, 1, 4, 25, four, 0x2000), -4);
    }

    // Two schedules of one slot whose cycle codes agree in the low four
    // bits (1 of 4: 5, 5 of 16: 21) keep a buffer each.
    void schedulesOfOneSlot()
    {
        KyFlexRayChannel* tx = channel(0);
        KyFlexRayChannel* rx = channel(1);
        QVERIFY(openActive(tx) && openActive(rx));
        QCOMPARE(transmit(tx, 0, 1, 4, 5, QByteArray("\x01\x01\x01\x01", 4)), 0);
        QCOMPARE(transmit(tx, 0, 5, 16, 5, QByteArray("\x02\x02\x02\x02", 4)), 0);
        QCOMPARE(m_fake.calls("fcbFRReconfigureMessageBuffer"), 2);
        QCOMPARE(m_fake.lastCall("fcbFRReconfigureMessageBuffer")[4], 21u);
        m_fake.runCycles(Board, 22);
        QStringList got;
        for (Record r = receive(rx, 30); r.result == 0; r = receive(rx, 30))
            got << QStringLiteral("%1:%2").arg(r.cycle).arg(int(r.data.at(0)));
        QCOMPARE(got, (QStringList{"1:1", "5:1", "5:2", "9:1", "13:1", "17:1", "21:1", "21:2"}));
        // The startup buffer is the key of base 0, repetition 1 in its slot.
        QVERIFY(tx->close() && tx->open());
        QVERIFY(tx->activate(Config(), false, false, false, 7));
        const int reconfigures = m_fake.calls("fcbFRReconfigureMessageBuffer");
        QCOMPARE(transmit(tx, 0, 0, 1, 7, QByteArray("abcd")), 0);
        QCOMPARE(m_fake.calls("fcbFRReconfigureMessageBuffer"), reconfigures);
    }

    // Transmit, activation and deactivation share the buffer records under
    // one lock: two threads taking and releasing buffers lose none.
    void concurrentTransmit()
    {
        KyFlexRayChannel* c = channel(0);
        QVERIFY(openActive(c));
        std::atomic<int> failures{0};
        auto worker = [&](int firstSlot) {
            for (int i = 0; i < 3000; ++i) {
                const quint16 slot = quint16(firstSlot + i % 12);
                if (transmit(c, 0, 0, 1, slot, QByteArray("abcd")) != 0 || transmit(c, 2, 0, 1, slot, "abcd") != 0)
                    ++failures;
            }
        };
        std::thread a(worker, 1), b(worker, 13);
        a.join();
        b.join();
        QCOMPARE(failures.load(), 0);
        for (int slot = 31; slot < 31 + 24; ++slot)
            QCOMPARE(transmit(c, 0, 0, 1, quint16(slot), QByteArray("abcd")), 0);
        QCOMPARE(transmit(c, 0, 0, 1, 55, QByteArray("abcd")), -4);
    }

    // A buffer written on CC-0.0 in cycles 1 mod 4 reaches CC-0.1 in those
    // cycles; CC-0.0 reads its acknowledgements.
    void emulatedCycle()
    {
        KyFlexRayChannel* tx = channel(0);
        KyFlexRayChannel* rx = channel(1);
        QVERIFY(openActive(tx) && openActive(rx));
        QCOMPARE(transmit(tx, 0, 1, 4, 5, QByteArray("\x2a\x02\x03\x04", 4)), 0);
        m_fake.runCycles(Board, 10);
        QStringList got;
        for (Record r = receive(rx, 30); r.result == 0; r = receive(rx, 30))
            got << QStringLiteral("%1:%2:%3:%4").arg(r.slot).arg(r.cycle).arg(r.flags, 0, 16).arg(QString(r.data.toHex()));
        QCOMPARE(got, (QStringList{"5:1:6000:2a020304", "5:5:6000:2a020304", "5:9:6000:2a020304"}));
        int acks = 0;
        for (Record r = receive(tx, 30); r.result == 0; r = receive(tx, 30)) {
            QCOMPARE(r.flags, 0x6040u);
            ++acks;
        }
        QCOMPARE(acks, 3);
        // Off: silent afterwards.
        QCOMPARE(transmit(tx, 2, 1, 4, 5, QByteArray(4, 0)), 0);
        m_fake.runCycles(Board, 8);
        QCOMPARE(receive(rx, 30).result, -1);
    }

    void frameFlags_data()
    {
        QTest::addColumn<quint32>("header");
        QTest::addColumn<quint32>("status");
        QTest::addColumn<quint32>("channel");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("length");
        QTest::newRow("null frame") << (7u | (2u << 16)) << 0u << 1u << 0x2004u << 4;
        QTest::newRow("startup sync") << (7u | (1u << 11) | (1u << 12) | (1u << 13) | (2u << 16)) << 0u << 2u
                                      << 0x4003u << 4;
        QTest::newRow("preamble both") << (7u | (1u << 13) | (1u << 14) | (2u << 16)) << 0u << 3u << 0x6010u << 4;
        QTest::newRow("status bits") << (7u | (1u << 13) | (2u << 16)) << 0xEu << 0u << 0x1A0u << 4;
        QTest::newRow("127 words") << (7u | (1u << 13) | (127u << 16)) << 0u << 1u << 0x2000u << 254;
    }

    void frameFlags()
    {
        QFETCH(quint32, header);
        QFETCH(quint32, status);
        QFETCH(quint32, channel);
        QFETCH(quint32, flags);
        QFETCH(int, length);
        KyFlexRayChannel* c = this->channel(0);
        QVERIFY(openActive(c));
        QByteArray payload(254, 0);
        for (int i = 0; i < 254; ++i)
            payload[i] = char(i);
        m_fake.injectFrame(Board, 0, header | (9u << 23), reinterpret_cast<const uint8_t*>(payload.constData()),
                           254, channel, status, 1000);
        const Record r = receive(c, 100);
        QCOMPARE(r.result, 0);
        QCOMPARE(r.slot, quint16(7));
        QCOMPARE(int(r.cycle), 9);
        QCOMPARE(r.flags, flags);
        QCOMPARE(int(r.length), length);
        QCOMPARE(r.data, payload.left(length));
    }

    void eventTexts_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<quint32>("eventType");
        QTest::addColumn<quint32>("detail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("slot");
        QTest::newRow("clock correction")
            << 3u << 5u << (0xDu | (1u << 4) | (2u << 8) | (3u << 12) | (4u << 16))
            << "ClockCorrectionFailure MOC MRC OCLR \nSyncFramesEvenA: 1\nSyncFramesEvenB: 2\nSyncFramesOddA: 3"
               "\nSyncFramesOddB: 4"
            << 0xFFFFu;
        QTest::newRow("slot boundary A&B") << 3u << 13u << 3u << "SlotBoundaryViolation Channel A&B" << 0xFFFFu;
        QTest::newRow("slot boundary") << 3u << 13u << 0u << "SlotBoundaryViolation" << 0xFFFFu;
        QTest::newRow("parity") << 3u << 6u << 0u << "ParityErrorInternal E-Ray Error" << 0xFFFFu;
        QTest::newRow("POC") << 3u << 2u << 4u << "POCErrorModeChanged State: 4" << 0xFFFFu;
        QTest::newRow("sync below")
            << 3u << 3u << 0x4321u
            << "SyncFramesBelowMinimum\nSyncFramesEvenA: 1\nSyncFramesEvenB: 2\nSyncFramesOddA: 3\nSyncFramesOddB: 4"
            << 0xFFFFu;
        QTest::newRow("unknown error") << 3u << 30u << 0u << "<unknown>" << 0xFFFFu;
        QTest::newRow("wake-up WUP") << 4u << 1u << 2u << "Cycle: 7 WakeupStatusReceiveWUP" << 0xFFFEu;
        QTest::newRow("startup") << 4u << 3u << 0u << "Cycle: 7 StartupCompletedSuccessfully" << 0xFFFEu;
        QTest::newRow("MTS B") << 4u << 7u << 0u << "Cycle: 7 MTSReceivedonChannelB" << 0xFFFEu;
        QTest::newRow("other status") << 4u << 9u << 0u << "Cycle: 7 " << 0xFFFEu;
    }

    void eventTexts()
    {
        QFETCH(quint32, type);
        QFETCH(quint32, eventType);
        QFETCH(quint32, detail);
        QFETCH(QString, text);
        QFETCH(quint32, slot);
        KyFlexRayChannel* c = channel(0);
        QVERIFY(openActive(c));
        m_fake.injectEvent(Board, type, eventType, 500, 7, detail, 0);
        const Record r = receive(c, 100);
        QCOMPARE(r.result, 0);
        QCOMPARE(QString::fromUtf8(r.data), text);
        QCOMPARE(quint32(r.slot), slot);
        QCOMPARE(int(r.cycle), 7);
        QCOMPARE(r.flags, type == 3 ? 0x10000u : 0x20000u);
    }

    // One list: a CAN frame, an unknown packet, an info packet, a frame of
    // the other controller and an acknowledgement.
    void packetList()
    {
        KyFlexRayChannel* c = channel(0);
        KyFlexRayChannel* other = channel(1);
        QVERIFY(openActive(c) && openActive(other));
        const uint8_t can[8] = {9};
        m_fake.injectCan(Board, 1, 0x321, 5, 1u << 8, can);
        m_fake.injectFrame(Board, 0, 3u | (1u << 13) | (1u << 16), can, 2, 1, 0, 6);
        m_fake.injectEvent(Board, 12, 0, 0, 0, 0, 0);
        m_fake.injectEvent(Board, 1, 4, 7, 0xABC | (5u << 12), 2 | (5u << 4), 0);
        m_fake.injectFrame(Board, 1, 8u | (1u << 13) | (1u << 16), can, 2, 2, 0, 8);
        m_fake.injectAck(Board, 0, 3, 9u | (1u << 13) | (1u << 16) | (1u << 25), can, 2, 1, 9);

        // The CAN frame goes to the board, the FlexRay frame comes back in
        // the same call.
        Record r = receive(c, 100);
        QCOMPARE(r.result, 0);
        QCOMPARE(r.slot, quint16(3));
        KyFCDevice::CANEvent event;
        QVERIFY(board()->receiveCAN(1, event));
        QCOMPARE(event.identifier, 0x321u);
        r = receive(c, 100);
        QCOMPARE(r.result, -2);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Unknown/invalid message received"));
        r = receive(c, 100);
        QCOMPARE(r.result, 0);
        QCOMPARE(r.flags, 0x8008u);
        QCOMPARE(r.slot, quint16(0));
        QCOMPARE(int(r.cycle), 4);
        QCOMPARE(r.data, QByteArray::fromHex("bc0a0000" "05000000" "02000000" "05000000"));
        r = receive(c, 100);
        QCOMPARE(r.result, 0);
        QCOMPARE(r.slot, quint16(9));
        QCOMPARE(r.flags, 0x2060u);
        QCOMPARE(int(r.cycle), 3);
        // Slot 8 was CC-0.1's: it waits for that channel.
        QCOMPARE(receive(c, 0).result, -1);
        r = receive(other, 0);
        QCOMPARE(r.result, 0);
        QCOMPARE(r.slot, quint16(8));
        QCOMPARE(r.flags, 0x4000u);
    }

    // With one FlexRay channel of the board open it reads every FlexRay
    // packet, whatever controller the packet names: nobody else would.
    void oneOpenChannelKeepsEveryFrame()
    {
        KyFlexRayChannel* c = channel(0);
        QVERIFY(openActive(c));
        const uint8_t data[2] = {7, 8};
        m_fake.injectFrame(Board, 1, 8u | (1u << 13) | (1u << 16), data, 2, 2, 0, 8);
        const Record r = receive(c, 100);
        QCOMPARE(r.result, 0);
        QCOMPARE(r.slot, quint16(8));
        QCOMPARE(receive(c, 0).result, -1);
    }

    void idleAndFailures()
    {
        KyFlexRayChannel* c = channel(0);
        QVERIFY(openActive(c));
        const int receives = m_fake.calls("fcbReceive");
        QElapsedTimer t;
        t.start();
        QCOMPARE(receive(c, 0).result, -1);
        QCOMPARE(m_fake.calls("fcbReceive"), receives + 1);
        QVERIFY(t.elapsed() < 100);
        m_fake.script("fcbReceive", 0x30000010, 1);
        QCOMPARE(receive(c, 0).result, -2);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Hardware failure"));
        m_fake.script("fcbGetCurrentTimeStamp", 0x30000010, 1);
        QCOMPARE(receive(c, 0).result, -2);
        // Pending packets are given back at close.
        m_fake.injectEvent(Board, 5, 0, 0, 0, 0, 0);
        m_fake.injectEvent(Board, 5, 0, 0, 0, 0, 0);
        m_fake.injectFrame(Board, 0, 3u | (1u << 16), nullptr, 0, 1, 0, 6);
        m_fake.injectFrame(Board, 0, 4u | (1u << 16), nullptr, 0, 1, 0, 6);
        QCOMPARE(receive(c, 50).result, 0);
        QVERIFY(m_fake.outstanding() > 0);
        QVERIFY(c->close());
        QCOMPARE(m_fake.outstanding(), 0);
    }
};

QTEST_MAIN(TestKyFCFlexRay)
#include "tst_kyfcflexray.moc"
