// The image analyser thread with test processors, one of which blocks on a
// semaphore inside its analysis: only the newest frame waits, a stop
// mid-pass skips the rest of the pass, lists are merged and removed, a
// list from a removed processor stays out; the outline record's scaling.
// Main thread plus the analyser thread.
#include "kyimageanalyzerthread.h"
#include "kytestvideoframe.h"

#include <QtCore/QMutex>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtTest/QtTest>

#include <thread>

namespace {

class TestProcessor : public KyImageProcessor
{
    Q_OBJECT
public:
    TestProcessor(const QString& key, int objects) : m_key(key), m_objects(objects) {}
    const QString getObjectText() override { return m_key; }

    void processVideoFrame(KyReference<KyVideoFrameData> frame) override
    {
        if (m_blocking) {
            entered.release();
            // Bounded: a test that fails before it lets the call go on
            // must not leave the analyser blocked (its stop would wait for
            // ever).
            proceed.tryAcquire(1, 5000);
        }
        {
            QMutexLocker lock(&m_mutex);
            m_seen << frame->getFrameNumber();
        }
        QList<Object> list;
        for (int i = 0; i < m_objects; ++i) {
            Object o;
            o.polygon << QPoint(i, int(frame->getFrameNumber()));
            list << o;
        }
        emit updateObjectList(m_key, list);
    }
    QList<qint64> seen()
    {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }
    void setObjects(int n) { m_objects = n; }
    void setBlocking(bool on) { m_blocking = on; }

    QSemaphore entered;
    QSemaphore proceed;

private:
    QString m_key;
    std::atomic<int> m_objects;
    std::atomic<bool> m_blocking{false};
    QMutex m_mutex;
    QList<qint64> m_seen;
};

KyReference<KyVideoFrameData> frame(qint64 n)
{
    return KyReference<KyVideoFrameData>(new KyTestVideoFrame(n));
}

} // namespace

class TestKyImageAnalyzerThread : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_analyzer = new KyImageAnalyzerThread;
        m_merged.reset(new QSignalSpy(m_analyzer, &KyImageAnalyzerThread::updateObjectList));
        m_analyzer->start();
    }
    void cleanup()
    {
        m_merged.reset();
        if (m_analyzer)
            m_analyzer->stopAndDelete();
        m_analyzer = nullptr;
    }

    void onlyTheNewestWaitingFrameIsAnalysed();
    void stopMidPassSkipsTheRest();
    void stopWhileWaiting();
    void mergesAndRemoves();
    void listOfARemovedProcessorIsDropped();
    void findAndCount();
    void scale_data();
    void scale();

private:
    int lastMergedSize() const { return m_merged->last().at(0).value<QList<KyImageProcessor::Object>>().size(); }

    KyImageAnalyzerThread* m_analyzer = nullptr;
    QScopedPointer<QSignalSpy> m_merged;
};

void TestKyImageAnalyzerThread::onlyTheNewestWaitingFrameIsAnalysed()
{
    KyReference<TestProcessor> p(new TestProcessor(QStringLiteral("lane-detector"), 1));
    p->setBlocking(true);
    // Whatever check fails, the analysis blocked below goes on.
    const auto unblock = qScopeGuard([&p]() {
        p->setBlocking(false);
        p->proceed.release();
    });
    m_analyzer->addImageProcessor(p);
    m_analyzer->queueVideoFrameData(frame(0));
    QVERIFY(p->entered.tryAcquire(1, 5000));
    // Frames 1 to 3 arrive while frame 0 is being analysed; 1 and 2 are released unanalysed.
    KyReference<KyVideoFrameData> f1 = frame(1);
    KyVideoFrameData* raw1 = f1.data();
    raw1->ref();
    m_analyzer->queueVideoFrameData(f1);
    f1.reset();
    m_analyzer->queueVideoFrameData(frame(2));
    m_analyzer->queueVideoFrameData(frame(3));
    const int references = raw1->refCount();
    raw1->unref();
    QCOMPARE(references, 1); // only the test's own reference was left
    p->setBlocking(false);
    p->proceed.release();
    QTRY_COMPARE(p->seen(), (QList<qint64>{0, 3}));
    QTRY_COMPARE(m_merged->size(), 2);
    QCOMPARE(m_merged->last().at(0).value<QList<KyImageProcessor::Object>>().at(0).polygon.at(0), QPoint(0, 3));
}

void TestKyImageAnalyzerThread::stopMidPassSkipsTheRest()
{
    KyReference<TestProcessor> first(new TestProcessor(QStringLiteral("vehicle-detector"), 1));
    KyReference<TestProcessor> second(new TestProcessor(QStringLiteral("lane-detector"), 1));
    first->setBlocking(true);
    m_analyzer->addImageProcessor(first);
    m_analyzer->addImageProcessor(second);
    m_analyzer->queueVideoFrameData(frame(5));
    QVERIFY(first->entered.tryAcquire(1, 5000));
    // Let the call end shortly after the stop request (the main thread waits in stopAndDelete).
    std::thread releaser([&] {
        QThread::msleep(100);
        first->proceed.release();
    });
    KyImageAnalyzerThread* analyzer = m_analyzer;
    m_analyzer = nullptr;
    m_merged.reset();
    analyzer->stopAndDelete();
    releaser.join();
    QCOMPARE(first->seen(), (QList<qint64>{5}));
    QVERIFY(second->seen().isEmpty());
    // The processors outlive the analyser's references.
    QCOMPARE(first->refCount(), 1);
}

