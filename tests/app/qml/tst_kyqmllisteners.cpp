#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kycanframedata.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kyexternalquickpresenter.h"
#include "kyprojectqmlproxy.h"
#include "kyqmlprojectstateeventlistener.h"
#include "kyqmlsourceeventlistener.h"
#include "kyqmlsourceproxy.h"
#include "kyqueue.h"
#include "kysaedbccomponent.h"
#include "kytestpacketsource.h"
#include "kytestdemodbc.h"
#include "kytestproject.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

#include <algorithm>
#include <atomic>
#include <thread>

// The QML types SourceEventListener and ProjectStateEventListener on a test
// source and a test project.

namespace {

constexpr quint32 StdId = 0x2;

// A packet source whose test hands it data as its capture thread would.
class Source : public KyTestPacketSource
{
public:
    explicit Source(KyProject* project) : KyTestPacketSource(project, 7) {}
    bool dispatch(quint32 id, const QByteArray& payload, quint32 flags = StdId, qint64 time = 0)
    {
        return dispatchIncomingData(KyReference<KyData>(new KyCANFrameData(
            id, reinterpret_cast<const uchar*>(payload.constData()), uint(payload.size()), flags, time, time)));
    }
};

class Proxy : public KyQMLSourceProxy
{
public:
    explicit Proxy(KySource* source) : m_source(source) {}
    const QString getObjectText() override { return QStringLiteral("proxy"); }
    KySource* getSource() override { return m_source; }

private:
    KySource* m_source;
};

// The frame's identifier; the QML view object goes (nothing else holds it).
long takeId(QObject* data)
{
    const long id = data ? data->property("id").value<long>() : -1;
    delete data;
    return id;
}

} // namespace

class TestKyQMLListeners : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<Source> m_source;
    KyReference<KySAEDBCComponent> m_dbc;

    KyReference<KyDBCMessage> message(const char* name)
    {
        return m_dbc->getCANDBC()->getMessageMatching(QLatin1String(name));
    }

