#include <QtTest/QtTest>

#include "kytestcanframe.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyglobalsettings.h"
#include "kyreference.h"
#include "kyvirtualcandatagram.h"

#include <QtNetwork/QUdpSocket>

#include <atomic>

// The virtual CAN driver through the factory, as sources and the settings
// dialog reach it (invokables and the "network" property by name).

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Ack = 0x40, Fd = 0x80000;

using Frame = KyTestCANFrame;

Frame readFrame(KyCANChannel* channel, int timeoutInMs = 0)
{
    return kyTestReadFrame(channel, timeoutInMs);
}

int write(KyCANChannel* channel, quint32 id, int length, quint32 flags, int timeoutInMs = 0)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = char(i);
    return channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(length), flags, timeoutInMs);
}

int pending(KyCANChannel* channel)
{
    int n = 0;
    while (readFrame(channel).result == 0)
        ++n;
    return n;
}

// The datagram of one frame as it must be on the wire, written out by hand.
QByteArray fixtureDatagram()
{
    QByteArray d(136, '\0');
    const char head[] = {0x42, 0x14, 0x42, 0x21,                          // magic, little-endian
                         0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // host id
                         0x18, char(0xDA), char(0xF1), 0x10,              // id 0x18DAF110
                         0x00, 0x08, 0x00, 0x04,                          // flags 0x80004
                         12, 0};                                          // length, zero
    memcpy(d.data(), head, sizeof(head));
    for (int i = 0; i < 12; ++i)
        d[22 + i] = char(0xA0 + i);
    memcpy(d.data() + 86, "default", 7);
    return d;
}


// Counts warnings that contain a text, from any thread; with holdInMs, a
// matching warning on a thread other than the main thread sleeps that long
// (to keep the network thread busy at a known point).
class WarningCounter
{
public:
    explicit WarningCounter(const QString& text, int holdInMs = 0)
    {
        s_text = text;
        s_holdInMs = holdInMs;
        s_count.store(0);
        s_previous = qInstallMessageHandler(&WarningCounter::handler);
    }
    ~WarningCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count.load(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && message.contains(s_text)) {
            s_count.fetch_add(1);
            if (s_holdInMs > 0 && QThread::currentThread() != qApp->thread())
                QThread::msleep(ulong(s_holdInMs));
        }
        s_previous(type, context, message);
    }
    static QString s_text;
    static int s_holdInMs;
    static std::atomic<int> s_count;
    static QtMessageHandler s_previous;
};
QString WarningCounter::s_text;
int WarningCounter::s_holdInMs = 0;
std::atomic<int> WarningCounter::s_count{0};
QtMessageHandler WarningCounter::s_previous = nullptr;

} // namespace

