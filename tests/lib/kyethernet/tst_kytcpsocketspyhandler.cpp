// The spy handler of the TCP socket source: crafted Ethernet frames handed to
// processTCPData (on the test thread or a thread standing in for the Ethernet
// dispatch), records taken out through captureData.
#include "kyethernettestframes.h"
#include "kyethernettestsource.h"
#include "kyetherparser.h"
#include "kytcpdata.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"
#include "kytcpsocketspyhandler.h"
#include "kytestclock.h"
#include "kytestproject.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace KyEthernetTestFrames;

class TestTCPSource : public KyTCPSocketSource
{
public:
    using KyTCPSocketSource::KyTCPSocketSource;
    KyTCPSocketSourcePrivate* priv() const { return d; }

protected:
    ~TestTCPSource() override = default;
};

enum : quint8 { F = 0x01, S = 0x02, R = 0x04, P = 0x08, A = 0x10 };

// A TCP segment between the server 10.0.0.1:502 and the client
// 10.0.0.2:40000 (20-byte headers).
QByteArray frame(bool fromServer, quint32 seq, quint8 flags, const QByteArray& payload = QByteArray())
{
    const quint32 server = 0x0a000001, client = 0x0a000002;
    QByteArray t = be16(fromServer ? 502 : 40000) + be16(fromServer ? 40000 : 502) + be32(seq) + be32(0);
    t += char(0x50);
    t += char(flags);
    t += be16(8192) + be16(0) + be16(0) + payload;
    QByteArray ip;
    ip += char(0x45);
    ip += char(0);
    ip += be16(quint16(20 + t.size())) + be16(1) + be16(0x4000);
    ip += char(64);
    ip += char(6);
    ip += be16(0) + be32(fromServer ? server : client) + be32(fromServer ? client : server);
    return ethernet(0x0800, ip + t);
}

struct Spy
{
    explicit Spy(KyProject* project, int dataMode)
        : source(new TestTCPSource(project)), ethernet(new KyEthernetTestSource), clock(new KyTestClock)
    {
        source->setSocketMode(2);
        source->setDataMode(dataMode);
        source->setSocketPort(502);
        source->setSpyToAddress(QStringLiteral("10.0.0.1"));
        source->priv()->ethernetSource = ethernet;
        QObject::connect(source.get(), &KyComponent::newLogMessage,
                         [this](const QString& message) { log.append(message); });
        handler.reset(dynamic_cast<KyTCPSocketSpyHandler*>(source->priv()->createHandler(2)));
        QVERIFY(handler);
        handler->setClock(clock.get());
    }
    void feed(const QByteArray& bytes, qint64 timeUs = 0)
    {
        KyReference<KyEthernetFrameData> f(new KyEthernetFrameData(bytes, bytes.size(), timeUs, timeUs));
        std::unique_ptr<KyProtocolInfo> info(KyEtherParser::instance()->parse(nullptr, bytes, 0, bytes.size()));
        handler->processTCPData(f.get(), info.get());
    }
    QList<KyReference<KyTCPData>> take()
    {
        QList<KyReference<KyTCPData>> out;
        bool error = false;
        while (KyReference<KyData> d = handler->captureData(0, clock.get(), error))
            out << d.staticCast<KyTCPData>();
        return out;
    }

    KyReference<TestTCPSource> source;
    KyReference<KyEthernetTestSource> ethernet;
    KyReference<KyTestClock> clock;
    std::unique_ptr<KyTCPSocketSpyHandler> handler;
    QStringList log;
};

const QString Key = QStringLiteral("10.0.0.150210.0.0.240000");

} // namespace

class TestKyTCPSocketSpyHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project = nullptr;
        m_dir.reset();
    }

    // A whole connection in text mode: the server is the first end of every
    // record, lines split across segments are joined, TCP flags are kept.
    void connectionAsRecords()
    {
        Spy spy(m_project.get(), 1);
        QVERIFY(spy.handler->resolveSpyAddresses());
        spy.feed(frame(false, 1000, S), 10);
        spy.feed(frame(true, 5000, S | A), 20);
        QVERIFY(spy.handler->isConnected());
        QVERIFY(spy.ethernet->isSocketKeyRegistered(Key));
        spy.feed(frame(false, 1001, P | A, "one\ntw"), 30);
        spy.feed(frame(false, 1007, P | A, "o\n"), 40);
        spy.feed(frame(true, 5001, P | A, "ok\n"), 50);
        spy.feed(frame(false, 1009, F | A), 60);
        spy.feed(frame(true, 5004, F | A), 70);
        QVERIFY(!spy.handler->isConnected());
        QVERIFY(!spy.ethernet->isSocketKeyRegistered(Key));

        const QList<KyReference<KyTCPData>> records = spy.take();
        QStringList got;
        for (const auto& r : records) {
            QCOMPARE(r->getId(), 502u);
            got << QStringLiteral("%1 %2").arg(r->getFlags(), 0, 16).arg(QString::fromLatin1(r->toByteArray()));
        }
        QCOMPARE(got, (QStringList{"20241 ", "41205 ", "201840 one\n", "201840 two\n", "201804 ok\n", "81142 ",
                                   "101106 "}));
    }

    // A full record queue: data records are dropped at once, an event record
    // waits at most 100 ms; the thread feeding the spy never hangs.
    void fullQueueDoesNotBlockTheDispatch()
    {
        Spy spy(m_project.get(), 2);
        QVERIFY(spy.handler->resolveSpyAddresses());
        const int capacity = KyTCPSocketSourcePrivate::RecordQueueCapacity;
        for (int i = 0; i <= capacity; ++i)
            spy.feed(frame(true, 5000 + quint32(i), P | A, "x"));
        std::atomic<bool> done{false};
        QElapsedTimer timer;
        timer.start();
        std::thread dispatch([&] {
            spy.feed(frame(false, 1000, R));
            done = true;
        });
        while (!done && timer.elapsed() < 3000)
            QThread::msleep(5);
        const qint64 ms = timer.elapsed();
        if (!done)
            spy.take(); // let the stuck thread go before failing
        dispatch.join();
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("blocked %1 ms").arg(ms)));
        QCOMPARE(spy.take().size(), capacity);
        QVERIFY(!spy.ethernet->isSocketKeyRegistered(Key));
        // Every spied byte counts as received, the dropped one too; the data
        // record and the disconnection record that found no room count as
        // overruns and errors.
        QList<qlonglong> counts;
        QObject::connect(spy.source.get(), &KySource::updateStatisticCounts,
                         [&](qlonglong rx, qlonglong, qlonglong xRun, int errors) { counts << rx << xRun << errors; });
        spy.handler->updateStatistics();
        QCOMPARE(counts, (QList<qlonglong>{capacity + 1, 2, 2}));
    }

    // The live path: setupHandler subscribes to the Ethernet source's
    // layer-3 dispatch, whose thread hands the TCP segments over; the
    // worker takes the records out; destruction unsubscribes.
    void segmentsThroughTheDispatch()
    {
        Spy spy(m_project.get(), 2);
        QVERIFY(spy.handler->setupHandler());
        for (const QByteArray& bytes : {frame(false, 1000, S), frame(true, 5000, S | A),
                                        frame(true, 5001, P | A, "data"), frame(false, 1001, R)}) {
            KyReference<KyEthernetFrameData> f(new KyEthernetFrameData(bytes, bytes.size(), 0, 0));
            spy.ethernet->priv()->feedSubHandlerThread(f.data());
        }
        QStringList got;
        bool error = false;
        for (int i = 0; i < 4; ++i) {
            KyReference<KyData> d = spy.handler->captureData(2000, spy.clock.get(), error);
            QVERIFY(d);
            auto* r = static_cast<KyTCPData*>(d.get());
            got << QStringLiteral("%1 %2").arg(r->getFlags(), 0, 16).arg(QString::fromLatin1(r->toByteArray()));
        }
        QCOMPARE(got, (QStringList{"20241 ", "41205 ", "1804 data", "100442 "}));
        QVERIFY(!error);
        spy.handler.reset();
        KyReference<KyEthernetFrameData> late(new KyEthernetFrameData(frame(false, 1000, S), 54, 0, 0));
        spy.ethernet->priv()->feedSubHandlerThread(late.data()); // nobody left to call
    }

    // Destroying the handler gives the key of the followed connection back,
    // so another source can follow it.
    void destroyedHandlerReleasesKey()
    {
        Spy spy(m_project.get(), 2);
        QVERIFY(spy.handler->resolveSpyAddresses());
        spy.feed(frame(false, 1000, P | A, "joined"));
        QVERIFY(spy.ethernet->isSocketKeyRegistered(Key));
        spy.handler.reset();
        QVERIFY(!spy.ethernet->isSocketKeyRegistered(Key));
    }

    void unresolvableAddressFails()
    {
        Spy spy(m_project.get(), 2);
        spy.source->setSpyToAddress(QStringLiteral("no-such-host.invalid"));
        QVERIFY(!spy.handler->resolveSpyAddresses());
        QCOMPARE(spy.log.size(), 1);
        QVERIFY2(spy.log.first().endsWith(QStringLiteral("ERROR: failed to resolve network address: no-such-host.invalid")),
                 qPrintable(spy.log.first()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(TestKyTCPSocketSpyHandler)
#include "tst_kytcpsocketspyhandler.moc"
