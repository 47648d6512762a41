#include <QtTest/QtTest>

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kydeviceeventsource.h"
#include "kyhalmanager.h"
#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kyreference.h"
#include "kyudevdevicemonitor.h"

// This program runs from its own folder; plugins/can beside it holds two test
// drivers ("kytest-can-a" with channels A0, A1 ..., "kytest-can-b" with
// B0 ...), configured through their invokable methods.

namespace {

// Stand-in for the system's device monitor.
class InjectedEvents : public KyDeviceEventSource
{
public:
    void arrive() { emit deviceArrived(); }
    void remove() { emit deviceRemoved(); }
};

KyCANDriver* driver(const QString& name)
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == name)
            return d;
    }
    return nullptr;
}

void configure(const QString& name, int priority, const QVariantList& capabilities)
{
    QVERIFY(QMetaObject::invokeMethod(driver(name), "configure", Q_ARG(int, priority),
                                      Q_ARG(QVariantList, capabilities)));
}

template <class Channel>
QStringList texts(const QList<KyReference<Channel>>& channels)
{
    QStringList out;
    for (const KyReference<Channel>& c : channels)
        out.append(c->getObjectText());
    return out;
}

int enumerationCalls(const QString& name)
{
    int calls = -1;
    QMetaObject::invokeMethod(driver(name), "enumerationCalls", Q_RETURN_ARG(int, calls));
    return calls;
}

// A LIN driver made by the test itself, joined with addPluginInstance.
class TestLINChannel : public KyLINChannel
{
public:
    TestLINChannel(KyLINDriver* driver, const QString& text) : m_driver(driver), m_text(text) {}
    const QString getObjectText() override { return m_text; }
    QString getLastErrorString() override { return QString(); }
    bool open(bool) override { return true; }
    bool close() override { return true; }
    int getCapabilities() override { return 0; }
    bool busOn() override { return true; }
    bool busOff() override { return true; }
    bool setBitRate(int) override { return true; }
    bool setResponse(quint32, const quint8*, quint32, quint32) override { return false; }
    bool clearResponse(quint32) override { return false; }
    bool clearAllResponses() override { return false; }
    int read(quint32&, quint8*, quint32&, quint32&, qint64&, int) override { return Timeout; }
    int write(quint32, const quint8*, quint32, quint32, int) override { return NotOnBus; }
    int requestFrame(quint32) override { return NotOnBus; }
    int sendWakeUp(int) override { return NotOnBus; }
    KyLINDriver* getDriver() override { return m_driver; }

private:
    KyLINDriver* m_driver;
    QString m_text;
};

class TestLINDriver : public KyLINDriver
{
public:
    TestLINDriver(const QString& tag, int priority, int channels) : KyLINDriver(tag, tag), m_tag(tag)
    {
        setDriverPriorityOrder(priority);
        for (int i = 0; i < channels; ++i)
            m_channels.append(KyReference<KyLINChannel>(new TestLINChannel(this, tag + QString::number(i))));
    }
    QString getDriverDescription() override { return m_tag; }
    int getChannelCount() override { return m_channels.size(); }
    QString getChannelName(int index) override { return m_tag + QString::number(index); }
    KyLINChannel* getChannel(int index) override { return m_channels.value(index).data(); }

private:
    QString m_tag;
    QList<KyReference<KyLINChannel>> m_channels;
};

} // namespace