void TestKyImageAnalyzerThread::stopWhileWaiting()
{
    KyReference<TestProcessor> p(new TestProcessor(QStringLiteral("lane-detector"), 1));
    m_analyzer->addImageProcessor(p);
    QElapsedTimer t;
    t.start();
    KyImageAnalyzerThread* analyzer = m_analyzer;
    m_analyzer = nullptr;
    m_merged.reset();
    QPointer<QThread> guard(analyzer);
    analyzer->stopAndDelete();
    QVERIFY(guard.isNull());
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(p->refCount(), 1);
}

void TestKyImageAnalyzerThread::mergesAndRemoves()
{
    KyReference<TestProcessor> vehicles(new TestProcessor(QStringLiteral("vehicle-detector"), 2));
    KyReference<TestProcessor> lanes(new TestProcessor(QStringLiteral("lane-detector"), 3));
    m_analyzer->addImageProcessor(vehicles);
    m_analyzer->addImageProcessor(lanes);
    m_analyzer->queueVideoFrameData(frame(1));
    QTRY_COMPARE(lanes->seen().size(), 1);
    QTRY_COMPARE(m_merged->size(), 2);
    QCOMPARE(lastMergedSize(), 5);

    lanes->setObjects(0);
    m_analyzer->queueVideoFrameData(frame(2));
    QTRY_COMPARE(m_merged->size(), 4);
    QCOMPARE(lastMergedSize(), 2);

    lanes->setObjects(3);
    m_analyzer->queueVideoFrameData(frame(3));
    QTRY_COMPARE(m_merged->size(), 6);
    QCOMPARE(lastMergedSize(), 5);
    // Removing emits the others' objects at once.
    m_analyzer->removeImageProcessor(vehicles);
    QCOMPARE(m_merged->size(), 7);
    QCOMPARE(lastMergedSize(), 3);
    QCOMPARE(m_analyzer->imageProcessorCount(), 1);
    QCOMPARE(vehicles->refCount(), 1);
    // An absent processor changes nothing in the list.
    m_analyzer->removeImageProcessor(vehicles);
    QCOMPARE(m_analyzer->imageProcessorCount(), 1);
}

void TestKyImageAnalyzerThread::listOfARemovedProcessorIsDropped()
{
    KyReference<TestProcessor> vehicles(new TestProcessor(QStringLiteral("vehicle-detector"), 2));
    KyReference<TestProcessor> lanes(new TestProcessor(QStringLiteral("lane-detector"), 3));
    vehicles->setBlocking(true);
    m_analyzer->addImageProcessor(vehicles);
    m_analyzer->addImageProcessor(lanes);
    m_analyzer->queueVideoFrameData(frame(1));
    QVERIFY(vehicles->entered.tryAcquire(1, 5000));
    // Switched off while its pass is under way: what it reports afterwards must not be drawn.
    m_analyzer->removeImageProcessor(vehicles);
    vehicles->setBlocking(false);
    vehicles->proceed.release();
    QTRY_COMPARE(lanes->seen().size(), 1);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(lastMergedSize(), 3);
    m_analyzer->queueVideoFrameData(frame(2));
    QTRY_COMPARE(lanes->seen().size(), 2);
    QTRY_VERIFY(m_merged->size() >= 3);
    QCOMPARE(lastMergedSize(), 3);
}

void TestKyImageAnalyzerThread::findAndCount()
{
    KyReference<TestProcessor> p(new TestProcessor(QStringLiteral("lane-detector"), 1));
    m_analyzer->addImageProcessor(p);
    m_analyzer->addImageProcessor(p);
    QCOMPARE(m_analyzer->imageProcessorCount(), 2);
    QCOMPARE(m_analyzer->findImageProcessor(QStringLiteral("lane-detector")).data(), p.data());
    QVERIFY(m_analyzer->findImageProcessor(QStringLiteral("Lane-detector")).isNull());
    QCOMPARE(m_analyzer->getImageProcessorList().size(), 2);
    // Held and connected twice: one frame, two analyses.
    m_analyzer->queueVideoFrameData(frame(4));
    QTRY_COMPARE(p->seen(), (QList<qint64>{4, 4}));
}

void TestKyImageAnalyzerThread::scale_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QPolygon>("in");
    QTest::addColumn<QPolygon>("out");
    const QPolygon pts(QVector<QPoint>{QPoint(101, 51), QPoint(-3, 7)});
    QTest::newRow("halved") << QSize(640, 480) << QSize(320, 240) << pts
                            << QPolygon(QVector<QPoint>{QPoint(50, 25), QPoint(-1, 3)});
    QTest::newRow("equal sizes") << QSize(640, 480) << QSize(640, 480) << pts << pts;
    QTest::newRow("doubled") << QSize(320, 240) << QSize(640, 480) << pts
                             << QPolygon(QVector<QPoint>{QPoint(202, 102), QPoint(-6, 14)});
    QTest::newRow("zero width") << QSize(0, 480) << QSize(320, 240) << pts << pts;
    QTest::newRow("empty") << QSize() << QSize(320, 240) << pts << pts;
}

void TestKyImageAnalyzerThread::scale()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(QPolygon, in);
    QFETCH(QPolygon, out);
    KyImageProcessor::Object o;
    o.polygon = in;
    o.infoPos = in.at(0);
    QCOMPARE(o.scale(from, to), out);
    QCOMPARE(o.scaleInfoPos(from, to), out.at(0));
    // The list type crosses threads by name.
    QVERIFY(QMetaType::type("QList<KyImageProcessor::Object>") != QMetaType::UnknownType);
}

QTEST_MAIN(TestKyImageAnalyzerThread)
#include "tst_kyimageanalyzerthread.moc"
