/*
 * Exercises KyQueue, a bounded, reference-counted, thread-safe queue, through Qt Test. The tests
 * put Item objects in, take them out singly or in bulk, and compare the values, the drop flags,
 * the dataAvailable count and the number of live items. A shared live counter is zeroed before a
 * test and must be back at zero after it, so a leaked reference fails the test that caused it.
 * Later tests add producer and consumer threads, which are joined before the test reads the plain
 * variables they wrote.
 */
#include <QtTest/QtTest>

#include "kyqueue.h"
#include "kyreference.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Atomic because items are created and released on different threads in the threaded tests.
std::atomic<int> g_alive{0};

// A data record stand-in: counts live instances.
class Item : public KyRefCountingObjBase
{
public:
    // The value is const, so one thread can read it while others hold references, with no locking.
    explicit Item(int v = 0) : value(v) { ++g_alive; }
    const int value;

protected:
    // Protected, so outside code can't delete an Item or place one on the stack; an item goes away
    // through its reference count, which is what makes g_alive a measure of correct counting.
    ~Item() override { --g_alive; }
};

using QueueRef = KyReference<KyQueue>;

// Takes one element and returns its value, releasing the queue's reference.
int takeValue(KyQueue* q, int timeoutInMs = 0)
{
    bool timedOut = false;
    KyRefCountingObjBase* o = q->get(timeoutInMs, &timedOut);
    if (!o)
        return -1;
    // Read before unref, which may destroy the object. The cast holds because these tests put
    // nothing but Items into a queue.
    const int v = static_cast<Item*>(o)->value;
    o->unref();
    return v;
}
} // namespace

class TestKyQueue : public QObject
{
    Q_OBJECT
private slots:
    void init() { g_alive = 0; }
    // Qt Test runs this after each test function and data row, when the test's local queues and
    // references are already gone, so any item still counted here was leaked.
    void cleanup() { QCOMPARE(g_alive.load(), 0); }

    void capacityDropAndOrder()
    {
        QueueRef q(new KyQueue(2));
        // Preset to the opposite of the expected result, so the check below passes only if put
        // really writes the flag.
        bool dropped = true;
        q->put(new Item(1), 0, &dropped);
        QVERIFY(!dropped);
        q->put(new Item(2), 0, &dropped);
        QVERIFY(!dropped);
        QCOMPARE(q->elementCount(), 2u);

        // The dropped floating object loses its only reference.
        q->put(new Item(3), 0, &dropped);
        QVERIFY(dropped);
        QCOMPARE(g_alive.load(), 2);
        QCOMPARE(q->elementCount(), 2u);

        // A held object survives a drop with its count unchanged.
        KyReference<Item> held(new Item(4));
        q->put(held.data(), 0, &dropped);
        QVERIFY(dropped);
        QCOMPARE(held->refCount(), 1);

        // Items 3 and 4 were refused, leaving 1 and 2. Taking 1 makes room for 5, which must come
        // out after 2.
        QCOMPARE(takeValue(q.data()), 1);
        q->put(new Item(5), 0, &dropped);
        QVERIFY(!dropped);
        QCOMPARE(takeValue(q.data()), 2);
        QCOMPARE(takeValue(q.data()), 5);
        QVERIFY(q->isEmpty());
        QCOMPARE(q->getObjectText(),
                 QString::asprintf("Queue %p elements: %d", static_cast<void*>(q.data()), 0));
    }

    void dataAvailableOnlyWhenTurningNonEmpty()
    {
        QueueRef q(new KyQueue(8));
        QSignalSpy spy(q.data(), &KyQueue::dataAvailable);
        q->put(new Item(1), 0, nullptr);
        QCOMPARE(spy.count(), 1);
        q->put(new Item(2), 0, nullptr);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(takeValue(q.data()), 1);
        q->put(new Item(3), 0, nullptr); // still not empty before this put
        QCOMPARE(spy.count(), 1);
        // Takes 2 and 3, then stops on the -1 of the empty queue, so the next put is again one
        // into an empty queue.
        while (takeValue(q.data()) >= 0) {
        }
        q->put(new Item(4), 0, nullptr);
        QCOMPARE(spy.count(), 2);

        // Every way of emptying the queue re-arms the signal.
        q->clear();
        q->put(new Item(5), 0, nullptr);
        QCOMPARE(spy.count(), 3);
        // The callback does nothing: passing through processAll is enough to remove an element,
        // and the callback doesn't have to unref it.
        q->processAll([](KyRefCountingObjBase*) {});
        q->put(new Item(6), 0, nullptr);
        QCOMPARE(spy.count(), 4);
        q->processAllLocked([](KyRefCountingObjBase*) {});
        q->put(new Item(7), 0, nullptr);
        QCOMPARE(spy.count(), 5);
        // The temporary reference returned by takeLatest lives until the end of the full
        // expression, so the item is still alive while its value is compared.
        QCOMPARE(static_cast<Item*>(q->takeLatest().data())->value, 7);
        q->put(new Item(8), 0, nullptr);
        QCOMPARE(spy.count(), 6);

        // A dropped put does not signal.
        QueueRef full(new KyQueue(1));
        QSignalSpy fullSpy(full.data(), &KyQueue::dataAvailable);
        // With capacity 1 the first put fills the queue and signals; the second is refused and
        // must leave the count at 1.
        full->put(new Item(1), 0, nullptr);
        full->put(new Item(2), 0, nullptr);
        QCOMPARE(fullSpy.count(), 1);
    }

