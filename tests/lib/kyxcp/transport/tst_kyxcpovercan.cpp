// XCP on CAN and CAN FD through real CAN and CAN FD sources on virtual
// channel 0, a peer on channel 1 playing the slave. Main thread; the
// background writer of otherIdentifiersDoNotExtendTheWait on its own thread.
#include <QtTest/QtTest>

#include "kycandriverfactory.h"
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kytimer.h"
#include "kyxcpovercanfdinterface.h"
#include "kyxcpovercaninterface.h"

#include <atomic>
#include <thread>

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Fd = 0x80000;
constexpr quint32 ExtendedBit = 0x80000000u;

QByteArray ramp(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i + 1));
    return b;
}

} // namespace

class TestKyXCPOverCAN : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void cleanup()
    {
        m_transport.reset();
        if (m_source) {
            m_source->stop();
            m_source->waitForIdle();
        }
        m_source.reset();
        m_bus.closeAll();
    }

    void limits()
    {
        KyReference<KyCANSource> none(new KyCANSource(nullptr, -1, nullptr));
        KyCANInterface* can = qobject_cast<KyCANInterface*>(none.data());
        KyReference<KyXCPInterface> classic(new KyXCPOverCANInterface(can, 1, 2, false));
        KyReference<KyXCPInterface> fd(new KyXCPOverCANFDInterface(can, 1, 2, false, 64));
        QCOMPARE(classic->getMaxPacketLength(), 8);
        QCOMPARE(fd->getMaxPacketLength(), 64);
        QVERIFY(classic->isEntrySplittingAllowed() && fd->isEntrySplittingAllowed());
        QVERIFY(classic->isActive() && !classic->isDTOLengthCorrection());
        QVERIFY(classic->open() && classic->close());
    }

    // Errors of the CAN interface come back unchanged (a source without a
    // channel).
    void errorsPassThrough()
    {
        KyReference<KyCANSource> none(new KyCANSource(nullptr, -1, nullptr));
        KyCANInterface* can = qobject_cast<KyCANInterface*>(none.data());
        for (KyReference<KyXCPInterface> t : {KyReference<KyXCPInterface>(new KyXCPOverCANInterface(can, 1, 2, true)),
                                              KyReference<KyXCPInterface>(
                                                  new KyXCPOverCANFDInterface(can, 1, 2, true, 64))}) {
            QByteArray packet;
            qint64 time = 0;
            QCOMPARE(t->receive(packet, time, 100), int(KyCANFlags::ReadError));
            QCOMPARE(t->send(QByteArray::fromHex("ff00"), 100), int(KyCANFlags::SendNotOnBus));
        }
    }

    void send_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<uint>("transmitId");
        QTest::addColumn<bool>("padding");
        QTest::addColumn<int>("maxDataLength");
        QTest::addColumn<int>("size");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("CAN, 2 bytes") << false << 0x7E0u << false << 8 << 2 << 0x7E0u << Std << ramp(2);
        QTest::newRow("CAN, 2 bytes padded") << false << 0x7E0u << true << 8 << 2 << 0x7E0u << Std
                                             << ramp(2) + QByteArray(6, '\0');
        QTest::newRow("CAN, extended") << false << (ExtendedBit | 0x18DA00F1u) << false << 8 << 3 << 0x18DA00F1u
                                       << Ext << ramp(3);
        QTest::newRow("CAN FD, 8 bytes") << true << 0x7E0u << false << 64 << 8 << 0x7E0u << (Fd | Std) << ramp(8);
        QTest::newRow("CAN FD, 9 to 12") << true << 0x7E0u << false << 64 << 9 << 0x7E0u << (Fd | Std)
                                         << ramp(9) + QByteArray(3, '\0');
        QTest::newRow("CAN FD, 40 to 48") << true << 0x7E0u << false << 64 << 40 << 0x7E0u << (Fd | Std)
                                          << ramp(40) + QByteArray(8, '\0');
        QTest::newRow("CAN FD, 24 stays") << true << 0x7E0u << false << 64 << 24 << 0x7E0u << (Fd | Std) << ramp(24);
        QTest::newRow("CAN FD, extended, 2 bytes") << true << (ExtendedBit | 0x100u) << false << 64 << 2 << 0x100u
                                                   << (Fd | Ext) << ramp(2);
        QTest::newRow("CAN FD, padded to MAX_DLC") << true << 0x7E0u << true << 64 << 2 << 0x7E0u << (Fd | Std)
                                                   << ramp(2) + QByteArray(62, '\0');
        QTest::newRow("CAN FD, padding cuts to MAX_DLC") << true << 0x7E0u << true << 16 << 20 << 0x7E0u
                                                         << (Fd | Std) << ramp(16);
    }
    void send()
    {
        QFETCH(bool, fd);
        QFETCH(uint, transmitId);
        QFETCH(bool, padding);
        QFETCH(int, maxDataLength);
        QFETCH(int, size);
        startSource(fd, transmitId, 0x7E1, padding, maxDataLength);

        QCOMPARE(m_transport->send(ramp(size), 100), 0);
        KyTestCANFrame frame;
        QVERIFY(KyTestCANBus::readOther(m_peer, &frame, 1000));
        QTEST(frame.id, "id");
        QTEST(frame.flags & (Std | Ext | Fd), "flags");
        QTEST(frame.data, "data");
    }

    // Only frames of the receive identifier come through, with their time
    // stamps; an identifier written with bit 31 matches the bare identifier
    // of an extended frame only: the standard frame of the same number (and
    // the other way round) is another identifier.
    void receive_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<uint>("receiveId");
        QTest::addColumn<uint>("frameId");
        QTest::addColumn<uint>("frameFlags");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("CAN, standard") << false << 0x7E1u << 0x7E1u << Std << QByteArray::fromHex("ff0102");
        QTest::newRow("CAN, extended") << false << (ExtendedBit | 0x18DAF100u) << 0x18DAF100u << Ext
                                       << QByteArray::fromHex("ff");
        QTest::newRow("CAN FD, extended") << true << (ExtendedBit | 0x18DAF100u) << 0x18DAF100u << (Fd | Ext)
                                          << ramp(12);
        QTest::newRow("CAN FD, standard") << true << 0x7E1u << 0x7E1u << (Fd | Std) << ramp(64);
        // The standard frame 0x123 the peer writes first is not it.
        QTest::newRow("CAN, extended 0x123") << false << (ExtendedBit | 0x123u) << 0x123u << Ext
                                             << QByteArray::fromHex("ff04");
    }
    void receive()
    {
        QFETCH(bool, fd);
        QFETCH(uint, receiveId);
        QFETCH(uint, frameId);
        QFETCH(uint, frameFlags);
        QFETCH(QByteArray, data);
        startSource(fd, 0x7E0, receiveId, false, 64);

        const quint32 otherFlags = fd ? (Fd | Std) : Std;
        QCOMPARE(KyTestCANBus::write(m_peer, 0x123, QByteArray::fromHex("0102"), otherFlags), 0);
        // The frame's number as the other kind of identifier.
        if (frameId <= 0x7FF) {
            const quint32 otherKind = (frameFlags & Fd) | ((frameFlags & Ext) ? Std : Ext);
            QCOMPARE(KyTestCANBus::write(m_peer, frameId, QByteArray::fromHex("0405"), otherKind), 0);
        }
        QCOMPARE(KyTestCANBus::write(m_peer, frameId, data, frameFlags), 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x124, QByteArray::fromHex("03"), otherFlags), 0);

        QByteArray packet;
        qint64 time = -1;
        QCOMPARE(m_transport->receive(packet, time, 1000), 0);
        QCOMPARE(packet, data);
        QVERIFY(time >= 0);
        QCOMPARE(m_transport->receive(packet, time, 100), -1);
    }

    // Frames of other identifiers arriving all the time do not keep a receive
    // waiting past its time-out; with nothing at all it times out too.
    void otherIdentifiersDoNotExtendTheWait()
    {
        startSource(false, 0x7E0, 0x7E1, false, 8);
        QByteArray packet;
        qint64 time = 0;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_transport->receive(packet, time, 0), -1);
        QCOMPARE(m_transport->receive(packet, time, 200), -1);
        QVERIFY2(timer.elapsed() >= 190 && timer.elapsed() < 600, qPrintable(QString::number(timer.elapsed())));

        std::atomic<bool> stop{false};
        KyCANChannel* peer = m_peer;
        std::thread writer([&stop, peer] {
            while (!stop.load()) {
                KyTestCANBus::write(peer, 0x123, QByteArray::fromHex("01"), Std, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        timer.restart();
        const int result = m_transport->receive(packet, time, 300);
        const qint64 elapsed = timer.elapsed();
        stop.store(true);
        writer.join();
        QCOMPARE(result, -1);
        QVERIFY2(elapsed >= 290 && elapsed < 800, qPrintable(QString::number(elapsed)));
    }

private:
    // The source on channel 0 capturing, the peer on channel 1, the
    // transport on the source.
    void startSource(bool fd, quint32 transmitId, quint32 receiveId, bool padding, int maxDataLength)
    {
        if (fd) {
            const int index = KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
                KyReference<KyCANChannel>(m_bus.channel(0)));
            m_source = new KyCANFDSource(m_bus.channel(0), index, nullptr);
        } else {
            m_source = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), nullptr);
        }
        KyCANChannel* peer = m_bus.channel(1);
        peer->close();
        QVERIFY(peer->open(fd ? KyCANChannel::OpenCanFd : 0) && peer->busOn());
        m_peer = peer;
        m_clock = new KyTimer;
        QVERIFY(m_source->prepare(m_clock.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_source->isReady(); }, 3000));
        KyCANInterface* can = qobject_cast<KyCANInterface*>(m_source.data());
        QVERIFY(can);
        if (fd)
            m_transport = new KyXCPOverCANFDInterface(can, transmitId, receiveId, padding, maxDataLength);
        else
            m_transport = new KyXCPOverCANInterface(can, transmitId, receiveId, padding);
    }

    KyTestCANBus m_bus;
    KyReference<KyDataSource> m_source;
    KyReference<KyTimer> m_clock;
    KyReference<KyXCPInterface> m_transport;
    KyCANChannel* m_peer = nullptr;
};

QTEST_MAIN(TestKyXCPOverCAN)
#include "tst_kyxcpovercan.moc"
