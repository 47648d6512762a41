#include <QtTest/QtTest>

#include "kycaninterface.h"
#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestbus.h"
#include "kyiso9141channel.h"
#include "kytimer.h"

#include <QtScript/QScriptEngine>

// Sends and receives of a CAN source through its invokables (as scripts call
// them), its CAN interface, and the K-line channel of its device.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Ack = 0x40;

// A K-line channel whose results the test sets.
class TestKLine : public KyISO9141Channel
{
public:
    const QString getObjectText() override { return QStringLiteral("K-line"); }
    QString getLastErrorString() override { return error; }
    bool open(quint32 baudRate, quint32) override
    {
        openedAt = baudRate;
        return openOk;
    }
    bool close() override { return closeOk; }
    int read(QByteArray& data, qint64& timeInUs, int) override
    {
        timeInUs = 0;
        if (readQueue.isEmpty())
            return readResult;
        data = readQueue.takeFirst();
        return 0;
    }
    int write(const QByteArray& data, int) override
    {
        if (writeResult == 0)
            written << data;
        return writeResult;
    }
    void restartFilters() override { ++restarts; }

    QString error = QStringLiteral("K-line failure");
    bool openOk = true;
    bool closeOk = true;
    quint32 openedAt = 0;
    int readResult = -1;
    int writeResult = 0;
    QList<QByteArray> readQueue;
    QList<QByteArray> written;
    int restarts = 0;
};

// A CAN channel of a pass-thru device: refuses every frame with a full
// transmit buffer and offers the K-line channel.
class TestChannel : public KyCANChannel
{
public:
    const QString getObjectText() override { return QStringLiteral("Test channel"); }
    QString getLastErrorString() override { return QStringLiteral("Transmit buffer full"); }
    bool open(quint32) override { return true; }
    bool close() override { return true; }
    quint32 getCapabilities() override { return 0x1; }
    bool busOn() override { return true; }
    bool busOff() override { return true; }
    bool setBusParameters(int, int, int) override { return true; }
    bool setDriverMode(int) override { return true; }
    quint32 getSendableFrameKinds() override { return 0; }
    ReadResult read(quint32&, quint8*, quint32&, quint32&, qint64&, qint64&, int) override { return ReadTimeout; }
    SendResult write(quint32, const quint8*, quint32, quint32, int) override
    {
        ++writes;
        return SendQueueFull;
    }
    qint64 getCurrentTimeInUs() override { return 0; }
    int getBusLoad() override { return 0; }
    KyISO9141Channel* getISO9141Channel() override { return kLine.data(); }
    KyCANDriver* getDriver() override { return nullptr; }

    KyReference<TestKLine> kLine;
    int writes = 0;
};

QVariantList toList(const QScriptValue& value)
{
    return value.toVariant().toList();
}

} // namespace