    // A directly connected slot runs after the queue's lock is released and
    // may drain the queue.
    void directSlotMayUseQueue()
    {
        QueueRef q(new KyQueue(4));
        QList<int> seen;
        // The slot empties the queue inside each put, so the second put finds it empty and signals
        // again. That is why both values arrive in order.
        connect(q.data(), &KyQueue::dataAvailable, this, [&]() {
            int v;
            while ((v = takeValue(q.data())) >= 0)
                seen.append(v);
        }, Qt::DirectConnection);
        q->put(new Item(1), 0, nullptr);
        q->put(new Item(2), 0, nullptr);
        QCOMPARE(seen, (QList<int>{1, 2}));
    }

    void getTimeouts()
    {
        QueueRef q(new KyQueue(4));
        bool timedOut = false;
        QElapsedTimer t;
        t.start();
        // A timeout of 0 polls: get returns null at once and reports a timeout, and waitForData
        // returns false.
        QVERIFY(!q->get(0, &timedOut));
        QVERIFY(timedOut);
        QVERIFY(!q->waitForData(0));

        t.restart();
        QVERIFY(!q->get(60, &timedOut));
        QVERIFY(timedOut);
        // The 5 ms of slack below the requested 60 ms tolerates timer rounding.
        QVERIFY(t.elapsed() >= 55);
        t.restart();
        QVERIFY(!q->waitForData(60));
        QVERIFY(t.elapsed() >= 55);

        // Blocking get and waitForData return once another thread puts.
        std::thread producer([&]() {
            // The delay gives the main thread time to block in waitForData before the element
            // arrives.
            QThread::msleep(30);
            q->put(new Item(7), -1, nullptr);
        });
        QVERIFY(q->waitForData(-1));
        // This thread is the only consumer, so the element that ended waitForData is still there
        // for get.
        KyRefCountingObjBase* o = q->get(-1, &timedOut);
        producer.join();
        QVERIFY(o);
        QVERIFY(!timedOut);
        QCOMPARE(static_cast<Item*>(o)->value, 7);
        o->unref();
    }

    void putWaitsForRoom_data()
    {
        QTest::addColumn<int>("timeout");
        // Each row is one run of putWaitsForRoom. -1 waits without limit; 5000 ms is far longer
        // than the 50 ms the test stalls, so both rows must succeed.
        QTest::newRow("forever") << -1;
        QTest::newRow("bounded") << 5000;
    }
    void putWaitsForRoom()
    {
        QFETCH(int, timeout);
        QueueRef q(new KyQueue(2));
        q->put(new Item(1), 0, nullptr);
        q->put(new Item(2), 0, nullptr);
        std::atomic<bool> returned{false};
        bool dropped = true;
        std::thread producer([&]() {
            q->put(new Item(3), timeout, &dropped);
            returned = true;
        });
        // Gives the producer time to reach the full queue; a put that didn't wait would have set
        // the flag by now.
        QThread::msleep(50);
        QVERIFY(!returned);
        QCOMPARE(takeValue(q.data()), 1);
        producer.join();
        // dropped is a plain bool, so it may be read only after join, which orders the producer's
        // write before this read.
        QVERIFY(!dropped);
        QCOMPARE(takeValue(q.data()), 2);
        QCOMPARE(takeValue(q.data()), 3);
    }

