#include <QtTest/QtTest>

#include "kythreaderrortext.h"

#include <functional>
#include <memory>
#include <thread>

// Error texts per thread: kept apart per thread, removed from every thread
// with their object, gone with a thread that ends.

namespace {

// A thread that outlives the objects under test (as a source's worker
// outlives a channel it dropped); run executes a function on it and waits.
class Worker
{
public:
    Worker()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Worker()
    {
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()>& f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

} // namespace

class TestKyThreadErrorText : public QObject
{
    Q_OBJECT
private slots:
    void textsPerThread()
    {
        Worker worker;
        KyThreadErrorText error;
        error.set(QStringLiteral("main failure"));
        QString seenByWorker = QStringLiteral("unset");
        QString workerAfterClear = QStringLiteral("unset");
        worker.run([&] {
            seenByWorker = error.text();
            error.set(QStringLiteral("worker failure"));
        });
        QCOMPARE(seenByWorker, QString());
        QCOMPARE(error.text(), QStringLiteral("main failure"));
        error.clear();
        worker.run([&] { workerAfterClear = error.text(); });
        QCOMPARE(error.text(), QString());
        QCOMPARE(workerAfterClear, QStringLiteral("worker failure"));
    }

    // Objects made and destroyed while the threads that set their texts live
    // on leave no text behind, on the destroying thread or any other.
    void destroyedObjectsLeaveNoText()
    {
        Worker worker;
        const int before = KyThreadErrorText::storedCount();
        for (int i = 0; i < 100; ++i) {
            auto error = std::make_unique<KyThreadErrorText>();
            error->set(QStringLiteral("main failure"));
            worker.run([&] { error->set(QStringLiteral("worker failure")); });
            QCOMPARE(KyThreadErrorText::storedCount(), before + 2);
            if (i % 2)
                error.reset();
            else
                worker.run([&] { error.reset(); });
        }
        QCOMPARE(KyThreadErrorText::storedCount(), before);

        // A later object (often at the same address) starts without text.
        for (int i = 0; i < 100; ++i) {
            auto old = std::make_unique<KyThreadErrorText>();
            old->set(QStringLiteral("old failure"));
            old.reset();
            const KyThreadErrorText fresh;
            QCOMPARE(fresh.text(), QString());
        }
    }

    void endedThreadTakesItsTexts()
    {
        KyThreadErrorText error;
        const int before = KyThreadErrorText::storedCount();
        int whileRunning = 0;
        std::thread([&] {
            error.set(QStringLiteral("worker failure"));
            whileRunning = KyThreadErrorText::storedCount();
        }).join();
        QCOMPARE(whileRunning, before + 1);
        QCOMPARE(KyThreadErrorText::storedCount(), before);
    }
};

QTEST_MAIN(TestKyThreadErrorText)
#include "tst_kythreaderrortext.moc"
