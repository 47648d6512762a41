#include <QtTest/QtTest>

#include "kydata.h"
#include "kyqueue.h"
#include "kysource.h"
#include "kysourcesearchfilter.h"
#include "kytriggerdescriptor.h"

#include <QtGui/QIcon>
#include <QtScript/QScriptValue>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_liveRecords{0};
std::atomic<int> g_liveFilters{0};

class TestRecord : public KyData
{
public:
    explicit TestRecord(qint64 time) : KyData(time) { ++g_liveRecords; }
    quint64 getTypeID() const override { return 0xFFFF000000000001ull; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData* other) override { return other == this; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }

protected:
    ~TestRecord() override { --g_liveRecords; }
};

// Takes one element out of a queue (timeout 0) as a held reference.
KyReference<KyData> take(KyQueue* queue)
{
    return KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(0)));
}

// Drains a queue and returns the time stamps in queue order.
QList<qint64> drain(KyQueue* queue)
{
    QList<qint64> times;
    while (KyReference<KyData> d = take(queue))
        times.append(d->getTimeStampInUs());
    return times;
}

} // namespace

// Named with the "Ky" prefix that getTypeString strips.
class KyTestSource : public KySource
{
    Q_OBJECT
public:
    explicit KyTestSource(unsigned int capacity = 1023) : KySource(capacity) {}

    const QString getObjectText() override { return QStringLiteral("test source"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("Test display"); }
    KyReference<KyData> getData(int) override { return nullptr; }
    QString getScriptParameters() override { return QStringLiteral("(time,value)"); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }

    bool dispatch(qint64 time) { return dispatchIncomingData(new TestRecord(time)); }
    using KySource::dispatchIncomingData;
    using KySource::evaluateSearchFilter;
    using KySource::getTypeString;
    using KySource::startSearchFilter;
    using KySource::stopSearchFilter;
    using KySource::addQMLSourceProperty;
};

class PlainSource : public KyTestSource
{
    Q_OBJECT
};

class TestFilter : public KySourceSearchFilter
{
    Q_OBJECT
public:
    TestFilter(bool result = false, bool setsAbort = false, const QString& text = QString())
        : m_result(result), m_setsAbort(setsAbort), m_text(text)
    {
        ++g_liveFilters;
    }
    const QString getObjectText() override { return m_text; }
    void startSearch(SearchType type, bool onChange, KySource* source) override
    {
        log += QStringLiteral("start %1 %2 %3").arg(type).arg(onChange).arg(source->getDisplayText());
    }
    bool evaluate(KyData*, const QString&, Qt::CaseSensitivity, QString& matchText, bool& abort) override
    {
        ++evaluated;
        if (m_setsAbort)
            abort = true;
        if (m_result)
            matchText = m_text;
        return m_result;
    }
    void stopSearch() override { log += QStringLiteral("stop"); }