    // A batch larger than the room goes in run by run as a consumer makes
    // room: in order, one signal per run that found the queue empty; with a
    // bounded wait what finds no room is dropped and released.
    void putAllInRuns_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::newRow("forever") << -1;
        QTest::newRow("bounded") << 5000;
    }
    void putAllInRuns()
    {
        QFETCH(int, timeout);
        QueueRef q(new KyQueue(3));
        QSignalSpy spy(q.data(), &KyQueue::dataAvailable);
        q->put(new Item(0), 0, nullptr);
        // putAll deals with the references of the whole batch, so the test never unrefs these
        // items, not even those that find no room.
        KyRefCountingObjBase* batch[] = {new Item(1), new Item(2), new Item(3), new Item(4), new Item(5)};
        // Starts at -1 so that the 0 expected below can only come from putAll's return value.
        std::atomic<int> dropped{-1};
        // With item 0 queued and a capacity of 3, items 1 and 2 fit at first; 3, 4 and 5 have to
        // wait for the loop below to drain the queue.
        std::thread producer([&]() { dropped = q->putAll(batch, 5, timeout); });
        QVector<int> taken;
        QElapsedTimer t;
        t.start();
        // The time limit ends the loop if elements go missing, so the test fails on the comparison
        // instead of spinning forever.
        while (taken.size() < 6 && t.elapsed() < 5000) {
            // Drained whole, so that every run after the first finds it empty.
            q->processAll([&](KyRefCountingObjBase* o) { taken << static_cast<Item*>(o)->value; });
            QThread::msleep(5);
        }
        producer.join();
        QCOMPARE(dropped.load(), 0);
        QCOMPARE(taken, (QVector<int>{0, 1, 2, 3, 4, 5}));
        // The first put, the two items that fitted beside it, then at least
        // one more run.
        QVERIFY(spy.count() >= 2);

        KyRefCountingObjBase* late[] = {new Item(6), new Item(7), new Item(8), new Item(9)};
        // The queue is empty and holds 3, so with no waiting 6, 7 and 8 go in and 9 is dropped.
        // putAll returns that count of 1, and three items stay alive.
        QCOMPARE(q->putAll(late, 4, 0), 1);
        QCOMPARE(g_alive.load(), 3);
        QCOMPARE(takeValue(q.data()), 6);
        QCOMPARE(takeValue(q.data()), 7);
        QCOMPARE(takeValue(q.data()), 8);
    }

    void putTimesOutOnFullQueue()
    {
        QueueRef q(new KyQueue(1));
        q->put(new Item(1), 0, nullptr);
        bool dropped = false;
        QElapsedTimer t;
        t.start();
        q->put(new Item(2), 60, &dropped);
        QVERIFY(dropped);
        QVERIFY(t.elapsed() >= 55);
        // Only item 1 is left: a put that times out releases its object just as an immediate drop
        // does.
        QCOMPARE(g_alive.load(), 1);
    }

    // Emptying the queue by other means than get releases blocked producers
    // and flush().
    void clearReleasesWaiters()
    {
        QueueRef q(new KyQueue(1));
        q->put(new Item(1), 0, nullptr);
        bool dropped = true;
        std::thread producer([&]() { q->put(new Item(2), -1, &dropped); });
        QThread::msleep(30);
        // Removes item 1 without a get; the producer's unlimited wait must end and item 2 take the
        // free place.
        q->clear();
        producer.join();
        QVERIFY(!dropped);
        QCOMPARE(takeValue(q.data()), 2);

        q->put(new Item(3), 0, nullptr);
        std::atomic<bool> flushed{false};
        std::thread flusher([&]() {
            q->flush();
            flushed = true;
        });
        QThread::msleep(30);
        QVERIFY(!flushed);
        // Empties the queue while keeping item 3 alive through the returned reference, so flush
        // must wait for the queue to empty, not for the object to be destroyed.
        KyReference<KyRefCountingObjBase> latest = q->takeLatest();
        flusher.join();
        QVERIFY(flushed);
        QCOMPARE(static_cast<Item*>(latest.data())->value, 3);
    }

    void flushWaitsForConsumer()
    {
        QueueRef q(new KyQueue(100));
        for (int i = 0; i < 50; ++i)
            q->put(new Item(i), 0, nullptr);
        std::atomic<int> taken{0};
        std::thread consumer([&]() {
            while (taken < 50) {
                QThread::usleep(200);
                if (takeValue(q.data(), 100) >= 0)
                    ++taken;
            }
        });
        q->flush();
        QVERIFY(q->isEmpty());
        // flush can return as soon as the last element has left the queue, before the consumer has
        // incremented its counter. With one consumer at most one element is in that gap, hence 49
        // and not 50.
        QVERIFY(taken >= 49); // the last get may not have returned yet
        consumer.join();
        q->flush(); // empty: returns at once
    }

    void clearAndDestroyReleaseReferences()
    {
        KyReference<Item> shared(new Item(0));
        {
            QueueRef q(new KyQueue(8));
            for (int i = 1; i <= 5; ++i)
                q->put(new Item(i), 0, nullptr);
            q->put(shared.data(), 0, nullptr);
            // One reference belongs to the test and one to the queue. clear must give back only
            // the queue's, leaving shared alive with a count of 1 while items 1 to 5 are
            // destroyed.
            QCOMPARE(shared->refCount(), 2);
            q->clear();
            QCOMPARE(q->elementCount(), 0u);
            QCOMPARE(g_alive.load(), 1);
            QCOMPARE(shared->refCount(), 1);

            q->put(new Item(6), 0, nullptr);
            q->put(shared.data(), 0, nullptr);
        } // destroying the queue releases what it still holds
        QCOMPARE(g_alive.load(), 1);
        QCOMPARE(shared->refCount(), 1);
    }

    void takeLatest()
    {
        QueueRef q(new KyQueue(4));
        // On an empty queue takeLatest returns a null reference and doesn't wait.
        QVERIFY(q->takeLatest().isNull());
        for (int i = 1; i <= 3; ++i)
            q->put(new Item(i), 0, nullptr);
        KyReference<KyRefCountingObjBase> latest = q->takeLatest();
        QCOMPARE(static_cast<Item*>(latest.data())->value, 3);
        // The queue's reference passes to the caller, so the count is 1, and the older items 1 and
        // 2 are released, leaving a single live item.
        QCOMPARE(latest->refCount(), 1);
        QCOMPARE(g_alive.load(), 1);
        QVERIFY(q->isEmpty());
    }

    // Elements that wrap around the end of the ring come out oldest first.
    void bulkOperationsAcrossWrap()
    {
        QueueRef q(new KyQueue(4));
        int next = 0;
        // The shift is 0, 1, 2, 3, 0 and 1 over the six rounds. Odd rounds drain with processAll
        // and even ones with processAllLocked, so both meet shifted positions.
        for (int round = 0; round < 6; ++round) {
            // Shift the ring position by a varying amount, then fill.
            for (int i = 0; i < round % 4; ++i) {
                q->put(new Item(-1), 0, nullptr);
                QCOMPARE(takeValue(q.data()), -1);
            }
            const int firstValue = next;
            for (int i = 0; i < 4; ++i)
                q->put(new Item(next++), 0, nullptr);
            QList<int> values;
            auto collect = [&](KyRefCountingObjBase* o) { values.append(static_cast<Item*>(o)->value); };
            if (round % 2)
                q->processAll(collect);
            else
                q->processAllLocked(collect);
            QCOMPARE(values, (QList<int>{firstValue, firstValue + 1, firstValue + 2, firstValue + 3}));
            QVERIFY(q->isEmpty());
            // collect never unrefs, so a count of zero shows that the bulk calls release each
            // element themselves.
            QCOMPARE(g_alive.load(), 0);
        }
    }

    // processAll's callback runs outside the lock: it may put into the same
    // queue and even run a nested processAll.
    void processAllReentrant()
    {
        QueueRef q(new KyQueue(8));
        q->put(new Item(1), 0, nullptr);
        q->put(new Item(2), 0, nullptr);
        QList<int> outer, inner;
        q->processAll([&](KyRefCountingObjBase* o) {
            const int v = static_cast<Item*>(o)->value;
            outer.append(v);
            q->put(new Item(v * 10), 0, nullptr);
            // The outer call has already taken 1 and 2 out as its batch, so the nested call sees
            // only what was just put: 10 on the first pass, 20 on the second.
            q->processAll([&](KyRefCountingObjBase* i) { inner.append(static_cast<Item*>(i)->value); });
        });
        QCOMPARE(outer, (QList<int>{1, 2}));
        QCOMPARE(inner, (QList<int>{10, 20}));
    }

    // Producers with every timeout kind and several consumers: every record
    // whose put was not reported dropped is received exactly once, and every
    // record is released.
    void concurrentProducersAndConsumers_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("producers");
        QTest::addColumn<int>("consumers");
        QTest::newRow("tiny, contended") << 1 << 4 << 3;
        QTest::newRow("small") << 7 << 3 << 2;
        QTest::newRow("listener size") << 1000 << 2 << 1;
    }
    void concurrentProducersAndConsumers()
    {
        QFETCH(int, capacity);
        QFETCH(int, producers);
        QFETCH(int, consumers);
        const int perProducer = 20000;

        QueueRef q(new KyQueue(capacity));
        std::atomic<int> signalCount{0};
        // A direct connection runs the lambda in the putting thread, hence the atomic counter. A
        // queued one would need this thread's event loop, which doesn't run while the test waits
        // in join.
        connect(q.data(), &KyQueue::dataAvailable, this, [&]() { ++signalCount; }, Qt::DirectConnection);

        // 64-bit sums are needed: 4 producers with 20000 values each use 0 to 79999, which can add
        // up to 3199960000, more than a 32-bit int holds.
        std::atomic<long long> putSum{0}, putCount{0}, dropCount{0};
        std::atomic<long long> getSum{0}, getCount{0};
        std::atomic<int> producersLeft{producers};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p]() {
                const int timeouts[] = {-1, 0, 1, 20};
                for (int i = 0; i < perProducer; ++i) {
                    // Gives each record a value of its own across all producers, so a lost or
                    // doubled record shows up in the sums as well as the counts.
                    const int value = p * perProducer + i;
                    bool dropped = false;
                    // Adding p staggers the cycle: producer 0 starts with an unlimited wait,
                    // producer 1 with no wait, producer 2 with 1 ms.
                    q->put(new Item(value), timeouts[(i + p) % 4], &dropped);
                    if (dropped) {
                        ++dropCount;
                    } else {
                        ++putCount;
                        putSum += value;
                    }
                }
                // Comes after the last put, so once the counter reads zero nothing more can enter
                // the queue.
                --producersLeft;
            });
        }
        for (int c = 0; c < consumers; ++c) {
            threads.emplace_back([&, c]() {
                for (;;) {
                    bool timedOut = false;
                    // Mix per-element gets with bulk drains.
                    if (c % 2 == 1) {
                        q->processAll([&](KyRefCountingObjBase* o) {
                            getSum += static_cast<Item*>(o)->value;
                            ++getCount;
                        });
                        // producersLeft must be tested before isEmpty. In the reverse order a
                        // producer could add its last record between the two tests, and the
                        // consumer would leave it behind. Consumers also stay until all producers
                        // are done, so a put with an unlimited wait always finds room in the end.
                        if (!q->waitForData(5) && producersLeft == 0 && q->isEmpty())
                            break;
                        continue;
                    }
                    KyRefCountingObjBase* o = q->get(5, &timedOut);
                    if (o) {
                        getSum += static_cast<Item*>(o)->value;
                        ++getCount;
                        o->unref();
                    } else if (producersLeft == 0 && q->isEmpty()) {
                        break;
                    }
                }
            });
        }
        for (auto& t : threads)
            t.join();

        QCOMPARE(putCount + dropCount, static_cast<long long>(producers) * perProducer);
        QCOMPARE(getCount.load(), putCount.load());
        QCOMPARE(getSum.load(), putSum.load());
        QVERIFY(q->isEmpty());
        QCOMPARE(g_alive.load(), 0);
        QVERIFY(signalCount >= 1);
        // Only an accepted put can signal, and at most once, so signals can't outnumber accepted
        // puts.
        QVERIFY(signalCount <= putCount);
    }

    // A listener that drains only when signalled (as the GUI listeners do)
    // never misses data: each turn from empty to non-empty signals.
    void signalDrivenListenerMissesNothing()
    {
        QueueRef q(new KyQueue(16));
        QSemaphore wake;
        connect(q.data(), &KyQueue::dataAvailable, this, [&]() { wake.release(); }, Qt::DirectConnection);
        const int total = 50000;
        std::atomic<int> dropped{0};
        std::thread producer([&]() {
            for (int i = 0; i < total; ++i) {
                bool d = false;
                // Doesn't wait, so records are dropped whenever the 16 places are full; the loop
                // below counts them to know when all records are accounted for.
                q->put(new Item(i), 0, &d);
                if (d)
                    ++dropped;
                if (i % 64 == 0)
                    QThread::yieldCurrentThread();
            }
        });
        int received = 0;
        int last = -1;
        bool ordered = true;
        int drains = 0;
        while (received + dropped < total) {
            if (!wake.tryAcquire(1, 2000))
                break; // a lost notification would stall here
            ++drains;
            KyRefCountingObjBase* o;
            while ((o = q->get(0, nullptr))) {
                const int v = static_cast<Item*>(o)->value;
                // Drops leave gaps, so values must rise but need not be consecutive.
                ordered = ordered && v > last;
                last = v;
                ++received;
                o->unref();
            }
        }
        producer.join();
        QVERIFY(ordered);
        QCOMPARE(received + dropped, total);
        // A drain may find nothing, because the previous one already took the element whose signal
        // woke it. Still, each drain uses up one signal, and signals never exceed accepted
        // records, all of which are received.
        QVERIFY(drains <= received);
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKyQueue)
#include "tst_kyqueue.moc"