private slots:
    void initTestCase() { KyExternalQuickPresenterDescriptor::instance()->registerGlobalResources(); }

    void init()
    {
        m_dir = new QTemporaryDir;
        const QString path = kyWriteTestDemoDBC(m_dir->path());
        QVERIFY(!path.isEmpty());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_source = new Source(m_project.data());
        KyReference<KyDBCComponent> c(
            KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, QString()));
        QVERIFY(c);
        m_dbc = qobject_cast<KySAEDBCComponent*>(c.data());
        QVERIFY(m_dbc);
    }
    void cleanup()
    {
        m_dbc.reset();
        m_source.reset();
        m_project.reset();
        delete m_dir;
    }

    // Database mode: decoded frames of the messages the filter lets pass.
    void databaseMode_data()
    {
        QTest::addColumn<QVariantList>("filter"); // "@Name": the message object
        QTest::addColumn<QStringList>("received");
        QTest::newRow("no filter") << QVariantList() << QStringList{"EngineData", "BodyStatus", "EngineData"};
        QTest::newRow("by name") << QVariantList{"BodyStatus"} << QStringList{"BodyStatus"};
        QTest::newRow("by message object") << QVariantList{"@EngineData"} << QStringList{"EngineData", "EngineData"};
        QTest::newRow("name and object") << QVariantList{"EngineData", "@BodyStatus"}
                                         << QStringList{"EngineData", "BodyStatus", "EngineData"};
        QTest::newRow("unknown name") << QVariantList{"Nothing"} << QStringList();
    }
    void databaseMode()
    {
        QFETCH(QVariantList, filter);
        QFETCH(QStringList, received);
        for (QVariant& entry : filter) {
            const QString text = entry.toString();
            if (text.startsWith(QLatin1Char('@')))
                entry = QVariant::fromValue<QObject*>(message(text.mid(1).toLatin1().constData()).data());
        }
        KyQMLSourceEventListener listener;
        QStringList names;
        QList<QVariantMap> maps;
        QStringList messages;
        int plain = 0;
        connect(&listener, &KyQMLSourceEventListener::frameDataReceived, this,
                [&](const QString& name, const QVariantMap& map, QObject* data) {
                    names << name;
                    maps << map;
                    QCOMPARE(takeId(data), long(name == QLatin1String("BodyStatus") ? 0x300 : 0x100));
                });
        connect(&listener, &KyQMLSourceEventListener::messageReceived, this,
                [&](KyDBCMessage* m) { messages << m->getName(); });
        connect(&listener, &KyQMLSourceEventListener::dataReceived, this, [&](QObject* d) { ++plain, delete d; });
        listener.setSource(m_source.data());
        listener.setDBC(m_dbc.data());
        QSignalSpy filterSpy(&listener, &KyQMLSourceEventListener::filterChanged);
        listener.setFilter(filter);
        QCOMPARE(filterSpy.count(), 1);
        QCOMPARE(listener.getDBC(), m_dbc->getCANDBC());

        QVERIFY(m_source->dispatch(0x100, QByteArray::fromHex("3412502800000000"))); // 1165 rpm, 40 degC, 16 %
        QVERIFY(m_source->dispatch(0x300, QByteArray::fromHex("2500")));             // doors 5, lights 2
        QVERIFY(m_source->dispatch(0x555, QByteArray::fromHex("00")));               // not in the database
        QVERIFY(m_source->dispatch(0x100, QByteArray::fromHex("0000000000000000")));
        QTRY_COMPARE(names, received);
        QCOMPARE(messages, received);
        QCOMPARE(plain, 0);

        for (int i = 0; i < names.size(); ++i) {
            const QVariantMap& map = maps.at(i);
            if (names.at(i) == QLatin1String("BodyStatus")) {
                QCOMPARE(map.keys(), (QStringList{"DoorsOpen", "Headlights", "__dst", "__src"}));
                QCOMPARE(map.value("__src").toString(), QStringLiteral("Body"));
                QCOMPARE(map.value("__dst").toString(), message("BodyStatus")->getReceiver());
                QCOMPARE(map.value("DoorsOpen").toDouble(), 5.0);
                QCOMPARE(map.value("Headlights").toDouble(), 2.0);
            } else if (i == 0) {
                QCOMPARE(map.size(), 5);
                QCOMPARE(map.value("__src").toString(), QStringLiteral("Engine"));
                QCOMPARE(map.value("EngineSpeed").toDouble(), 1165.0);
                QCOMPARE(map.value("CoolantTemp").toDouble(), 40.0);
                QCOMPARE(map.value("ThrottlePos").toDouble(), 16.0);
            }
        }
    }

    // Without a database a frame is one dataReceived; statistics records are
    // skipped; a database set later switches the same listener.
    void plainModeThenDatabase()
    {
        KyQMLSourceEventListener listener;
        QList<long> plain;
        QStringList decoded;
        connect(&listener, &KyQMLSourceEventListener::dataReceived, this, [&](QObject* d) { plain << takeId(d); });
        connect(&listener, &KyQMLSourceEventListener::frameDataReceived, this,
                [&](const QString& name, const QVariantMap&, QObject* d) {
                    decoded << name;
                    delete d;
                });
        QSignalSpy sourceSpy(&listener, &KyQMLSourceEventListener::sourceChanged);
        listener.setSource(m_source.data());
        QCOMPARE(sourceSpy.count(), 1);
        QCOMPARE(listener.getSource(), m_source.data());

        QVERIFY(m_source->dispatch(0x300, QByteArray::fromHex("2500")));
        QVERIFY(m_source->dispatch(0xC0000001, QByteArray::fromHex("01020304"), 0x00010000 | 0x4)); // statistics
        QVERIFY(m_source->dispatch(0x555, QByteArray::fromHex("00")));
        QTRY_COMPARE(plain, (QList<long>{0x300, 0x555}));
        QVERIFY(decoded.isEmpty());

        QSignalSpy dbcSpy(&listener, &KyQMLSourceEventListener::dbcChanged);
        listener.setDBC(m_dbc.data());
        QCOMPARE(dbcSpy.count(), 1);
        QCOMPARE(sourceSpy.count(), 1); // the source stays
        QVERIFY(m_source->dispatch(0x300, QByteArray::fromHex("2500")));
        QTRY_COMPARE(decoded, QStringList{"BodyStatus"});
        QCOMPARE(plain.size(), 2);

        // Not a database component: ignored, no signal, the database stays.
        listener.setDBC(m_source.data());
        listener.setDBC(nullptr);
        QCOMPARE(dbcSpy.count(), 1);
        QCOMPARE(listener.getDBC(), m_dbc->getCANDBC());
    }

    // A source proxy stands for its source; anything else counts as null and
    // gives the source's queue back.
    void sourceValues()
    {
        KyQMLSourceEventListener listener;
        QSignalSpy spy(&listener, &KyQMLSourceEventListener::sourceChanged);
        KyReference<Proxy> proxy(new Proxy(m_source.data()));
        listener.setSource(proxy.data());
        QCOMPARE(listener.getSource(), m_source.data());
        listener.setSource(m_source.data()); // the same source: nothing
        QCOMPARE(spy.count(), 1);

        QObject other;
        listener.setSource(&other);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(listener.getSource(), nullptr);
        listener.setSource(nullptr);
        QCOMPARE(spy.count(), 2);
        // No listener queue left on the source: a dispatch reaches nobody.
        int received = 0;
        connect(&listener, &KyQMLSourceEventListener::dataReceived, this, [&](QObject* d) { ++received, delete d; });
        QVERIFY(m_source->dispatch(0x100, QByteArray(8, 0)));
        QTest::qWait(20);
        QCOMPARE(received, 0);
    }

    // A handler that sleeps never makes the producer wait in put: the drain
    // runs the handlers after it let go of the queue's lock.
    void producerNeverWaitsForHandler()
    {
        KyQMLSourceEventListener listener;
        int handled = 0;
        connect(&listener, &KyQMLSourceEventListener::dataReceived, this, [&](QObject* d) {
            delete d;
            // Six sleeps of 150 ms in all, so that the test stays short.
            if (++handled % 50 == 1 && handled < 300)
                QThread::msleep(150);
        });
        listener.setSource(m_source.data());

        std::atomic<bool> done{false};
        std::atomic<qint64> longestUs{0};
        std::thread producer([&] {
            QElapsedTimer run;
            run.start();
            while (run.elapsed() < 1500) {
                QElapsedTimer t;
                t.start();
                m_source->dispatch(0x100, QByteArray(8, 0));
                longestUs = std::max<qint64>(longestUs, t.nsecsElapsed() / 1000);
                QThread::usleep(500);
            }
            done = true;
        });
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        producer.join();
        QVERIFY(handled > 300);
        // The handler sleeps 150 ms at a time; a producer held up by it
        // would wait that long.
        QVERIFY2(longestUs < 75000, qPrintable(QStringLiteral("longest put %1 us").arg(longestUs.load())));
    }

    // A batch that arrives while a handler runs an event loop is handled
    // after that handler's batch, in order, never inside it.
    void nestedBatchWaitsForHandler()
    {
        KyQMLSourceEventListener listener;
        QList<long> order;
        int depth = 0;
        int maxDepth = 0;
        connect(&listener, &KyQMLSourceEventListener::dataReceived, this, [&](QObject* d) {
            ++depth;
            maxDepth = qMax(maxDepth, depth);
            const long id = takeId(d);
            order << id;
            if (id == 1) {
                m_source->dispatch(3, QByteArray(1, 0));
                QCoreApplication::processEvents(); // delivers the new batch's dataAvailable()
                QCoreApplication::processEvents();
            }
            --depth;
        });
        listener.setSource(m_source.data());
        QVERIFY(m_source->dispatch(1, QByteArray(1, 0)));
        QVERIFY(m_source->dispatch(2, QByteArray(1, 0)));
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QList<long>{1, 2, 3}));
        QCOMPARE(maxDepth, 1);
    }

    // The project's states as the QML code sees them: the state at
    // completion, then each change with a time; Rewind is silent.
    void projectStates_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<QList<int>>("changes");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("armed then playing") << int(KyProject::Armed) << QList<int>{KyProject::Playing}
                                            << QStringList{"armed", "playing"};
        QTest::newRow("idle, rewind silent") << int(KyProject::Idle)
                                             << QList<int>{KyProject::Rewind, KyProject::Pause, KyProject::Idle}
                                             << QStringList{"idle", "pause", "idle"};
        QTest::newRow("record cycle") << int(KyProject::Idle)
                                      << QList<int>{KyProject::Preparing, KyProject::Armed, KyProject::Recording}
                                      << QStringList{"idle", "preparing", "armed", "recording"};
    }
    void projectStates()
    {
        QFETCH(int, initial);
        QFETCH(QList<int>, changes);
        QFETCH(QStringList, seen);
        m_project->setCurrentState(KyProject::State(initial));
        QCoreApplication::processEvents();

        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("project"), m_project->getQMLProxy());
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.0\n"
                          "import com.drevant.Pelkora 1.0\n"
                          "Item {\n"
                          "  property var seen: []\n"
                          "  property var times: []\n"
                          "  function note(what, t) { seen.push(what); times.push(t) }\n"
                          "  ProjectStateEventListener {\n"
                          "    onIdle: note('idle', time_in_us)\n"
                          "    onPreparing: note('preparing', time_in_us)\n"
                          "    onArmed: note('armed', time_in_us)\n"
                          "    onRecording: note('recording', time_in_us)\n"
                          "    onPlaying: note('playing', time_in_us)\n"
                          "    onPause: note('pause', time_in_us)\n"
                          "  }\n"
                          "}\n",
                          QUrl(QStringLiteral("file:///states.qml")));
        QScopedPointer<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // The state at completion comes at once, exactly once.
        QCOMPARE(root->property("seen").toStringList(), seen.mid(0, 1));
        for (int state : changes) {
            m_project->setCurrentState(KyProject::State(state));
            QCoreApplication::processEvents(); // the state changes arrive queued
        }
        QTRY_COMPARE(root->property("seen").toStringList(), seen);
        const qint64 now = KyTimerBase::getCurrentTimeInUs();
        for (const QVariant& t : root->property("times").toList()) {
            QVERIFY(t.toLongLong() > 0);
            QVERIFY(t.toLongLong() <= now);
        }
    }

    // Without a project proxy in its context the listener stays silent.
    void stateListenerWithoutProject()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.0\nimport com.drevant.Pelkora 1.0\n"
                          "Item { property int calls: 0\n"
                          "  ProjectStateEventListener { onIdle: calls++ } }\n",
                          QUrl(QStringLiteral("file:///silent.qml")));
        QScopedPointer<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        m_project->setCurrentState(KyProject::Pause);
        m_project->setCurrentState(KyProject::Idle);
        QCoreApplication::processEvents();
        QCOMPARE(root->property("calls").toInt(), 0);
    }
};

QTEST_MAIN(TestKyQMLListeners)
#include "tst_kyqmllisteners.moc"