    QStringList log;
    std::atomic<int> evaluated{0};

protected:
    ~TestFilter() override { --g_liveFilters; }

private:
    bool m_result;
    bool m_setsAbort;
    QString m_text;
};

class TestTriggerDescriptor : public KyTriggerDescriptor
{
public:
    TestTriggerDescriptor(const QString& name, const QString& description, bool compatible)
        : KyTriggerDescriptor(name, description), m_compatible(compatible)
    {
    }
    KyTrigger* create(KyProject*, KySource*) override { return nullptr; }
    KyTrigger* load(KyProject*, QDomElement&) override { return nullptr; }
    bool isSourceCompatible(KySource*) override { return m_compatible; }

private:
    bool m_compatible;
};

class TestKySource : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        QCOMPARE(g_liveRecords.load(), 0);
        QCOMPARE(g_liveFilters.load(), 0);
    }

    void dispatchWithoutListenersSucceeds()
    {
        KyReference<KyTestSource> source(new KyTestSource);
        QVERIFY(source->dispatch(1));
    }

    // One listener that never drains: it loses records once full, the others
    // lose none, and every lost delivery is reported by a false return.
    void slowListenerLosesOnlyItsOwnRecords()
    {
        KyReference<KyTestSource> source(new KyTestSource(4));
        KyReference<KyQueue> fast1 = source->acquireDataQeue();
        KyReference<KyQueue> slow = source->acquireDataQeue();
        KyReference<KyQueue> fast2 = source->acquireDataQeue();
        QCOMPARE(slow->capacity(), 4u);

        QList<qint64> got1, got2, expected;
        int reportedFailures = 0;
        for (qint64 t = 0; t < 10; ++t) {
            if (!source->dispatch(t))
                ++reportedFailures;
            expected.append(t);
            got1 += drain(fast1.data());
            got2 += drain(fast2.data());
        }
        QCOMPARE(got1, expected);
        QCOMPARE(got2, expected);
        QCOMPARE(reportedFailures, 6);
        // The full queue's contents are unchanged: the first four records.
        QCOMPARE(drain(slow.data()), (QList<qint64>{0, 1, 2, 3}));
        // The queues now hold nothing; records nobody holds are gone.
        QCOMPARE(g_liveRecords.load(), 0);
    }

    // The source's list holds a reference of its own; releasing drops only
    // that one, an unknown queue is ignored, and a released queue gets no more data.
    void acquireAndRelease()
    {
        KyReference<KyTestSource> source(new KyTestSource);
        KyReference<KyTestSource> other(new KyTestSource);
        KyReference<KyQueue> listed = source->acquireDataQeue();
        QCOMPARE(listed->refCount(), 2);

        KyReference<KyQueue> foreign = other->acquireDataQeue();
        KyReference<KyQueue> fresh(new KyQueue(8));
        source->releaseDataQueue(foreign);
        source->releaseDataQueue(fresh);
        source->releaseDataQueue(nullptr);
        QCOMPARE(fresh->refCount(), 1);
        QCOMPARE(foreign->refCount(), 2); // still listed by its own source

        QVERIFY(source->dispatch(1));
        QCOMPARE(listed->elementCount(), 1u);
        QCOMPARE(fresh->elementCount(), 0u);

        source->releaseDataQueue(listed);
        QCOMPARE(listed->refCount(), 1);
        source->releaseDataQueue(listed); // a second release finds nothing
        QCOMPARE(listed->refCount(), 1);
        QVERIFY(source->dispatch(2));
        QCOMPARE(drain(listed.data()), QList<qint64>{1});

        // A queue released by a listener that kept no reference of its own dies.
        QPointer<KyQueue> unheld = source->acquireDataQeue();
        source->releaseDataQueue(unheld.data());
        QVERIFY(unheld.isNull());
    }

    // Listeners and filters come and go in this thread while a worker
    // dispatches and evaluates at full rate; run under ThreadSanitizer too.
    // Queue contents are read only after the worker ended: this test is about
    // the source's lists, and Qt's mutex is invisible to ThreadSanitizer.
    void listenersChangeWhileDispatching()
    {
        KyReference<KyTestSource> source(new KyTestSource(64));
        KyReference<TestFilter> steadyFilter(new TestFilter);
        source->addSearchFilter(steadyFilter.data());

        std::atomic<bool> stop{false};
        std::atomic<qint64> dispatched{0};
        std::atomic<int> failed{0};
        std::thread worker([&] {
            QString matchText;
            qint64 t = 0;
            while (!stop.load()) {
                KyReference<KyData> record(new TestRecord(t++));
                if (!source->dispatchIncomingData(record))
                    ++failed;
                bool abort = false;
                source->evaluateSearchFilter(record.data(), QString(), Qt::CaseInsensitive, matchText, abort);
            }
            dispatched = t;
        });

        QList<KyReference<KyQueue>> released;
        QElapsedTimer timer;
        timer.start();
        int rounds = 0;
        while (timer.elapsed() < 300 || rounds < 200) {
            KyReference<KyQueue> q = source->acquireDataQeue();
            KyReference<TestFilter> f(new TestFilter);
            source->addSearchFilter(f.data());
            source->addSearchFilter(f.data());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            source->removeSearchFilter(f.data());
            source->releaseDataQueue(q);
            // Every other queue is given back unheld: the source's list had
            // the last reference, so a running dispatch may delete it.
            if (rounds % 2 == 0)
                released.append(q);
            ++rounds;
        }
        stop = true;
        worker.join();

        QVERIFY(dispatched.load() > 0);
        QCOMPARE(steadyFilter->evaluated.load(), int(dispatched.load()));
        int nonEmpty = 0;
        for (const KyReference<KyQueue>& q : released) {
            QCOMPARE(q->refCount(), 1); // the source kept no reference
            const QList<qint64> times = drain(q.data());
            nonEmpty += times.isEmpty() ? 0 : 1;
            for (int i = 1; i < times.size(); ++i)
                QVERIFY(times.at(i) > times.at(i - 1));
        }
        QVERIFY(nonEmpty > 0);
        QVERIFY(failed.load() > 0); // the 64-slot queues ran full meanwhile
        released.clear();
        source->removeSearchFilter(steadyFilter.data());
        QCOMPARE(steadyFilter->refCount(), 1);
        // Every record and filter reference was released exactly once.
        QCOMPARE(g_liveRecords.load(), 0);
        steadyFilter.reset();
        QCOMPARE(g_liveFilters.load(), 0);
    }

    void evaluateSearchFilter_data()
    {
        // Each filter: "m<text>" matches with <text>, "n" does not match,
        // "a" does not match and sets abort.
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QString>("matchText");
        QTest::addColumn<QList<int>>("calls");
        QTest::newRow("no filter") << QStringList() << false << false << QString() << QList<int>();
        QTest::newRow("first matches") << QStringList{"mA", "mB"} << true << false << "A" << QList<int>{1, 0};
        QTest::newRow("later matches") << QStringList{"n", "mB"} << true << false << "B" << QList<int>{1, 1};
        QTest::newRow("none matches") << QStringList{"n", "n"} << false << false << QString() << QList<int>{1, 1};
        QTest::newRow("abort ends walk") << QStringList{"a", "mB"} << false << true << QString() << QList<int>{1, 0};
    }

    void evaluateSearchFilter()
    {
        QFETCH(QStringList, filters);
        QFETCH(bool, result);
        QFETCH(bool, abort);
        QFETCH(QString, matchText);
        QFETCH(QList<int>, calls);

        KyReference<KyTestSource> source(new KyTestSource);
        QList<KyReference<TestFilter>> held;
        for (const QString& f : filters) {
            held.append(new TestFilter(f.startsWith('m'), f == "a", f.mid(1)));
            source->addSearchFilter(held.last().data());
        }
        KyReference<KyData> record(new TestRecord(5));
        QString text;
        bool aborted = false;
        QCOMPARE(source->evaluateSearchFilter(record.data(), "x", Qt::CaseInsensitive, text, aborted), result);
        QCOMPARE(aborted, abort);
        QCOMPARE(text, matchText);
        for (int i = 0; i < held.size(); ++i)
            QCOMPARE(held.at(i)->evaluated.load(), calls.at(i));
    }

    // start/stop reach every entry in order; a filter added twice is asked
    // twice and removed with both entries.
    void searchFilterListing()
    {
        KyReference<KyTestSource> source(new KyTestSource);
        KyReference<TestFilter> twice(new TestFilter);
        KyReference<TestFilter> once(new TestFilter);
        source->addSearchFilter(twice.data());
        source->addSearchFilter(once.data());
        source->addSearchFilter(twice.data());
        source->startSearchFilter(KySourceSearchFilter::ExpressionSearch, true);
        source->stopSearchFilter();
        const QString start = "start 1 1 Test display";
        QCOMPARE(twice->log, (QStringList{start, start, "stop", "stop"}));
        QCOMPARE(once->log, (QStringList{start, "stop"}));

        source->removeSearchFilter(twice.data());
        KyReference<TestFilter> unknown(new TestFilter);
        source->removeSearchFilter(unknown.data());
        QCOMPARE(twice->refCount(), 1);
        QCOMPARE(unknown->refCount(), 1);
        KyReference<KyData> record(new TestRecord(0));
        QString text;
        bool abort = false;
        QVERIFY(!source->evaluateSearchFilter(record.data(), "x", Qt::CaseSensitive, text, abort));
        QCOMPARE(twice->evaluated.load(), 0);
        QCOMPARE(once->evaluated.load(), 1);
    }

    void typeString_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Ky prefix stripped") << false << "TestSource";
        QTest::newRow("no prefix") << true << "PlainSource";
    }

    void typeString()
    {
        QFETCH(bool, plain);
        QFETCH(QString, expected);
        KyReference<KyTestSource> source(plain ? new PlainSource : new KyTestSource);
        QCOMPARE(source->getTypeString(), expected);
        QCOMPARE(source->property("type").toString(), expected);
    }

    // Three trigger kinds, one incompatible: two "Create " actions in name
    // order after the component's own; choosing one asks for that kind.
    void triggerActions()
    {
        TestTriggerDescriptor b("zz-test-b-trigger", "B trigger", true);
        TestTriggerDescriptor c("zz-test-c-trigger", "C trigger", false);
        TestTriggerDescriptor a("zz-test-a-trigger", "A trigger", true);

        KyReference<KyTestSource> source(new KyTestSource);
        const int componentActions = source->actions(nullptr).size();
        source->setupTriggerActions();
        const QList<QAction*> all = source->actions(nullptr);
        QStringList texts;
        for (int i = componentActions; i < all.size(); ++i)
            texts.append(all.at(i)->text());
        // Kinds registered elsewhere in the library may be offered too; ours
        // are the last ones by name.
        QVERIFY(texts.size() >= 2);
        QCOMPARE(texts.mid(texts.size() - 2), (QStringList{"Create A trigger", "Create B trigger"}));
        for (const QString& t : texts)
            QVERIFY(t.startsWith("Create "));
        QVERIFY(!texts.contains("Create C trigger"));

        QSignalSpy spy(source.data(), &KySource::createTrigger);
        all.at(all.size() - 1)->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<KySource*>(), static_cast<KySource*>(source.data()));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("zz-test-b-trigger"));
    }

    void sourceDefinitionAndDisplay()
    {
        KyReference<KyTestSource> source(new KyTestSource);
        source->setObjectName("can_1");
        QDomDocument doc;
        QDomElement element = doc.createElement("Source");
        source->exportSourceDefinition(doc, element);
        QCOMPARE(element.attribute("object_name"), QStringLiteral("can_1"));
        QCOMPARE(element.attribute("display_name"), QStringLiteral("Test display"));
        QCOMPARE(source->property("display_text").toString(), QStringLiteral("Test display"));

        QCOMPARE(source->getDisplayIndex(), -1);
        QSignalSpy spy(source.data(), &KyComponent::update);
        source->setDisplayIndex(3);
        QCOMPARE(source->getDisplayIndex(), 3);
        QCOMPARE(spy.count(), 1);

        source->addQMLSourceProperty("speed", 0.0, false);
        source->addQMLSourceProperty("unit", "km/h", true);
        const QList<KyQMLSourceProperty> props = source->getQMLSourcePropertyList();
        QCOMPARE(props.size(), 2);
        QCOMPARE(props.at(1).getName(), QStringLiteral("unit"));
        QCOMPARE(props.at(1).getValue().toString(), QStringLiteral("km/h"));
        QVERIFY(props.at(1).isConstant() && !props.at(0).isConstant());
    }
};

QTEST_MAIN(TestKySource)
#include "tst_kysource.moc"
