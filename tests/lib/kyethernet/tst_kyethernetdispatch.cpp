// Layer-3 subscriptions of an Ethernet source: which subscribers get which
// frames, in which order, and how the dispatch thread starts and stops.
#include <QtTest/QtTest>

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyethernetsourceprivate.h"
#include "kyethernettestframes.h"
#include "kyethernettestsource.h"
#include "kyprotocolinfo.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>

#include <thread>
#include <utility>

namespace F = KyEthernetTestFrames;

namespace {

// Every call of every receiver, in order: the receiver's name and the
// source port the frame's decode gave.
struct CallLog
{
    QMutex mutex;
    QStringList calls;

    void add(const QString& call)
    {
        QMutexLocker lock(&mutex);
        calls << call;
    }
    QStringList take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(calls, QStringList());
    }
    int size()
    {
        QMutexLocker lock(&mutex);
        return calls.size();
    }
};

} // namespace

class Receiver : public QObject
{
    Q_OBJECT
public:
    Receiver(const QString& name, CallLog* log) : m_name(name), m_log(log) {}

    // When set, each call waits here until released (after signalling entered).
    QSemaphore* gate = nullptr;
    QSemaphore entered;

public slots:
    void processUDPData(KyEthernetFrameData* frame, KyProtocolInfo* info)
    {
        call(QStringLiteral("udp"), frame, info);
    }
    void processTCPData(KyEthernetFrameData* frame, KyProtocolInfo* info)
    {
        call(QStringLiteral("tcp"), frame, info);
    }

private:
    void call(const QString& kind, KyEthernetFrameData* frame, KyProtocolInfo* info)
    {
        // The transport layer's values, as a spy reads them.
        const KyProtocolInfo* transport = info->child->child;
        m_log->add(QStringLiteral("%1 %2 %3%4")
                       .arg(m_name, kind)
                       .arg(transport->uintValue(KyProtocolInfo::SourcePort))
                       .arg(frame->isNull() ? QStringLiteral(" null frame") : QString()));
        if (gate) {
            entered.release();
            gate->acquire();
        }
    }

    QString m_name;
    CallLog* m_log;
};

class TestKyEthernetDispatch : public QObject
{
    Q_OBJECT

    KyReference<KyEthernetTestSource> m_source;
    CallLog m_log;

    void feed(const QByteArray& bytes)
    {
        KyReference<KyEthernetFrameData> frame(new KyEthernetFrameData(bytes, bytes.size(), 0, 0));
        m_source->priv()->feedSubHandlerThread(frame.data());
    }
    // Feeds a UDP frame from port 9999 and waits until a receiver got it:
    // every frame fed before has been delivered then. The calls before it.
    QStringList deliveredUntilMarker()
    {
        const QString marker = QStringLiteral(" 9999");
        feed(F::udp(9999, 1, "marker"));
        QStringList got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && !got.join(QLatin1Char('|')).contains(marker)) {
            QThread::msleep(2);
            got += m_log.take();
        }
        // The marker's other calls belong to the same delivery.
        QThread::msleep(20);
        got += m_log.take();
        QStringList before;
        for (const QString& call : got) {
            if (!call.endsWith(marker))
                before << call;
        }
        return before;
    }

