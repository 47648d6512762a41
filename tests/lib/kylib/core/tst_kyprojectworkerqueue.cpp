/*
 * Checks that this queue never starts and runs nothing: postJob() returns 0 and destroys both
 * functions it was given without calling them.
 */
#include <QtTest/QtTest>

#include "kyprojectworkerqueue.h"
#include "kyreference.h"

#include <memory>

class TestKyProjectWorkerQueue : public QObject
{
    Q_OBJECT

private slots:
    void postedJobsAreDroppedUnrun()
    {
        KyReference<KyProjectWorkerQueue> queue(new KyProjectWorkerQueue);
        queue->start();
        QVERIFY(!queue->isStarted());
        int calls = 0;
        // The captured object is released with the dropped functions.
        auto captured = std::make_shared<int>(0);
        // Each lambda holds its own shared reference. Once the test drops captured, watch expires
        // only if the queue kept no copy of either function.
        std::weak_ptr<int> watch = captured;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(queue->postJob(QStringLiteral("job"), [&calls, captured] { ++calls; },
                                    [&calls, captured] { ++calls; }),
                     0u);
        captured.reset();
        QVERIFY(watch.expired());
        QCOMPARE(calls, 0);
        QCOMPARE(queue->activeJobCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKyProjectWorkerQueue)
#include "tst_kyprojectworkerqueue.moc"