class TestKyCANSendReceive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void init()
    {
        m_source = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), nullptr);
        m_engine = new QScriptEngine;
        m_engine->globalObject().setProperty(QStringLiteral("can"), m_source->registerToScriptEngine(m_engine));
        m_peer = m_bus.openPeer(1);
        QVERIFY(m_peer);
        m_clock = new KyTimer;
        QVERIFY(m_source->prepare(m_clock.data()));
        QVERIFY(QTest::qWaitFor([this] { return m_source->isReady(); }, 3000));
    }

    void cleanup()
    {
        m_source->stop();
        m_source->waitForIdle();
        delete m_engine;
        m_source.reset();
        m_bus.closeAll();
    }

    void scriptSends_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("send: extended, first 8 of 10") << "can.send(0x18DAF110, [1,2,3,4,5,6,7,8,9,10])"
                                                       << 0x18DAF110u << Ext << QByteArray::fromHex("0102030405060708");
        QTest::newRow("sendExtended: low 8 bits") << "can.sendExtended(0x1ABC, [0x1FF, 0x100])" << 0x1ABCu << Ext
                                                  << QByteArray::fromHex("ff00");
        QTest::newRow("sendStandard") << "can.sendStandard(0x123, [1, 2, 3])" << 0x123u << Std
                                      << QByteArray::fromHex("010203");
        QTest::newRow("sendRemote") << "can.sendRemote(0x1ABC, [])" << 0x1ABCu << (Ext | 0x1) << QByteArray();
        QTest::newRow("sendExtendedRemote") << "can.sendExtendedRemote(0x1ABD, [])" << 0x1ABDu << (Ext | 0x1)
                                            << QByteArray();
        QTest::newRow("sendStandardRemote") << "can.sendStandardRemote(0x321, [], 50)" << 0x321u << (Std | 0x1)
                                            << QByteArray();
    }

    void scriptSends()
    {
        QFETCH(QString, script);
        m_engine->evaluate(script);
        QVERIFY2(!m_engine->hasUncaughtException(), qPrintable(m_engine->uncaughtException().toString()));
        const QVector<KyTestCANFrame> got = KyTestCANBus::readAll(m_peer, 200);
        QCOMPARE(got.size(), 1);
        QTEST(got[0].id, "id");
        QTEST(got[0].flags, "flags");
        QTEST(got[0].data, "data");
    }

    void scriptReceive()
    {
        // The source's own acknowledge is not received.
        m_engine->evaluate(QStringLiteral("can.sendStandard(0x10, [9])"));
        QCOMPARE(KyTestCANBus::write(m_peer, 0x456, QByteArray::fromHex("a1b2"), Std), 0);
        QVariantList frame = toList(m_engine->evaluate(QStringLiteral("can.receive(1000)")));
        QCOMPARE(frame, (QVariantList{0x456u, Std, 0xA1u, 0xB2u}));

        // Nothing waiting: without a time-out it throws at once.
        QElapsedTimer t;
        t.start();
        const QScriptValue none = m_engine->evaluate(QStringLiteral("can.receive()"));
        QVERIFY(m_engine->hasUncaughtException());
        QVERIFY(none.toString().contains(QStringLiteral("Timed out waiting for CAN frame")));
        QVERIFY(t.elapsed() < 100);
        m_engine->clearExceptions();

        // A wait keeps the events going: a frame sent by a timer meanwhile arrives.
        QTimer::singleShot(100, this, [this] { KyTestCANBus::write(m_peer, 0x457, QByteArray(), Ext); });
        t.restart();
        frame = toList(m_engine->evaluate(QStringLiteral("can.receive(2000)")));
        QCOMPARE(frame, (QVariantList{0x457u, Ext}));
        QVERIFY(t.elapsed() >= 90);
    }

    void readQueueKeepsTheOldestFrames()
    {
        for (int i = 0; i < 1100; ++i)
            QCOMPARE(KyTestCANBus::write(m_peer, 0x100, QByteArray(1, char(i & 0xFF)) + char(i >> 8), Std), 0);
        QVERIFY(QTest::qWaitFor([this] { return m_source->getPrivate()->readQueue->elementCount() == 1023; }, 3000));
        // The rest are dropped from the queue, not pushed in (counted after the push).
        QVERIFY(QTest::qWaitFor([this] { return m_source->getPrivate()->rxCount.load() >= 1100; }, 3000));
        QCOMPARE(toList(m_engine->evaluate(QStringLiteral("can.receive()"))), (QVariantList{0x100u, Std, 0u, 0u}));

        KyCANInterface* can = qobject_cast<KyCANInterface*>(m_source.data());
        QVERIFY(can);
        quint32 id = 0, flags = 0;
        QByteArray data;
        qint64 time = -1;
        int n = 1;
        while (can->canRead(id, data, flags, time, 0) == KyCANFlags::ReadOk) {
            QCOMPARE(data, QByteArray(1, char(n & 0xFF)) + char(n >> 8));
            ++n;
        }
        QCOMPARE(n, 1023);
        QVERIFY(time >= 0);
        QCOMPARE(can->canRead(id, data, flags, time, 0), KyCANFlags::ReadTimeout);
    }

    // A receiver keeps the matching frames received from its opening on,
    // while unrelated traffic fills the read queue of receive.
    void receiver()
    {
        const auto write = [this](quint32 id, const char* hex, quint32 flags) {
            return KyTestCANBus::write(m_peer, id, QByteArray::fromHex(hex), flags);
        };
        const auto evaluate = [this](const QString& script) {
            const QScriptValue v = m_engine->evaluate(script);
            const QString error = m_engine->hasUncaughtException() ? v.toString() : QString();
            m_engine->clearExceptions();
            return qMakePair(v, error);
        };
        QCOMPARE(write(0x18EC1025, "01", Ext), 0);
        QVERIFY(QTest::qWaitFor([this] { return m_source->getPrivate()->rxCount.load() >= 1; }, 3000));
        // The mask leaves out the priority and the reserved bit (bits 25-28).
        const int r = evaluate(QStringLiteral("can.openReceiver(0x00EC1025, 0x01FFFFFF)")).first.toInt32();
        for (int i = 0; i < 1100; ++i)
            QCOMPARE(write(0x100, "00", Std), 0);
        QCOMPARE(write(0x1EEC1025, "02", Ext), 0);
        QCOMPARE(write(0x18EC1125, "03", Ext), 0); // another PS
        QCOMPARE(write(0x19EC1025, "04", Ext), 0); // another data page
        QCOMPARE(write(0x18EC1025, "05", Ext), 0);
        QVERIFY(QTest::qWaitFor([this] { return m_source->getPrivate()->rxCount.load() >= 1105; }, 3000));

        const QString from = QStringLiteral("can.receiveFrom(%1, %2)");
        QCOMPARE(toList(evaluate(from.arg(r).arg(1000)).first), (QVariantList{0x1EEC1025u, Ext, 2u}));
        QCOMPARE(toList(evaluate(from.arg(r).arg(1000)).first), (QVariantList{0x18EC1025u, Ext, 5u}));
        QCOMPARE(evaluate(from.arg(r).arg(0)).second, QStringLiteral("Error: Timed out waiting for CAN frame"));
        // The read queue is full with what came first.
        QCOMPARE(m_source->getPrivate()->readQueue->elementCount(), 1023u);
        QCOMPARE(toList(evaluate(QStringLiteral("can.receive()")).first), (QVariantList{0x18EC1025u, Ext, 1u}));

        evaluate(QStringLiteral("can.closeReceiver(%1)").arg(r));
        QCOMPARE(evaluate(from.arg(r).arg(10)).second, QStringLiteral("Error: No CAN receiver %1").arg(r));
        QVERIFY(evaluate(QStringLiteral("can.closeReceiver(%1)").arg(r)).second.isEmpty());
    }

    void canInterface()
    {
        KyCANInterface* can = qobject_cast<KyCANInterface*>(m_source.data());
        QCOMPARE(can->getChannelNumber(), m_bus.deviceIndex(0));
        QCOMPARE(can->canGetCapabilites(), m_bus.channel(0)->getCapabilities());
        QCOMPARE(can->canSend(0x7FF, QByteArray::fromHex("0102"), Std, 100), KyCANFlags::SendOk);
        const QVector<KyTestCANFrame> got = KyTestCANBus::readAll(m_peer, 200);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].data, QByteArray::fromHex("0102"));
        QVERIFY(!can->setCANFDParameters(2000000, 80, 1));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected bit-rate ID: .*800000"));
        QVERIFY(can->setCANParameters(800000, 80, 2));
        QCOMPARE(m_source->getBitRate(), 800000);
        QCOMPARE(m_source->getBitRateIndex(), 1);
        QCOMPARE(m_source->getSamplePoint(), 80);
        QCOMPARE(m_source->getSJW(), 2);
    }

    void withoutChannel()
    {
        KyReference<KyCANSource> none(new KyCANSource(nullptr, -1, nullptr));
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), none->registerToScriptEngine(&engine));
        for (const char* call : {"can.sendStandard(1, [1])", "can.receive(10)", "can.openISO9141(10400, 0)"}) {
            const QScriptValue v = engine.evaluate(QLatin1String(call));
            QVERIFY2(v.toString().contains(QStringLiteral("No CAN channel")), call);
            engine.clearExceptions();
        }
        KyCANInterface* can = qobject_cast<KyCANInterface*>(none.data());
        quint32 id = 0, flags = 0;
        QByteArray data;
        qint64 time = 0;
        QCOMPARE(can->canRead(id, data, flags, time, 100), KyCANFlags::ReadError);
        QCOMPARE(can->canSend(1, QByteArray(), Std, 0), KyCANFlags::SendNotOnBus);
        QVERIFY(!can->setCANParameters(250000, 70, 1));
        QVERIFY(!none->sendSAEData(nullptr));
        QVERIFY(!none->isVirtual());
        QVERIFY(m_source->isVirtual());
    }

    void fullTransmitBufferThrowsAfterTheTimeout()
    {
        KyReference<TestChannel> channel(new TestChannel);
        KyReference<KyCANSource> source(new KyCANSource(channel.data(), 0, nullptr));
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), source->registerToScriptEngine(&engine));
        QElapsedTimer t;
        t.start();
        const QScriptValue v = engine.evaluate(QStringLiteral("can.sendStandard(0x1, [1], 60)"));
        QVERIFY(t.elapsed() >= 55);
        QCOMPARE(v.toString(), QStringLiteral("Error: Send CAN frame failed: Transmit buffer full"));
        QVERIFY(channel->writes > 1); // retried while the time lasted
    }

    void kLine()
    {
        KyReference<TestChannel> channel(new TestChannel);
        KyReference<KyCANSource> source(new KyCANSource(channel.data(), 0, nullptr));
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("can"), source->registerToScriptEngine(&engine));
        const auto run = [&](const char* script) {
            const QScriptValue v = engine.evaluate(QLatin1String(script));
            const QString text = engine.hasUncaughtException() ? v.toString() : QString();
            engine.clearExceptions();
            return qMakePair(v, text);
        };
        QCOMPARE(run("can.openISO9141(10400, 0)").second,
                 QStringLiteral("Error: ISO9141 not supported on this source"));

        channel->kLine = new TestKLine;
        TestKLine* k = channel->kLine.data();
        QVERIFY(run("can.openISO9141(10400, 0)").second.isEmpty());
        QCOMPARE(k->openedAt, 10400u);
        QVERIFY(run("can.sendISO9141([0x81, 0x1FF, 2])").second.isEmpty());
        QCOMPARE(k->written, QList<QByteArray>{QByteArray::fromHex("81ff02")});
        k->readQueue << QByteArray::fromHex("c1ef8f");
        QCOMPARE(toList(run("can.readISO9141(100)").first), (QVariantList{0xC1u, 0xEFu, 0x8Fu}));
        QCOMPARE(run("can.readISO9141()").second, QStringLiteral("Error: Timed out waiting for ISO9141 data"));
        k->readResult = -2;
        QCOMPARE(run("can.readISO9141(20)").second, QStringLiteral("Error: ISO9141: K-line failure"));
        k->writeResult = -4;
        QCOMPARE(run("can.sendISO9141([1])").second, QStringLiteral("Error: Send ISO9141 data failed: K-line failure"));
        run("can.restartJ2534Filters()");
        QCOMPARE(k->restarts, 1);
        k->closeOk = false;
        QCOMPARE(run("can.closeISO9141()").second, QStringLiteral("Error: ISO9141: K-line failure"));
        k->openOk = false;
        QCOMPARE(run("can.openISO9141(9600, 0)").second, QStringLiteral("Error: ISO9141: K-line failure"));
    }

private:
    KyTestCANBus m_bus;
    KyReference<KyCANSource> m_source;
    KyReference<KyTimer> m_clock;
    QScriptEngine* m_engine = nullptr;
    KyCANChannel* m_peer = nullptr;
};

QTEST_MAIN(TestKyCANSendReceive)
#include "tst_kycansendreceive.moc"
