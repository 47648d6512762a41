// Replay of a video log through the source: the frame cache's window rules,
// seek and step frame by frame against ffmpeg's own decode of the same file,
// playback at speeds 1 and 4 dispatching each frame within one frame
// period of the playback clock, and the search by time and frame texts.
#include "../kyvideoio/kytestmedia.h"
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kyvideocache.h"
#include "kyvideologhost.h"
#include "kyvideoseekthread.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr int W = 160;
constexpr int H = 120;
constexpr int FrameBytes = W * H * 3;
constexpr int Frames = 250;

class WriteHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString&) override {}
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
};

KyReference<KyIplImageData> numbered(int n)
{
    return KyReference<KyIplImageData>(new KyIplImageData(cv::Mat(), n, n * 40000, 0, 25, 0, 0, 0, QString()));
}

// Nanoseconds the calling thread has spent runnable but waiting for a CPU
// since it started (the scheduler's delay); 0 where the kernel does not say.
qint64 runQueueWaitInNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}

} // namespace

class TestKyVideoSeekThread : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_decoded; // ffmpeg's decode of the log's video, bgr24
    KyReference<KyVideoSource> m_source;
    KyReference<KyLogDataFile> m_file;

    QByteArray decoded(int n) const { return m_decoded.mid(qint64(n) * FrameBytes, FrameBytes); }

    // The frame at `offset` from the log's position is ffmpeg's frame n
    // (same decoder: nearly equal, and clearly not its neighbour).
    void checkFrame(int offset, int n)
    {
        KyReference<KyData> data = m_source->getData(offset);
        QVERIFY2(data, qPrintable(QStringLiteral("no frame at %1").arg(offset)));
        auto* frame = static_cast<KyIplImageData*>(data.data());
        QCOMPARE(frame->getFrameNumber(), qint64(n));
        const QByteArray got = frame->toByteArray();
        const double own = kyMeanDifference(got, decoded(n));
        const double neighbour = kyMeanDifference(got, decoded(n == Frames - 1 ? n - 1 : n + 1));
        QVERIFY2(own <= 1.0 && neighbour > 4 * own + 1,
                 qPrintable(QStringLiteral("frame %1: own %2, neighbour %3").arg(n).arg(own).arg(neighbour)));
    }

    bool seekTo(int n)
    {
        QSignalSpy end(m_source.data(), &KySource::endSeek);
        if (!m_source->seekToPosition(m_file.data(), qint64(n) * 40000 + 1000))
            return false;
        m_source->getData(0); // waits for the seek
        return end.count() == 1 || end.wait(5000);
    }

    // Plays the last 4 s of the log at speed and checks that every frame
    // comes once, in order; returns the first frame dispatched off the
    // clock (empty when none was).
    QString playAndTime(float speed)
    {
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setSpeed(speed);
        const int from = Frames - 100;
        KyReference<KyQueue> queue(m_source->acquireDataQeue());
        struct Seen
        {
            qint64 number;
            qint64 time;
            qint64 clock;
            uint flags;
            qint64 waitedNs; // the playback thread's run-queue wait so far
        };
        std::mutex mutex;
        QList<Seen> seen;
        // Each frame is read and timed on the playback thread as it is put
        // into the queue (the queue was empty: its signal comes at once), so
        // the times are those of the dispatch, not of a listener's wake-up.
        const auto take = [&] {
            while (KyRefCountingObjBase* object = queue->get(0)) {
                const qint64 now = clock->elapsedInUs();
                auto data = KyReference<KyRefCountingObjBase>::adopt(object);
                auto* frame = static_cast<KyIplImageData*>(object);
                std::lock_guard<std::mutex> lock(mutex);
                seen << Seen{frame->getFrameNumber(), frame->getTimeStampInUs(), now, frame->getFrameFlags(),
                             runQueueWaitInNs()};
            }
        };
        QSignalSpy finished(m_source.data(), &KyDataSource::finish);
        // The log starts from where a seek left it.
        [&] { QVERIFY(seekTo(from)); }();
        if (QTest::currentTestFailed()) {
            m_source->releaseDataQueue(queue);
            return QString();
        }
        queue->clear();
        const QMetaObject::Connection dispatched = connect(queue.data(), &KyQueue::dataAvailable, take);
        // A lead of 1 s of wall time, at any speed, for the thread to start
        // and decode to the first frame.
        clock->setTimeOffsetInUs(qint64(from) * 40000 - qint64(1000000 * speed));
        const bool playing = m_source->play(KyDataSource::PlaybackMode(0), clock.data(), m_file.data());
        const bool ended = playing && finished.wait(int(8000 / speed) + 4000);
        m_source->stop();
        m_source->waitForIdle();
        disconnect(dispatched);
        take();
        m_source->releaseDataQueue(queue);
        [&] {
            QVERIFY(playing);
            QVERIFY(ended);
        }();

        std::lock_guard<std::mutex> lock(mutex);
        [&] { QCOMPARE(seen.size(), Frames - from); }();
        // Never early, and behind by less than one frame period plus the
        // time the machine kept the playback thread from running since the
        // frame was due (from the last dispatch before then; for the first
        // frame, since the thread started). An idle machine adds nothing.
        QString fault;
        for (int k = 0; k < seen.size() && !QTest::currentTestFailed(); ++k) {
            [&] { QCOMPARE(seen.at(k).number, qint64(from + k)); }();
            const qint64 early = seen.at(k).time - seen.at(k).clock;
            const qint64 behind = -early;
            int before = k - 1;
            while (before >= 0 && seen.at(before).clock > seen.at(k).time)
                --before;
            const qint64 delayedNs = seen.at(k).waitedNs - (before >= 0 ? seen.at(before).waitedNs : 0);
            const qint64 allowed = 40000 + qint64(double(delayedNs) / 1000 * speed);
            if (fault.isEmpty() && !(early <= 2000 && behind < allowed))
                fault = QStringLiteral("frame %1 at %2, clock %3, allowed %4 behind")
                            .arg(k)
                            .arg(seen.at(k).time)
                            .arg(seen.at(k).clock)
                            .arg(allowed);
        }
        // The cache holds the last frames played, the last one included.
        [&] { QCOMPARE(m_source->getFrameCache()->getLast(), Frames - 1); }();
        return fault;
    }

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.74.3"))}, QHostAddress(QStringLiteral("127.0.74.4")))));
        QByteArray pattern;
        if (!kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H), "-frames:v",
                       QString::number(Frames), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                      &pattern))
            QSKIP("ffmpeg is not installed");
        QCOMPARE(pattern.size(), Frames * FrameBytes);

        m_source = new KyVideoSource(-1, QStringLiteral("Video playback only"));
        m_source->setObjectID(742);
        m_source->setSyncDelay(0);
        m_file = new KyLogDataFile(nullptr, nullptr, m_source.data(), m_source->getObjectID());
        m_file->setObjectID(1);
        m_file->setProjectDirectory(m_dir.path());
        m_file->setSuffix(QStringLiteral("mkv"));
        {
            WriteHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(
                &host, m_file->getPathAndFileName(), kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25,
                cv::Size(W, H), "crf=23,gop_size=100,preset=veryfast", 0, 0));
            QVERIFY(log->isOpen());
            for (int k = 0; k < Frames; ++k) {
                cv::Mat image(H, W, CV_8UC3, pattern.data() + qint64(k) * FrameBytes);
                KyReference<KyIplImageData> f(
                    new KyIplImageData(image.clone(), k, k * 40000, k * 40000, 25, 0, 0, 0, QString()));
                QVERIFY(log->writeFrame(f.data(), 0));
            }
            log->close();
        }
        QVERIFY(kyFfmpeg({"-i", m_file->getPathAndFileName(), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                         &m_decoded));
        QCOMPARE(m_decoded.size(), Frames * FrameBytes);
    }

    void cleanupTestCase()
    {
        m_file = nullptr;
        m_source = nullptr;
    }

    // Window 10 to 20 (full windows: 0 to 100), then one insert.
    void cacheInsert_data()
    {
        QTest::addColumn<int>("windowFirst");
        QTest::addColumn<int>("windowLast");
        QTest::addColumn<int>("insert");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("append") << 10 << 20 << 21 << 10 << 21;
        QTest::newRow("prepend") << 10 << 20 << 9 << 9 << 20;
        QTest::newRow("after the first") << 10 << 20 << 11 << 10 << 11;
        QTest::newRow("before the last") << 10 << 20 << 19 << 19 << 20;
        QTest::newRow("elsewhere restarts") << 10 << 20 << 7 << 7 << 7;
        QTest::newRow("full, append evicts the first") << 0 << 100 << 101 << 1 << 101;
        QTest::newRow("full, prepend evicts the last") << 1 << 101 << 0 << 0 << 100;
    }

    void cacheInsert()
    {
        QFETCH(int, windowFirst);
        QFETCH(int, windowLast);
        QFETCH(int, insert);
        QFETCH(int, first);
        QFETCH(int, last);
        KyReference<KyVideoCache> cache(new KyVideoCache);
        for (int n = windowFirst; n <= windowLast; ++n)
            cache->insertFrame(numbered(n));
        const int pool = cache->poolSize();
        cache->insertFrame(numbered(insert));
        QCOMPARE(cache->getFirst(), first);
        QCOMPARE(cache->getLast(), last);
        QCOMPARE(cache->size(), last - first + 1);
        for (int n = first; n <= last; ++n)
            QCOMPARE(cache->frameAt(n)->getFrameNumber(), qint64(n));
        QVERIFY(!cache->frameAt(first - 1) && !cache->frameAt(last + 1));
        // Dropped frames went to the pool.
        QCOMPARE(cache->poolSize(), pool + (windowLast - windowFirst + 2) - cache->size());
        // A record still held elsewhere is not reused.
        KyReference<KyIplImageData> held = cache->frameAt(first);
        cache->clear();
        for (int k = 0; k < cache->poolSize() + 1; ++k)
            QVERIFY(cache->takeFreeFrame() != held);
    }

    // Seek, then step: each step decodes at most what the window lacks.
    void seekAndStepMatchFfmpeg()
    {
        QVERIFY(seekTo(150));
        QCOMPARE(m_source->getFrameCache()->getFirst(), 51);
        QCOMPARE(m_source->getFrameCache()->getLast(), 151);
        checkFrame(0, 150);
        checkFrame(1, 151);
        checkFrame(-1, 149);
        checkFrame(-99, 51);
        QVERIFY(!m_source->getData(-100));

        // Forward by one: decodes frame 152 only.
        QVERIFY(seekTo(151));
        QCOMPARE(m_source->getFrameCache()->getFirst(), 52);
        QCOMPARE(m_source->getFrameCache()->getLast(), 152);
        checkFrame(0, 151);
        checkFrame(1, 152);

        // Back by eleven: the overlap is kept, 41 to 51 decoded.
        QVERIFY(seekTo(140));
        QCOMPARE(m_source->getFrameCache()->getFirst(), 41);
        QCOMPARE(m_source->getFrameCache()->getLast(), 141);
        for (int offset : {-99, -60, -1, 0, 1})
            checkFrame(offset, 140 + offset);

        // Near the start and at the end of the log.
        QVERIFY(seekTo(10));
        QCOMPARE(m_source->getFrameCache()->getFirst(), 0);
        QCOMPARE(m_source->getFrameCache()->getLast(), 100);
        checkFrame(-10, 0);
        checkFrame(0, 10);
        QVERIFY(seekTo(Frames - 1));
        QCOMPARE(m_source->getFrameCache()->getLast(), Frames - 1);
        checkFrame(0, Frames - 1);
        QVERIFY(!m_source->getData(1));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qlonglong>>("times");
        QList<qlonglong> frame12{480000};
        for (int n = 120; n <= 129; ++n)
            frame12 << qlonglong(n) * 40000;
        QTest::newRow("frame text, any case") << "FRAME 12" << frame12;
        QTest::newRow("time text of 1 s")
            << KyReference<KyIplImageData>(numbered(25))->getApplicationTimerFormat(m_source.data())
            << QList<qlonglong>{1000000};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QList<qlonglong>, times);
        QSignalSpy matches(m_source.data(), &KyDataSource::match);
        QSignalSpy ended(m_source.data(), &KyDataSource::endSearch);
        QVERIFY(m_source->startSearch(KySourceSearchFilter::SearchType(0), false, m_file.data(), text));
        QVERIFY(ended.count() == 1 || ended.wait(10000));
        QList<qlonglong> got;
        for (const QList<QVariant>& m : matches)
            got << m.at(1).toLongLong();
        QCOMPARE(got, times);
        m_source->waitForIdle();
    }

    // A log without frame rate has no frame times: a warning, endSearch.
    void searchWithoutFrameRate()
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, m_source.data(), m_source->getObjectID()));
        file->setObjectID(2);
        file->setProjectDirectory(m_dir.path());
        file->setSuffix(QStringLiteral("yrdata"));
        {
            WriteHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file->getPathAndFileName(), 0, 0,
                                                                     cv::Size(W, H), QString(), 0,
                                                                     KyVideoYCaptureLog::RawVideo));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 3; ++k) {
                KyReference<KyIplImageData> f(new KyIplImageData(cv::Mat(H, W, CV_8UC3, cv::Scalar::all(k)), k,
                                                                 k * 40000, k * 40000, 0, 0, 0, 0, QString()));
                QVERIFY(log->writeFrame(f.data(), 0));
            }
            log->close();
        }
        QStringList lines;
        auto connection = connect(m_source.data(), &KyComponent::newLogMessage, this,
                                  [&lines](const QString& m) { lines << m; }, Qt::DirectConnection);
        QSignalSpy matches(m_source.data(), &KyDataSource::match);
        QSignalSpy ended(m_source.data(), &KyDataSource::endSearch);
        QVERIFY(m_source->startSearch(KySourceSearchFilter::SearchType(0), false, file.data(), "frame"));
        QVERIFY(ended.count() == 1 || ended.wait(10000));
        m_source->waitForIdle();
        disconnect(connection);
        QCOMPARE(matches.count(), 0);
        QVERIFY2(lines.filter("WARNING: video log without frame rate, search ended").size() == 1,
                 qPrintable(lines.join('\n')));
        m_source->closeLogFile();
    }

    // A sync-delay refresh closes the replayed log and empties the cache:
    // the frames are read again with the new delay.
    void syncDelayRefreshClosesTheLog()
    {
        QVERIFY(seekTo(50));
        QVERIFY(m_source->getData(0));
        QSignalSpy refresh(m_source.data(), &KyDataSource::refreshData);
        m_source->setSyncDelay(10);
        m_source->setSyncDelay(0);
        QVERIFY(refresh.wait(2000));
        QCOMPARE(refresh.count(), 1);
        QVERIFY(!m_source->getData(0));
        QCOMPARE(m_source->getFrameCache()->size(), 0);
    }

    // A request cancelled before the worker took it (the second of two
    // seeks right after each other stops the first): the worker is idle
    // again, so the next seek's idle wait returns.
    void cancelledRequestLeavesTheWorkerIdle()
    {
        KyReference<KyVideoSource> source(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        auto* worker = new KyVideoSeekThread(source.data());
        worker->start();
        QTRY_VERIFY(worker->isIdle());
        int stuck = -1;
        for (int i = 0; i < 200 && stuck < 0; ++i) {
            worker->requestSeek(40000);
            worker->cancelSeek();
            QElapsedTimer t;
            t.start();
            while (!worker->isIdle() && t.elapsed() < 2000)
                QThread::msleep(1);
            if (!worker->isIdle())
                stuck = i;
        }
        worker->requestStop();
        worker->stopAndDelete();
        QVERIFY2(stuck < 0, qPrintable(QStringLiteral("not idle after cancelled request %1").arg(stuck)));
    }

    void playbackDispatchesOnTheClock_data()
    {
        QTest::addColumn<float>("speed");
        QTest::newRow("speed 1") << 1.0f;
        QTest::newRow("speed 4") << 4.0f;
    }

    void playbackDispatchesOnTheClock()
    {
        QFETCH(float, speed);
        // A frame off the clock fails the test only when it happens in each
        // of three playbacks: a fault in the playback does so every time, a
        // stall of a shared machine (a virtual CPU that does not run, other
        // programs' disk traffic) rarely twice in a row.
        QString fault;
        for (int attempt = 0; attempt < 3; ++attempt) {
            fault = playAndTime(speed);
            if (QTest::currentTestFailed() || fault.isEmpty())
                break;
            qWarning("playback %d: %s", attempt + 1, qPrintable(fault));
        }
        if (!QTest::currentTestFailed())
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A sync-delay change during playback does not close the log under the
    // playback thread: every frame is still played, and the refresh follows
    // once the playback ended.
    void syncDelayChangeWaitsForThePlayback()
    {
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setSpeed(4);
        const int from = Frames - 100;
        KyReference<KyQueue> queue(m_source->acquireDataQeue());
        std::atomic<int> played{0};
        std::atomic<bool> listening{true};
        std::thread listener([&] {
            while (listening) {
                if (KyRefCountingObjBase* object = queue->get(50)) {
                    KyReference<KyRefCountingObjBase>::adopt(object);
                    ++played;
                }
            }
        });
        QVERIFY(seekTo(from));
        QSignalSpy refresh(m_source.data(), &KyDataSource::refreshData);
        QSignalSpy finished(m_source.data(), &KyDataSource::finish);
        clock->setTimeOffsetInUs(qint64(from) * 40000 - 400000);
        QVERIFY(m_source->play(KyDataSource::PlaybackMode(0), clock.data(), m_file.data()));
        // The refresh timer fires about 0.5 s into the 1 s of playback.
        m_source->setSyncDelay(20);
        QVERIFY(finished.wait(10000));
        QCOMPARE(refresh.count(), 0);
        m_source->stop();
        m_source->waitForIdle();
        listening = false;
        listener.join();
        m_source->releaseDataQueue(queue);
        QCOMPARE(played.load(), Frames - from);
        QVERIFY(refresh.wait(2000));
        QCOMPARE(m_source->getFrameCache()->size(), 0);
        m_source->setSyncDelay(0);
        QVERIFY(refresh.wait(2000));
    }
};

QTEST_MAIN(TestKyVideoSeekThread)
#include "tst_kyvideoseekthread.moc"