class TestKyCANDriverFactory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KyHALManager* hal = KyHALManager::instance();
        // Without udev (containers) the default monitor is inactive but present.
        QVERIFY(qobject_cast<KyUdevDeviceMonitor*>(hal->getEventSource()));
        m_events = new InjectedEvents;
        hal->setEventSource(m_events);
        QCOMPARE(hal->getObjectText(), QStringLiteral("HAL Manager"));
        QVERIFY(hal->enumerateDevices(QString()).isEmpty());
    }

    void loadsDriverPlugins()
    {
        QStringList names;
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList())
            names.append(d->getName());
        QCOMPARE(names, (QStringList{QStringLiteral("kytest-can-a"), QStringLiteral("kytest-can-b")}));
        QCOMPARE(driver(QStringLiteral("kytest-can-a"))->getDriverPriorityOrder(), 50);
    }

    void channelOrder_data()
    {
        QTest::addColumn<int>("priorityA");
        QTest::addColumn<QVariantList>("capsA");
        QTest::addColumn<int>("priorityB");
        QTest::addColumn<QVariantList>("capsB");
        QTest::addColumn<int>("nullIndexA");
        QTest::addColumn<QStringList>("all");
        QTest::addColumn<QStringList>("canFd");

        const uint V = 0x10000, FD = 0x80000, NISO = 0x100000;
        QTest::newRow("lower priority first, index order within a driver")
            << 50 << QVariantList{0u, 0u} << 10 << QVariantList{0u, 0u} << -1
            << QStringList{"B0", "B1", "A0", "A1"} << QStringList{};
        QTest::newRow("equal priorities keep the collected order")
            << 50 << QVariantList{0u, 0u} << 50 << QVariantList{0u} << -1 << QStringList{"A0", "A1", "B0"}
            << QStringList{};
        QTest::newRow("virtual channels after all real ones, sorted again")
            << 1 << QVariantList{V | FD, 0u} << 10 << QVariantList{V, 0u} << -1
            << QStringList{"A1", "B1", "A0", "B0"} << QStringList{"A0"};
        QTest::newRow("either CAN FD bit counts")
            << 50 << QVariantList{NISO, FD, 0u} << 10 << QVariantList{FD | NISO} << -1
            << QStringList{"B0", "A0", "A1", "A2"} << QStringList{"B0", "A0", "A1"};
        QTest::newRow("no channels and null channels contribute nothing")
            << 5 << QVariantList{FD, FD, FD} << 10 << QVariantList{} << 1 << QStringList{"A0", "A2"}
            << QStringList{"A0", "A2"};
    }

    void channelOrder()
    {
        QFETCH(int, priorityA);
        QFETCH(QVariantList, capsA);
        QFETCH(int, priorityB);
        QFETCH(QVariantList, capsB);
        QFETCH(int, nullIndexA);
        QFETCH(QStringList, all);
        QFETCH(QStringList, canFd);
        configure(QStringLiteral("kytest-can-a"), priorityA, capsA);
        configure(QStringLiteral("kytest-can-b"), priorityB, capsB);
        QMetaObject::invokeMethod(driver(QStringLiteral("kytest-can-a")), "setNullIndex", Q_ARG(int, nullIndexA));

        KyCANDriverFactory* factory = KyCANDriverFactory::instance();
        QCOMPARE(texts(factory->getChannelList()), all);
        QCOMPARE(texts(factory->getCanFDChannelList()), canFd);
    }

    void listedChannelsWorkAsLoopback()
    {
        configure(QStringLiteral("kytest-can-a"), 50, QVariantList{0u});
        KyReference<KyCANChannel> channel = KyCANDriverFactory::instance()->getChannelList().value(0);
        QVERIFY(channel);
        QVERIFY(channel->refCount() >= 2); // the driver's and ours
        QCOMPARE(channel->getDriver(), driver(QStringLiteral("kytest-can-a")));
        QVERIFY(channel->open(0));
        QVERIFY(channel->busOn());
        const quint8 out[3] = {1, 2, 3};
        QCOMPARE(channel->write(0x123, out, 3, 0x2, 0), KyCANFlags::SendOk);
        quint8 in[64];
        quint32 id = 0, length = 0, flags = 0;
        qint64 deviceTime = 0, time = 0;
        QCOMPARE(channel->read(id, in, length, flags, deviceTime, time, 0), KyCANFlags::ReadOk);
        QCOMPARE(id, 0x123u);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), int(length)), QByteArray("\x01\x02\x03"));
        QCOMPARE(channel->read(id, in, length, flags, deviceTime, time, 0), KyCANFlags::ReadTimeout);
        QVERIFY(channel->close());
        // Defaults of the base.
        QCOMPARE(channel->getSerialNumber(), ~quint64(0));
        QVERIFY(!channel->getISO9141Channel());
        QVERIFY(!channel->setBusParametersFd(2000000, 80, 1));
        QVERIFY(channel->adjustTimeDrift(true));
        QVERIFY(qobject_cast<KyCANFlags*>(channel.data()));
    }

    void deviceEventsReEnumerate_data()
    {
        QTest::addColumn<bool>("changedA");
        QTest::addColumn<bool>("changedB");
        QTest::addColumn<int>("updates");
        QTest::newRow("nothing changed: no update") << false << false << 0;
        QTest::newRow("one driver changed: one update") << false << true << 1;
        QTest::newRow("both changed: still one update") << true << true << 1;
    }

    void deviceEventsReEnumerate()
    {
        QFETCH(bool, changedA);
        QFETCH(bool, changedB);
        QFETCH(int, updates);
        configure(QStringLiteral("kytest-can-a"), 50, QVariantList{0u});
        configure(QStringLiteral("kytest-can-b"), 50, QVariantList{0u});
        QMetaObject::invokeMethod(driver(QStringLiteral("kytest-can-a")), "setEnumerationResult", Q_ARG(bool, changedA));
        QMetaObject::invokeMethod(driver(QStringLiteral("kytest-can-b")), "setEnumerationResult", Q_ARG(bool, changedB));

        KyHALManager* hal = KyHALManager::instance();
        QSignalSpy updated(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated);
        QSignalSpy added(hal, &KyHALManager::deviceAdded);
        const qint64 count = hal->getEnumerationCount();
        // A burst of arrivals (one device with several interfaces).
        m_events->arrive();
        m_events->arrive();
        m_events->arrive();
        QVERIFY(added.wait(2000));
        QTest::qWait(KyHALManager::DispatchDelayInMs * 2); // nothing more follows
        QCOMPARE(added.count(), 1);
        QCOMPARE(hal->getEnumerationCount(), count + 1);
        QCOMPARE(enumerationCalls(QStringLiteral("kytest-can-a")), 1); // every driver enumerates
        QCOMPARE(enumerationCalls(QStringLiteral("kytest-can-b")), 1);
        QCOMPARE(updated.count(), updates);
    }

    void explicitEnumerationNeverAnnounces()
    {
        configure(QStringLiteral("kytest-can-a"), 50, QVariantList{0u});
        QMetaObject::invokeMethod(driver(QStringLiteral("kytest-can-a")), "setEnumerationResult", Q_ARG(bool, true));
        QSignalSpy updated(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated);
        KyCANDriverFactory::instance()->enumerateDevices();
        QCoreApplication::processEvents();
        QCOMPARE(enumerationCalls(QStringLiteral("kytest-can-a")), 1);
        QCOMPARE(updated.count(), 0);
    }

    void halCoalescesBursts()
    {
        KyHALManager* hal = KyHALManager::instance();
        QSignalSpy added(hal, &KyHALManager::deviceAdded);
        QSignalSpy removed(hal, &KyHALManager::deviceRemoved);
        QStringList order;
        auto a = connect(hal, &KyHALManager::deviceAdded, this, [&] { order << QStringLiteral("added"); });
        auto r = connect(hal, &KyHALManager::deviceRemoved, this, [&] { order << QStringLiteral("removed"); });
        const qint64 count = hal->getEnumerationCount();

        // Removal first, then arrivals, in one burst: one dispatch, added first.
        m_events->remove();
        m_events->arrive();
        m_events->arrive();
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 2000);
        QCOMPARE(order, (QStringList{QStringLiteral("added"), QStringLiteral("removed")}));
        QCOMPARE(hal->getEnumerationCount(), count + 1);

        // A later unplug is a dispatch of its own.
        m_events->remove();
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, 2000);
        QCOMPARE(added.count(), 1);
        QCOMPARE(hal->getEnumerationCount(), count + 2);
        disconnect(a);
        disconnect(r);
    }

    void dispatchFromAnotherThreadArrivesOnTheFactoryThread()
    {
        KyCANDriverFactory* factory = KyCANDriverFactory::instance();
        QThread* seen = nullptr;
        auto c = connect(factory, &KyCANDriverFactory::channelListUpdated, factory,
                         [&] { seen = QThread::currentThread(); });
        QThread* worker = QThread::create([factory] { factory->dispatchChannelListUpdated(); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_VERIFY_WITH_TIMEOUT(seen != nullptr, 2000);
        QCOMPARE(seen, QThread::currentThread());
        disconnect(c);
    }

    void linFactoryListsAddedDriversByPriority()
    {
        KyLINDriverFactory* factory = KyLINDriverFactory::instance();
        QVERIFY(factory->getDriverList().isEmpty()); // no LIN plug-ins beside this program
        auto* slow = new TestLINDriver(QStringLiteral("S"), 50, 2);
        auto* fast = new TestLINDriver(QStringLiteral("F"), 10, 1);
        factory->addPluginInstance(slow);
        factory->addPluginInstance(fast);
        QCOMPARE(factory->getDriverList(), (QList<KyLINDriver*>{slow, fast}));
        QCOMPARE(texts(factory->getChannelList()), (QStringList{"F0", "S0", "S1"}));

        // Device events are not followed by the LIN factory; it announces only on request.
        QSignalSpy updated(factory, &KyLINDriverFactory::channelListUpdated);
        m_events->arrive();
        QTest::qWait(KyHALManager::DispatchDelayInMs * 2);
        QCOMPARE(updated.count(), 0);
        factory->dispatchChannelListUpdated();
        QCOMPARE(updated.count(), 1);

        delete fast;
        QCOMPARE(factory->getDriverList(), (QList<KyLINDriver*>{slow}));
        QCOMPARE(texts(factory->getChannelList()), (QStringList{"S0", "S1"}));
        delete slow;
        QVERIFY(factory->getDriverList().isEmpty());
    }

private:
    InjectedEvents* m_events = nullptr;
};

QTEST_MAIN(TestKyCANDriverFactory)
#include "tst_kycandriverfactory.moc"