private slots:
    void init()
    {
        m_source = new KyEthernetTestSource;
        m_log.take();
    }
    void cleanup() { m_source.reset(); }

    // Frames captured by the source's worker reach both receivers of
    // (IPv4, UDP), the later subscriber first; a receiver unsubscribed no
    // longer does, the other one still does.
    void twoReceiversOfCapturedFrames()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        project->addDataSource(m_source.data());
        Receiver first(QStringLiteral("first"), &m_log), second(QStringLiteral("second"), &m_log);
        m_source->subscribeForL3Data(0x0800, 17, &first, "1processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        m_source->subscribeForL3Data(0x0800, 17, &second, "processUDPData(KyEthernetFrameData*, KyProtocolInfo*)");
        QVERIFY(kyTestArm(project.data()));
        m_source->addFrame(F::udp(1001, 53, "q"));
        m_source->addFrame(F::udp(1002, 53, "q"));
        QTRY_COMPARE(m_log.size(), 4);
        QCOMPARE(m_log.take(), (QStringList{"second udp 1001", "first udp 1001", "second udp 1002", "first udp 1002"}));
        m_source->unsubscribeForL3Data(0x0800, 17, &second);
        m_source->addFrame(F::udp(1003, 53, "q"));
        QTRY_COMPARE(m_log.size(), 1);
        QCOMPARE(m_log.take(), QStringList{"first udp 1003"});
        project->stop();
        m_source->waitForIdle();
        QCoreApplication::processEvents();
    }

    void twiceSubscribedIsCalledTwiceAndLeavesAtOnce()
    {
        Receiver r(QStringLiteral("r"), &m_log), other(QStringLiteral("other"), &m_log);
        m_source->subscribeForL3Data(0x0800, 17, &r, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        m_source->subscribeForL3Data(0x0800, 17, &r, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        m_source->subscribeForL3Data(0x0800, 6, &r, "processTCPData(KyEthernetFrameData*,KyProtocolInfo*)");
        m_source->subscribeForL3Data(0x0800, 17, &other, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        feed(F::udp(7, 8, "x"));
        feed(F::tcp(80, 9, 1, "y"));
        QCOMPARE(deliveredUntilMarker(), (QStringList{"other udp 7", "r udp 7", "r udp 7", "r tcp 80"}));
        // One unsubscribe ends both UDP subscriptions of r, not its TCP one
        // and not other's.
        m_source->unsubscribeForL3Data(0x0800, 17, &r);
        feed(F::udp(7, 8, "x"));
        feed(F::tcp(80, 9, 1, "y"));
        QCOMPARE(deliveredUntilMarker(), (QStringList{"other udp 7", "r tcp 80"}));
    }

    void framesThatReachNobody_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ARP") << F::arp();
        QTest::newRow("ICMP") << F::ipv4(1, QByteArray(30, '\0'));
        QTest::newRow("TCP, to a UDP subscriber") << F::tcp(80, 1, 1, "t");
        QTest::newRow("too short to decode") << QByteArray(10, '\x08');
        QTest::newRow("IPv4 header cut short") << F::udp(5, 6, "u").left(30);
    }
    void framesThatReachNobody()
    {
        QFETCH(QByteArray, bytes);
        Receiver r(QStringLiteral("r"), &m_log);
        m_source->subscribeForL3Data(0x0800, 17, &r, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        // A member that names no slot is kept and calls nothing.
        m_source->subscribeForL3Data(0x0800, 17, &r, "noSuchSlot(KyEthernetFrameData*,KyProtocolInfo*)");
        feed(bytes);
        QCOMPARE(deliveredUntilMarker(), QStringList());
    }

    void unsubscribeWithoutThreadStartsNone()
    {
        Receiver r(QStringLiteral("r"), &m_log);
        m_source->unsubscribeForL3Data(0x0800, 17, &r);
        QVERIFY(!m_source->priv()->dispatchThread.load());
        // Feeding without a thread is a no-op.
        feed(F::udp(1, 2, "x"));
        m_source->subscribeForL3Data(0x0800, 17, &r, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        QVERIFY(m_source->priv()->dispatchThread.load());
        m_source->unsubscribeForL3Data(0x0800, 6, &r); // a key without subscribers
        feed(F::udp(1, 2, "x"));
        QCOMPARE(deliveredUntilMarker(), QStringList{"r udp 1"});
    }

    // A subscription change waits for the frame being delivered; the
    // capture meanwhile goes on handing frames over without waiting.
    void feedingNeverWaitsForADelivery()
    {
        Receiver slow(QStringLiteral("slow"), &m_log), late(QStringLiteral("late"), &m_log);
        QSemaphore gate;
        slow.gate = &gate;
        m_source->subscribeForL3Data(0x0800, 17, &slow, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        feed(F::udp(1, 2, "held"));
        QVERIFY(slow.entered.tryAcquire(1, 3000));
        std::thread subscriber([&] {
            m_source->subscribeForL3Data(0x0800, 17, &late, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        });
        QTest::qWait(50); // the subscription waits for the delivery now
        std::atomic<bool> fed{false};
        std::thread capture([&] {
            feed(F::udp(3, 4, "next"));
            fed = true;
        });
        const bool fedInTime = QTest::qWaitFor([&] { return fed.load(); }, 2000);
        slow.gate = nullptr;
        gate.release();
        capture.join();
        subscriber.join();
        QVERIFY(fedInTime);
        // Whether the new subscription or the next delivery takes the lock
        // first is open.
        QStringList calls = deliveredUntilMarker();
        calls.removeAll(QStringLiteral("late udp 3"));
        QCOMPARE(calls, (QStringList{"slow udp 1", "slow udp 3"}));
    }

    // A stop while the queue is full waits for room for its stop frame:
    // every frame queued before it is still delivered, then the thread
    // ends, and with it every subscription.
    void stopWithAFullQueue()
    {
        Receiver r(QStringLiteral("r"), &m_log);
        QSemaphore gate;
        r.gate = &gate;
        m_source->subscribeForL3Data(0x0800, 17, &r, "processUDPData(KyEthernetFrameData*,KyProtocolInfo*)");
        feed(F::udp(1, 2, "first"));
        QVERIFY(r.entered.tryAcquire(1, 3000)); // the thread is held in the first call
        const int capacity = 1023;
        for (int i = 0; i < capacity + 100; ++i)
            feed(F::udp(quint16(1000 + i), 2, "x")); // the last 100 find no room
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            m_source->priv()->stopSubHandlerThread();
            stopped = true;
        });
        QTest::qWait(100);
        QVERIFY(!stopped); // waits for room
        r.gate = nullptr;
        gate.release();
        stopper.join();
        const QStringList calls = m_log.take();
        QCOMPARE(calls.size(), 1 + capacity);
        QCOMPARE(calls.last(), QStringLiteral("r udp %1").arg(1000 + capacity - 1));
        QVERIFY(!m_source->priv()->dispatchThread.load());

        // The old subscription is gone with the thread.
        m_source->subscribeForL3Data(0x0800, 6, &r, "processTCPData(KyEthernetFrameData*,KyProtocolInfo*)");
        feed(F::udp(5, 6, "x"));
        feed(F::tcp(7, 8, 1, "t"));
        QTRY_COMPARE(m_log.size(), 1);
        QCOMPARE(m_log.take(), QStringList{"r tcp 7"});
    }
};

QTEST_MAIN(TestKyEthernetDispatch)
#include "tst_kyethernetdispatch.moc"