class TestKyVirtualCAN : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        // Forwarded frames go to a loopback peer of this test, never out.
        m_settings->setString(QStringLiteral("virtualCANForwardAddress"), QStringLiteral("127.0.0.2"), false);
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("virtual-can-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "virtual_can_driver not found in plugins/can");
    }

    void cleanup()
    {
        for (int i = 0; i < m_driver->getChannelCount(); ++i) {
            KyCANChannel* c = m_driver->getChannel(i);
            c->close(); // fails harmlessly on closed ones
            c->setProperty("network", QStringLiteral("default"));
            c->setBusParameters(1000000, 75, 1);
        }
        QMetaObject::invokeMethod(m_driver, "setForwardOnNetworkEnabked", Q_ARG(bool, false));
    }

    void defaults()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("Pelkora Virtual CAN driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("Virtual CAN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 1);
        QCOMPARE(m_driver->getChannelCount(), 4);
        QVERIFY(!m_driver->getChannel(4) && !m_driver->getChannel(-1));
        QStringList names;
        for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getChannelList()) {
            names << c->getObjectText();
            QCOMPARE(c->property("network").toString(), QStringLiteral("default"));
            QCOMPARE(c->getCapabilities(), 0x90000u);
            QCOMPARE(c->getDriver(), m_driver);
        }
        QCOMPARE(names, (QStringList{"Virtual CAN channel 0", "Virtual CAN channel 1", "Virtual CAN channel 2",
                                      "Virtual CAN channel 3"}));
        QCOMPARE(KyCANDriverFactory::instance()->getCanFDChannelList().size(), 4);
        QCOMPARE(m_driver->getChannelName(2), QStringLiteral("Virtual CAN channel 2"));
        QCOMPARE(m_driver->getChannel(0)->getSerialNumber(), quint64(0x82FF0000));
        QCOMPARE(m_driver->getChannel(3)->getSerialNumber(), quint64(0x82FF0003));
        // Missing keys were stored with their defaults.
        QCOMPARE(m_settings->getString(QStringLiteral("numberOfVirtualCANChannels")), QStringLiteral("4"));
        QCOMPARE(m_settings->getString(QStringLiteral("virtualCANForwardUDPPort")), QStringLiteral("42014"));
        QVERIFY(m_settings->getSwitch(QStringLiteral("virtualCANEnabled")));
    }

    void echoAndNetworks()
    {
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* p = m_driver->getChannel(1);
        KyCANChannel* off = m_driver->getChannel(2);
        KyCANChannel* other = m_driver->getChannel(3);
        other->setProperty("network", QStringLiteral("bench"));
        QCOMPARE(m_settings->getString(QStringLiteral("VirtualCAN3Network")), QStringLiteral("bench"));
        for (KyCANChannel* c : {w, p, off, other})
            QVERIFY(c->open(0));
        for (KyCANChannel* c : {w, p, other})
            QVERIFY(c->busOn());

        QCOMPARE(write(w, 0x123, 3, Std), 0);
        const Frame echo = readFrame(w);
        QCOMPARE(echo.result, 0);
        QCOMPARE(echo.flags, Std | Ack);
        const Frame got = readFrame(p);
        QCOMPARE(got.result, 0);
        QCOMPARE(got.id, 0x123u);
        QCOMPARE(got.flags, Std);
        QCOMPARE(got.data, QByteArray("\x00\x01\x02", 3));
        QVERIFY(got.time <= w->getCurrentTimeInUs());
        QCOMPARE(pending(off), 0);   // off bus
        QCOMPARE(pending(other), 0); // another network

        // The peer set is fixed at the writer's open.
        p->setProperty("network", QStringLiteral("bench"));
        QCOMPARE(write(w, 0x124, 0, Ext), 0);
        QCOMPARE(readFrame(p).id, 0x124u);
        QVERIFY(w->close());
        QVERIFY(w->open(0));
        QVERIFY(w->busOn());
        QCOMPARE(write(w, 0x125, 0, Std), 0);
        QCOMPARE(pending(p), 0);
        QCOMPARE(pending(w), 1); // close dropped the echo of 0x124; only 0x125's is left
    }

    void fdAndClassicPeers()
    {
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* fd = m_driver->getChannel(1);
        KyCANChannel* classic = m_driver->getChannel(2);
        QVERIFY(w->open(KyCANChannel::OpenCanFd));
        QVERIFY(fd->open(KyCANChannel::OpenCanFd));
        QVERIFY(classic->open(0));
        QVERIFY(!classic->setBusParametersFd(2000000, 80, 1));
        QVERIFY(fd->setBusParametersFd(8000000, 80, 1));
        QVERIFY(!fd->setBusParametersFd(8000001, 80, 1));
        QVERIFY(classic->busOn());
        // Only the classic peer is on bus: it counts as reached, gets nothing.
        QCOMPARE(write(w, 0x10, 64, Std | Fd), 0);
        QCOMPARE(pending(classic), 0);
        QVERIFY(fd->busOn());
        QCOMPARE(write(w, 0x11, 64, Std | Fd), 0);
        const Frame got = readFrame(fd);
        QCOMPARE(got.length, 64u);
        QCOMPARE(got.flags, Std | Fd);
        QCOMPARE(pending(classic), 0);
        QCOMPARE(write(w, 0x12, 8, Std), 0); // classic frames reach everyone
        QCOMPARE(pending(classic), 1);
    }

    void writeErrors_data()
    {
        QTest::addColumn<bool>("fdChannel");
        QTest::addColumn<int>("length");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        const QString dlc = QStringLiteral("Invalid parameter, DLC > 8");
        const QString lengths = QStringLiteral(
            "Invalid parameter, allowed data length can be one of the following 0-8, 12, 16, 20, 24, 32, 48, 64.");
        QTest::newRow("classic 12") << false << 12 << (Std | Fd) << -3 << dlc;
        QTest::newRow("fd channel, no fd flag") << true << 12 << Std << -3 << dlc;
        for (int n : {12, 16, 20, 24, 32, 48, 64})
            QTest::addRow("fd %d", n) << true << n << (Std | Fd) << 0 << QString();
        for (int n : {28, 36, 40, 44, 52, 56, 60, 65})
            QTest::addRow("fd %d", n) << true << n << (Ext | Fd) << -3 << lengths;
        QTest::newRow("no id kind") << false << 8 << 0u << -3
                                    << QStringLiteral("Message type Standard or Extended must be specified");
        QTest::newRow("standard wins over extended") << false << 8 << (Std | Ext) << 0 << QString();
    }

    void writeErrors()
    {
        QFETCH(bool, fdChannel);
        QFETCH(int, length);
        QFETCH(uint, flags);
        QFETCH(int, result);
        QFETCH(QString, text);
        KyCANChannel* c = m_driver->getChannel(0);
        QVERIFY(c->open(fdChannel ? KyCANChannel::OpenCanFd : 0));
        QVERIFY(c->busOn());
        QCOMPARE(write(c, 0x7FF, length, flags), result);
        if (result != 0)
            QCOMPARE(c->getLastErrorString(), text);
    }

    void channelStates()
    {
        KyCANChannel* a = m_driver->getChannel(0);
        KyCANChannel* b = m_driver->getChannel(1);
        // Not open: no peer.
        QCOMPARE(write(a, 1, 1, Std), -4);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Failed to transmit, bus-off"));
        QVERIFY(!a->close());
        QCOMPARE(a->getLastErrorString(), QStringLiteral("CAN channel not open"));
        QVERIFY(!a->open(KyCANChannel::OpenShared));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Shared mode not supported on this CAN channel"));
        QVERIFY(a->open(0));
        QVERIFY(!a->open(0));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("CAN channel already open"));
        QVERIFY(b->open(0));
        // Open but every peer off bus.
        QCOMPARE(write(a, 1, 1, Std), -4);
        QVERIFY(b->busOn());
        QCOMPARE(write(a, 1, 1, Std), 0);
        QVERIFY(b->busOff());
        QCOMPARE(write(a, 1, 1, Std), -4);
        QCOMPARE(readFrame(b).result, 0); // what came before bus-off stays
        // An empty queue answers at once.
        QElapsedTimer t;
        t.start();
        QCOMPARE(readFrame(b, 0).result, -1);
        QVERIFY(t.elapsed() < 50);
        QVERIFY(!a->setBusParameters(9999, 75, 1));
        QVERIFY(!a->setBusParameters(1000001, 75, 1));
        QVERIFY(a->setDriverMode(1));
    }

    void errorTextsArePerThread()
    {
        KyCANChannel* c = m_driver->getChannel(0);
        QVERIFY(!c->close());
        QString otherText;
        QThread* other = QThread::create([&] {
            write(c, 1, 1, 0);
            otherText = c->getLastErrorString();
        });
        other->start();
        QVERIFY(other->wait(5000));
        delete other;
        QCOMPARE(otherText, QStringLiteral("Message type Standard or Extended must be specified"));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("CAN channel not open"));
    }

    void fullPeerQueue()
    {
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* p = m_driver->getChannel(1);
        QVERIFY(w->open(0));
        QVERIFY(p->open(0));
        QVERIFY(p->busOn()); // the writer stays off bus: no echo
        for (int i = 0; i < 2047; ++i)
            QCOMPARE(write(w, quint32(i), 0, Std), 0);
        QCOMPARE(write(w, 1, 0, Std), -2);
        QCOMPARE(w->getLastErrorString(), QStringLiteral("Transmit timeout"));
        QCOMPARE(write(w, 1, 0, Std, 20), -1);
        QCOMPARE(readFrame(p).id, 0u); // nothing lost before the full queue
        QCOMPARE(write(w, 1, 0, Std), 0);
    }

    // A writer whose own receive queue is full (its reader lags behind the
    // acknowledges) still sends: the acknowledge is lost, marked as an
    // overrun on the next one, and the peers get the frame.
    void fullOwnQueueLosesOnlyTheAcknowledge()
    {
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* p = m_driver->getChannel(1);
        QVERIFY(w->open(0));
        QVERIFY(p->open(0));
        QVERIFY(w->setBusParameters(0, 75, 1));
        QVERIFY(w->busOn());
        QVERIFY(p->busOn());
        for (int i = 0; i < 2047; ++i)
            QCOMPARE(write(w, 0x100, 0, Std), 0);
        QCOMPARE(pending(p), 2047);
        QCOMPARE(write(w, 0x7FF, 1, Std), 0);
        const Frame got = readFrame(p);
        QCOMPARE(got.id, 0x7FFu);
        QCOMPARE(got.flags & Ack, 0u);
        QCOMPARE(pending(w), 2047); // the acknowledge of 0x7FF is lost
        QCOMPARE(write(w, 0x123, 0, Std), 0);
        const Frame ack = readFrame(w);
        QCOMPARE(ack.id, 0x123u);
        QCOMPARE(ack.flags, Std | Ack | 0x400u);
        QCOMPARE(readFrame(p).flags, Std);
    }

    void throttleAt500k()
    {
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* p = m_driver->getChannel(1);
        QVERIFY(w->open(0));
        QVERIFY(p->open(0));
        QVERIFY(w->setBusParameters(500000, 75, 1));
        QVERIFY(p->busOn());
        // Started before bus-on, so this timer never reads less than the channel
        // clock that busOn starts: its first 100 ms window.
        QElapsedTimer window;
        window.start();
        QVERIFY(w->busOn());
        int granted = 0;
        while (write(w, 0x100, 8, Std) == 0)
            ++granted;
        const qint64 elapsed = window.elapsed();
        QCOMPARE(w->getLastErrorString(), QStringLiteral("Transmit timeout"));
        // 50000 bits per window, 108 bits per frame.
        if (elapsed < 90)
            QCOMPARE(granted, 462);
        else
            QVERIFY(granted >= 462); // a slow machine crossed into the next window

        // A time-out shorter than the rest of the window: refused after it.
        QElapsedTimer t;
        t.start();
        if (window.elapsed() < 50) {
            const int result = write(w, 0x101, 8, Std, 20);
            // A grant needs the next window: only a sleep overrun by some 50 ms gets there.
            if (window.elapsed() < 100) {
                QCOMPARE(result, -1);
                QVERIFY(t.elapsed() >= 15);
            }
        }
        // A longer one waits for the next window and is granted there.
        t.restart();
        QCOMPARE(write(w, 0x102, 8, Std, 300), 0);
        QVERIFY(window.elapsed() >= 90);
        QVERIFY(t.elapsed() < 250);
        QVERIFY(w->getBusLoad() > 0);

        QVERIFY(w->busOff());
    }

    // A bit rate of 0 takes the pacing away: a channel whose window is
    // spent sends on at once, far beyond what any bit rate grants in one
    // window; a rate set again paces again.
    void bitRateZeroIsUnpaced()
    {
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* p = m_driver->getChannel(1);
        QVERIFY(w->open(0));
        QVERIFY(p->open(0));
        QVERIFY(w->setBusParameters(500000, 75, 1));
        QVERIFY(p->busOn()); // the writer stays off bus: no echo
        while (write(w, 0x100, 8, Std) == 0) {
        }
        pending(p);
        QVERIFY(w->setBusParameters(0, 75, 1));
        // 1 Mbit/s grants 925 such frames per 100 ms window.
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(write(w, 0x101, 8, Std), 0);
        QCOMPARE(w->getBusLoad(), 0); // no rate, no percentage of it
        QCOMPARE(pending(p), 2000);

        QVERIFY(w->setBusParameters(10000, 75, 1)); // 1000 bits per window
        int granted = 0;
        while (granted < 100 && write(w, 0x102, 8, Std) == 0)
            ++granted;
        QVERIFY2(granted <= 18, qPrintable(QString::number(granted))); // 9 per window; the clock may cross one
        QVERIFY(!w->setBusParameters(-1, 75, 1));
    }

    void busOffEndsAWaitForBusTime()
    {
        // A writer that filled the window waits for the next one; going off
        // bus early in the window must end that wait at once, refused. The
        // next window starts 100 ms after bus-on at the earliest, so a wait
        // that only ends there shows a missing wake-up.
        KyCANChannel* w = m_driver->getChannel(0);
        KyCANChannel* p = m_driver->getChannel(1);
        QVERIFY(w->open(0));
        QVERIFY(p->open(0));
        QVERIFY(w->setBusParameters(500000, 75, 1));
        QVERIFY(p->busOn());
        bool conclusive = false;
        for (int attempt = 0; attempt < 5 && !conclusive; ++attempt) {
            w->busOff();
            QElapsedTimer window; // never behind the channel clock that busOn restarts
            window.start();
            QVERIFY(w->busOn());
            std::atomic<bool> waiting{false};
            std::atomic<qint64> returnedAt{-1};
            int result = 0;
            QString text;
            QThread* writer = QThread::create([&] {
                while (write(w, 0x103, 8, Std) == 0) {
                }
                waiting.store(true);
                result = write(w, 0x104, 8, Std, 1000); // waits for the next window
                returnedAt.store(window.elapsed());
                text = w->getLastErrorString();
            });
            writer->start();
            while (!waiting.load() && window.elapsed() < 60)
                QThread::usleep(200);
            QThread::msleep(10); // into the wait
            const qint64 offAt = window.elapsed();
            QVERIFY(w->busOff());
            QVERIFY(writer->wait(5000));
            delete writer;
            pending(p);
            // Only a bus-off well before the next window tells the two apart.
            if (!waiting.load() || offAt > 70)
                continue;
            conclusive = true;
            QCOMPARE(result, -1);
            QCOMPARE(text, QStringLiteral("Transmit timeout"));
            QVERIFY2(returnedAt.load() < 100, qPrintable(QStringLiteral("bus-off at %1 ms, write returned at %2 ms")
                                                             .arg(offAt)
                                                             .arg(returnedAt.load())));
        }
        QVERIFY2(conclusive, "the machine was too slow to go off bus early in a window");
    }

    void enumerationWaitsForTheLastClose()
    {
        KyCANDriverFactory* factory = KyCANDriverFactory::instance();
        QSignalSpy updated(factory, &KyCANDriverFactory::channelListUpdated);
        KyReference<KyCANChannel> old(m_driver->getChannel(0));
        QVERIFY(old->open(0));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 6)));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(m_driver->getChannelCount(), 4); // unchanged under an open channel
        QCOMPARE(m_settings->getString(QStringLiteral("numberOfVirtualCANChannels")), QStringLiteral("6"));
        QVERIFY(!m_driver->enumerateDevices());

        QVERIFY(old->close());
        QCOMPARE(updated.count(), 2);
        QCOMPARE(m_driver->getChannelCount(), 6);
        QVERIFY(m_driver->getChannel(0) != old.data()); // new objects, the old one detached

        // The deferred enumeration ran once: later closes announce nothing.
        KyCANChannel* fresh = m_driver->getChannel(1);
        QVERIFY(fresh->open(0));
        QVERIFY(fresh->close());
        QCOMPARE(updated.count(), 2);

        QVERIFY(QMetaObject::invokeMethod(m_driver, "setVirtualCANEnabled", Q_ARG(bool, false)));
        QCOMPARE(m_driver->getChannelCount(), 0);
        QVERIFY(factory->getChannelList().isEmpty());
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 4)));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setVirtualCANEnabled", Q_ARG(bool, true)));
        QCOMPARE(m_driver->getChannelCount(), 4);
        QCOMPARE(updated.count(), 5);
    }

    void datagramFixture()
    {
        KyVirtualCANDatagram d;
        d.hostId = 0x0102030405060708ull;
        d.id = 0x18DAF110;
        d.flags = 0x80004;
        d.length = 12;
        for (int i = 0; i < 12; ++i)
            d.data[i] = quint8(0xA0 + i);
        d.network = QStringLiteral("default");
        QCOMPARE(d.encode().toHex(), fixtureDatagram().toHex());

        KyVirtualCANDatagram back;
        QVERIFY(KyVirtualCANDatagram::decode(fixtureDatagram(), back));
        QCOMPARE(back.hostId, d.hostId);
        QCOMPARE(back.id, d.id);
        QCOMPARE(back.flags, d.flags);
        QCOMPARE(back.length, 12u);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(back.data), 12), QByteArray(reinterpret_cast<char*>(d.data), 12));
        QCOMPARE(back.network, QStringLiteral("default"));
    }

    void datagramNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");
        const QString a50(50, QLatin1Char('a'));
        QTest::newRow("fits") << QStringLiteral("bench") << QStringLiteral("bench");
        QTest::newRow("ascii cut at 50 bytes") << a50 + QStringLiteral("xyz") << a50;
        // 30 two-byte characters: 60 bytes, cut to 25 characters.
        QTest::newRow("utf-8 cut on a boundary") << QString(30, QChar(0xE4)) << QString(25, QChar(0xE4));
        // One byte first: the 50th byte would split a character, so 49 are sent.
        QTest::newRow("utf-8 never split") << QStringLiteral("x") + QString(30, QChar(0xE4))
                                           << QStringLiteral("x") + QString(24, QChar(0xE4));
    }

    void datagramNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        KyVirtualCANDatagram d;
        d.network = name;
        const QByteArray bytes = d.encode();
        QCOMPARE(bytes.size(), 136);
        KyVirtualCANDatagram back;
        QVERIFY(KyVirtualCANDatagram::decode(bytes, back));
        QCOMPARE(back.network, sent);
    }

    void forwarding()
    {
        // A free port for this run (never the shared default).
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
        const quint16 port = probe.localPort();
        probe.close();
        // The other host: bound to a loopback address of its own at the port.
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.2")), port,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setForwardNetworkPort", Q_ARG(int, port)));

        KyCANChannel* fd = m_driver->getChannel(0);
        KyCANChannel* classic = m_driver->getChannel(1);
        QVERIFY(fd->open(KyCANChannel::OpenCanFd));
        QVERIFY(classic->open(0));
        QVERIFY(fd->busOn());
        QVERIFY(classic->busOn());
        bool running = true;
        QMetaObject::invokeMethod(m_driver, "isNetworkThreadRunning", Q_RETURN_ARG(bool, running));
        QVERIFY(!running); // forwarding off: no socket at all

        // Off: nothing is sent.
        QCOMPARE(write(fd, 0x55, 1, Std), 0);
        QVERIFY(!peer.waitForReadyRead(200));

        QVERIFY(QMetaObject::invokeMethod(m_driver, "setForwardOnNetworkEnabked", Q_ARG(bool, true)));
        QMetaObject::invokeMethod(m_driver, "isNetworkThreadRunning", Q_RETURN_ARG(bool, running));
        QVERIFY(running);

        // Out: one datagram per written frame.
        QCOMPARE(write(fd, 0x1ABCDEF, 3, Ext), 0);
        QVERIFY(peer.waitForReadyRead(2000));
        QByteArray bytes(int(peer.pendingDatagramSize()), '\0');
        peer.readDatagram(bytes.data(), bytes.size());
        KyVirtualCANDatagram sent;
        QVERIFY(KyVirtualCANDatagram::decode(bytes, sent));
        QCOMPARE(sent.id, 0x1ABCDEFu);
        QCOMPARE(sent.flags, Ext);
        QCOMPARE(sent.length, 3u);
        QCOMPARE(sent.network, QStringLiteral("default"));
        const quint64 ownHost = sent.hostId;
        QCOMPARE(pending(fd) + pending(classic), 4); // the two writes, delivered locally to both

        // In: bad datagrams first, then good ones; only the good ones arrive.
        QUdpSocket sender;
        const QHostAddress driverAddress(QHostAddress::LocalHost);
        const QByteArray good = fixtureDatagram(); // CAN FD, 12 bytes, "default"
        QByteArray wrongMagic = good;
        wrongMagic[0] = 0x43;
        QByteArray tooLong = good;
        tooLong[20] = 65;
        QByteArray own = good;
        for (int i = 0; i < 8; ++i)
            own[4 + i] = char(ownHost >> (56 - 8 * i));
        for (const QByteArray& bad : {good.left(135), good + QByteArray(1, '\0'), wrongMagic, tooLong, own})
            sender.writeDatagram(bad, driverAddress, port);
        KyVirtualCANDatagram classicFrame;
        classicFrame.hostId = 77;
        classicFrame.id = 0x321;
        classicFrame.flags = Std;
        classicFrame.length = 2;
        classicFrame.network = QStringLiteral("default");
        const qint64 before = fd->getCurrentTimeInUs();
        sender.writeDatagram(good, driverAddress, port);
        sender.writeDatagram(classicFrame.encode(), driverAddress, port);

        const Frame first = readFrame(fd, 2000);
        QCOMPARE(first.result, 0);
        QCOMPARE(first.id, 0x18DAF110u);
        QCOMPARE(first.flags, 0x80004u);
        QCOMPARE(first.data.size(), 12);
        QVERIFY(first.time >= before); // stamped at reception
        QCOMPARE(readFrame(fd, 2000).id, 0x321u);
        QCOMPARE(readFrame(classic, 2000).id, 0x321u); // the FD frame skipped the classic channel
        QCOMPARE(pending(fd) + pending(classic), 0);

        // Frames for another network follow the channel's name at once.
        classic->setProperty("network", QStringLiteral("bench"));
        classicFrame.network = QStringLiteral("bench");
        sender.writeDatagram(classicFrame.encode(), driverAddress, port);
        QCOMPARE(readFrame(classic, 2000).id, 0x321u);
        QCOMPARE(pending(fd), 0);

        // Switched off: the socket is closed again.
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setForwardOnNetworkEnabked", Q_ARG(bool, false)));
        QMetaObject::invokeMethod(m_driver, "isNetworkThreadRunning", Q_RETURN_ARG(bool, running));
        QVERIFY(!running);
    }


    void concurrentOpenGivesTheChannelToOne()
    {
        // Two threads open one channel at the same moment, round after round:
        // exactly one gets it, the other is told it is already open.
        KyCANChannel* c = m_driver->getChannel(0);
        constexpr int Rounds = 2000;
        std::atomic<int> round{-1};
        std::atomic<int> finished{0};
        bool opened[2] = {false, false};
        QString texts[2];
        auto opener = [&](int k) {
            return QThread::create([&, k] {
                for (int r = 0; r < Rounds; ++r) {
                    while (round.load() < r) {
                    }
                    opened[k] = c->open(0);
                    texts[k] = opened[k] ? QString() : c->getLastErrorString();
                    finished.fetch_add(1);
                }
            });
        };
        QThread* a = opener(0);
        QThread* b = opener(1);
        a->start();
        b->start();
        int wrong = 0;
        QString wrongText;
        for (int r = 0; r < Rounds; ++r) {
            finished.store(0);
            round.store(r);
            while (finished.load() < 2)
                QThread::yieldCurrentThread();
            if (opened[0] == opened[1])
                ++wrong;
            else if (texts[opened[0] ? 1 : 0] != QLatin1String("CAN channel already open"))
                wrongText = texts[opened[0] ? 1 : 0];
            while (c->close()) {
            }
        }
        QVERIFY(a->wait(10000) && b->wait(10000));
        delete a;
        delete b;
        QCOMPARE(wrong, 0);
        QCOMPARE(wrongText, QString());
        // Every driver reference was given back: the channel set may change.
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 5)));
        QCOMPARE(m_driver->getChannelCount(), 5);
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 4)));
        QCOMPARE(m_driver->getChannelCount(), 4);
    }

    void reopenedChannelHoldsNoOlderFrames()
    {
        // Two writers stream frames while the reader's channel is closed,
        // opened, given a new time base and put on bus again, over and over.
        // No frame stamped before the new time base may show up afterwards.
        freshChannels(); // unthrottled
        KyCANChannel* p = m_driver->getChannel(1);
        QVERIFY(p->open(0));
        std::atomic<bool> stop{false};
        QList<QThread*> writers;
        for (int index : {0, 2}) {
            KyCANChannel* w = m_driver->getChannel(index);
            QVERIFY(w->open(0));
            writers << QThread::create([&stop, w] {
                while (!stop.load())
                    write(w, 0x7, 8, Std, 0);
            });
            writers.last()->start();
        }
        QElapsedTimer t;
        t.start();
        int rounds = 0;
        int stale = 0;
        while (t.elapsed() < 3000 && stale == 0) {
            QVERIFY(p->close());
            QVERIFY(p->open(0));
            QVERIFY(p->adjustTimeDrift(true));
            QVERIFY(p->busOn());
            for (Frame f = readFrame(p); f.result == 0; f = readFrame(p)) {
                if (f.time < 0)
                    ++stale;
            }
            ++rounds;
        }
        stop.store(true);
        for (QThread* writer : qAsConst(writers)) {
            QVERIFY(writer->wait(5000));
            delete writer;
        }
        QVERIFY2(stale == 0, qPrintable(QStringLiteral("stale frame after %1 rounds").arg(rounds)));
    }

    void channelsAreMadeOnTheDriverThread()
    {
        // A rebuild left pending by an open channel runs when the last
        // channel closes, also when that happens on a source worker; the new
        // channels are still made on the driver's own thread, where the
        // channel getters and the settings are used.
        KyCANDriverFactory* factory = KyCANDriverFactory::instance();
        QSignalSpy updated(factory, &KyCANDriverFactory::channelListUpdated);
        KyCANChannel* c = m_driver->getChannel(0);
        QVERIFY(c->open(0));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 5)));
        QCOMPARE(m_driver->getChannelCount(), 4);
        QThread* worker = QThread::create([c] { c->close(); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(m_driver->getChannelCount(), 5);
        QTRY_COMPARE(updated.count(), 2);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_driver->getChannel(i)->thread(), m_driver->thread());
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 4)));
        QCOMPARE(m_driver->getChannelCount(), 4);
    }

    void workersLeaveTheSettingsAlone()
    {
        // Opening a channel on a worker starts forwarding; the settings object
        // (GUI thread only) must not be read or changed from there.
        const QString key = QStringLiteral("virtualCANForwardAddress");
        forwardOnFreePort();
        m_settings->removeKey(key, false);
        KyCANChannel* c = m_driver->getChannel(0);
        bool opened = false;
        QThread* worker = QThread::create([&] { opened = c->open(0); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        bool running = false;
        QMetaObject::invokeMethod(m_driver, "isNetworkThreadRunning", Q_RETURN_ARG(bool, running));
        const QString stored = m_settings->getString(key);
        m_settings->setString(key, QStringLiteral("127.0.0.2"), false);
        QVERIFY(opened);
        QVERIFY(running);
        QCOMPARE(stored, QString());
    }

    void fullChannelDoesNotStallTheNetwork()
    {
        // Channel 0 ("slow") is on bus with a full queue that nobody reads;
        // frames for it from the network are dropped at once, and frames for
        // the other network arrive without delay. The first frame queued
        // after the drop carries the overrun mark.
        freshChannels(); // unthrottled
        KyCANChannel* slow = m_driver->getChannel(0);
        KyCANChannel* other = m_driver->getChannel(1);
        KyCANChannel* filler = m_driver->getChannel(2);
        slow->setProperty("network", QStringLiteral("slow"));
        filler->setProperty("network", QStringLiteral("slow"));
        QVERIFY(slow->open(0) && other->open(0) && filler->open(0));
        QVERIFY(slow->busOn() && other->busOn());
        for (int i = 0; i < 2047; ++i)
            QCOMPARE(write(filler, 0x1, 0, Std), 0);
        // Only now: forwarded, the fill would flood the socket's buffer.
        const quint16 port = forwardOnFreePort();

        QUdpSocket sender;
        KyVirtualCANDatagram d;
        d.hostId = 77;
        d.flags = Std;
        d.network = QStringLiteral("slow");
        d.id = 0x100;
        for (int i = 0; i < 10; ++i)
            sender.writeDatagram(d.encode(), QHostAddress(QHostAddress::LocalHost), port);
        d.network = QStringLiteral("default");
        d.id = 0x200;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 3; ++i)
            sender.writeDatagram(d.encode(), QHostAddress(QHostAddress::LocalHost), port);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readFrame(other, 3000).id, 0x200u);
        QVERIFY2(t.elapsed() < 300, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));

        QCOMPARE(pending(slow), 2047);
        d.network = QStringLiteral("slow");
        d.id = 0x101;
        sender.writeDatagram(d.encode(), QHostAddress(QHostAddress::LocalHost), port);
        const Frame marked = readFrame(slow, 2000);
        QCOMPARE(marked.id, 0x101u);
        QCOMPARE(marked.flags, Std | 0x400u);
        sender.writeDatagram(d.encode(), QHostAddress(QHostAddress::LocalHost), port);
        QCOMPARE(readFrame(slow, 2000).flags, Std); // the mark is given once
    }

    void hostileDatagrams()
    {
        // Frames of other hosts lose the flags only this driver may set and
        // are dropped unless a virtual channel's write sends them: no kind
        // flag (but an error frame), a length or identifier that does not
        // fit the kind, a remote CAN FD frame, a remote request with data
        // bytes; one warning per sending host. Error frames stay error
        // frames.
        const quint16 port = forwardOnFreePort();
        KyCANChannel* fd = m_driver->getChannel(0);
        KyCANChannel* classic = m_driver->getChannel(1);
        QVERIFY(fd->open(KyCANChannel::OpenCanFd) && classic->open(0));
        QVERIFY(fd->busOn() && classic->busOn());
        WarningCounter warnings(QStringLiteral("dropped malformed virtual CAN frames of host"));
        QUdpSocket sender;
        auto send = [&](quint64 host, quint32 id, quint32 flags, quint32 length, quint8 firstByte = 0) {
            KyVirtualCANDatagram d;
            d.hostId = host;
            d.id = id;
            d.flags = flags;
            d.length = length;
            for (quint32 i = 0; i < length && firstByte; ++i)
                d.data[i] = quint8(firstByte + i);
            d.network = QStringLiteral("default");
            sender.writeDatagram(d.encode(), QHostAddress(QHostAddress::LocalHost), port);
        };
        constexpr quint32 Remote = 0x1, ErrorFrame = 0x20;
        // Transmit acknowledge, error and overrun bits.
        send(77, 0x1, Std | Ack | 0x200 | 0x400 | 0x8000, 8);
        send(77, 0x2, Std | Fd, 13);
        send(77, 0x3, Std, 20);
        send(78, 0x4, Ext | Fd, 65 - 1 - 2); // 62
        send(77, 0x5, Ext | Fd, 64);
        // Identifiers beyond their kind: 11 bits standard (which wins over
        // extended), 29 bits extended.
        send(79, 0x800, Std, 1);
        send(79, 0xFFFFFFFF, Std, 1);
        send(79, 0x800, Std | Ext, 1);
        send(80, 0x20000000, Ext, 1);
        // Neither kind flag: no channel could take it.
        send(81, 0x10, 0, 1);
        send(81, 0x11, Fd, 8);
        send(77, 0x12, Ack, 1);
        // Remote requests: none in CAN FD, and their DLC without data.
        send(82, 0x13, Std | Remote | Fd, 8);
        send(83, 0x14, Std | Remote, 4, 0xA0);
        send(77, 0x15, Std | Remote, 4);
        // Error frames, with a kind (XL, BLF) and without (Kvaser, ASC).
        send(77, 0x0, Std | ErrorFrame | 0x800, 0);
        send(77, 0x0, ErrorFrame, 0);
        send(77, 0x7FF, Std, 1);
        send(77, 0x1FFFFFFF, Ext, 1);
        auto received = [&](KyCANChannel* c) {
            QStringList frames;
            for (Frame f = readFrame(c, 2000); f.result == 0; f = readFrame(c, 500))
                frames << QStringLiteral("%1/%2/%3/%4")
                              .arg(f.id, 0, 16)
                              .arg(f.flags, 0, 16)
                              .arg(f.length)
                              .arg(QString::fromLatin1(f.data.toHex()));
            return frames;
        };
        const QStringList both{"15/3/4/00000000", "0/22/0/", "0/20/0/", "7ff/2/1/00", "1fffffff/4/1/00"};
        const QStringList onFd = QStringList{"1/2/8/0000000000000000", "5/80004/64/" + QString(128, '0')} + both;
        QCOMPARE(received(fd), onFd);
        QCOMPARE(received(classic), QStringList{"1/2/8/0000000000000000"} + both);
        // Hosts 77 to 83: one line each, however many datagrams and channels.
        QCOMPARE(warnings.count(), 7);
    }

    void stoppingForwardingBlocksNoOpen()
    {
        // Switching forwarding off waits for the network thread, which is
        // busy with a frame (held in the warning about its missing
        // identifier kind). Meanwhile a source opens a channel on its worker:
        // that must not wait for the network thread too.
        const quint16 port = forwardOnFreePort();
        KyCANChannel* c = m_driver->getChannel(0);
        KyCANChannel* opened = m_driver->getChannel(1);
        QVERIFY(c->open(0) && c->busOn());
        WarningCounter held(QStringLiteral("dropped malformed virtual CAN frames of host"), 400);
        KyVirtualCANDatagram d;
        d.hostId = 77;
        d.flags = 0;
        d.network = QStringLiteral("default");
        QUdpSocket sender;
        sender.writeDatagram(d.encode(), QHostAddress(QHostAddress::LocalHost), port);
        QTRY_COMPARE(held.count(), 1);
        std::atomic<qint64> openInMs{-1};
        QThread* worker = QThread::create([&] {
            QThread::msleep(50); // into the switch below
            QElapsedTimer t;
            t.start();
            if (opened->open(0))
                openInMs.store(t.elapsed());
            opened->close();
        });
        worker->start();
        QElapsedTimer t;
        t.start();
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setForwardOnNetworkEnabked", Q_ARG(bool, false)));
        const qint64 switchInMs = t.elapsed();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY2(switchInMs >= 150, qPrintable(QStringLiteral("%1 ms").arg(switchInMs))); // the thread was held
        QVERIFY(openInMs.load() >= 0);
        QVERIFY2(openInMs.load() < 100, qPrintable(QStringLiteral("open took %1 ms").arg(openInMs.load())));
    }

private:
    // Makes the channels afresh (no bit rate set, so unthrottled).
    void freshChannels()
    {
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 5)));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 4)));
        QCOMPARE(m_driver->getChannelCount(), 4);
    }

    // Forwarding on at a free port of this host; returns the port.
    quint16 forwardOnFreePort()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        const quint16 port = probe.localPort();
        probe.close();
        QMetaObject::invokeMethod(m_driver, "setForwardNetworkPort", Q_ARG(int, port));
        QMetaObject::invokeMethod(m_driver, "setForwardOnNetworkEnabked", Q_ARG(bool, true));
        return port;
    }

    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    KyCANDriver* m_driver = nullptr;
};

QTEST_MAIN(TestKyVirtualCAN)
#include "tst_kyvirtualcan.moc"
