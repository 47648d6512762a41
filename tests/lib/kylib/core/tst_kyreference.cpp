/*
 * Checks intrusive reference counting by watching refCount(), the floating state and a count of
 * destructor runs. A new object starts with a count of 1 that belongs to nobody yet; the first
 * sinkRef() takes that count over, and later ones add to it. KyReference is tested on top of this,
 * last of all from several threads at once. init() zeroes g_deleted before each test function, so
 * expected deletions are counted within one function.
 */
#include <QtTest/QtTest>

#include "kyobject.h"
#include "kyreference.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {
std::atomic<int> g_deleted{0};

class Counted : public KyRefCountingObjBase
{
public:
    ~Counted() override { ++g_deleted; }
};

class CountedObject : public KyObject
{
public:
    const QString getObjectText() override { return QStringLiteral("counted"); }
    ~CountedObject() override { ++g_deleted; }
};
} // namespace

class TestKyReference : public QObject
{
    Q_OBJECT
private slots:
    void init() { g_deleted = 0; }

    void floatingAdoption()
    {
        auto* o = new Counted;
        QCOMPARE(o->refCount(), 1);
        QVERIFY(o->isFloating());
        o->sinkRef();
        QCOMPARE(o->refCount(), 1);
        QVERIFY(!o->isFloating());
        // No longer floating, so this call adds a reference: 1 becomes 2, and two unref() calls
        // are due.
        o->sinkRef();
        QCOMPARE(o->refCount(), 2);
        o->unref();
        QCOMPARE(g_deleted.load(), 0);
        o->unref();
        QCOMPARE(g_deleted.load(), 1);
    }

    void refAndSink()
    {
        auto* a = new Counted;
        // ref() counts up and also ends the floating state; sink() further down ends the state but
        // leaves the count at 1.
        a->ref();
        QCOMPARE(a->refCount(), 2);
        QVERIFY(!a->isFloating());
        a->unref();
        a->unref();
        QCOMPARE(g_deleted.load(), 1);

        auto* b = new Counted;
        b->sink();
        QCOMPARE(b->refCount(), 1);
        QVERIFY(!b->isFloating());
        b->unref();
        QCOMPARE(g_deleted.load(), 2);
    }

    void referenceLifetime()
    {
        {
            KyReference<Counted> r(new Counted);
            QCOMPARE(r->refCount(), 1);
            {
                KyReference<Counted> copy = r;
                QCOMPARE(r->refCount(), 2);
            }
            QCOMPARE(g_deleted.load(), 0);
        }
        QCOMPARE(g_deleted.load(), 1);
    }

    void selfAssignmentKeepsObject()
    {
        KyReference<Counted> r(new Counted);
        Counted* raw = r.data();
        KyReference<Counted>& alias = r;
        // r holds the only reference, so releasing the old object before taking the new one would
        // delete it here.
        r = alias;
        QCOMPARE(g_deleted.load(), 0);
        r = raw; // same plain pointer: adds one, then releases one
        QCOMPARE(g_deleted.load(), 0);
        QCOMPARE(r->refCount(), 1);
        r.reset();
        QCOMPARE(g_deleted.load(), 1);
    }

    void qobjectAndCasts()
    {
        KyReference<KyObject> r(new CountedObject);
        QCOMPARE(r->getObjectText(), QStringLiteral("counted"));
        KyReference<CountedObject> d = r.dynamicCast<CountedObject>();
        QVERIFY(d);
        QCOMPARE(r->refCount(), 2);
        QList<KyReference<KyObject>> list;
        // One reference in r, one in d and two in the list make 4.
        list << r << r;
        QCOMPARE(r->refCount(), 4);
        list.clear();
        d.reset();
        r.reset();
        QCOMPARE(g_deleted.load(), 1);
    }

    void concurrentRefUnref()
    {
        auto* o = new Counted;
        // The test keeps this reference throughout, so the count cannot reach 0 between two turns
        // of a thread.
        o->sink();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([o] {
                for (int i = 0; i < 100000; ++i) {
                    KyReference<Counted> r(o);
                    KyReference<Counted> c = r;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(o->refCount(), 1);
        QCOMPARE(g_deleted.load(), 0);
        o->unref();
        QCOMPARE(g_deleted.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestKyReference)
#include "tst_kyreference.moc"
