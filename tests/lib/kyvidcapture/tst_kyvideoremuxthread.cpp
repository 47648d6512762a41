// The remux thread over the real video bridge, and the live playback hook.
#include "../kyvideoio/kytestmedia.h"
#include "kyliveplaybackinterface.h"
#include "kyvideoremuxthread.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {
class CountingTimer : public KyTimerBase
{
public:
    qint64 elapsedInUs() const override { return 0; }
    // Records the requested wait and returns at once, so a test can check the forwarded value
    // without sleeping.
    void usleep(unsigned long clockTimeInUs, volatile bool*) override { waits << clockTimeInUs; }
    QList<unsigned long> waits;
};
} // namespace

class TestKyVideoRemuxThread : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void remux_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("progress");
        // With 20 packets, numbered from 0, progress comes at every eighth: 0, 8 and 16; the next
        // would be 24, past the end.
        QTest::newRow("20 packets") << true << 0 << QList<int> {0, 8, 16};
        QTest::newRow("missing input, FFmpeg's code for it") << false << -ENOENT << QList<int> {};
    }
    void remux()
    {
        QFETCH(bool, valid);
        QFETCH(int, result);
        QFETCH(QList<int>, progress);
        // Both rows share m_dir, so each has its own file names: the output of the first row
        // cannot upset the check that the second leaves none.
        const QString in = m_dir.filePath(valid ? "twenty.avi" : "missing.avi");
        if (valid)
            QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "20", "-c:v", "mjpeg", in}));
        const QString out = m_dir.filePath(valid ? "twenty.mkv" : "missing.mkv");
        KyVideoRemuxThread thread(in, out);
        // Before the run the result is -1, which differs from both expected results, so a thread
        // that never set it would fail below.
        QCOMPARE(thread.getResult(), -1);
        QList<int> seen;
        // With this as context the lambda runs on the test's thread, so seen needs no lock.
        connect(&thread, &KyVideoRemuxThread::progress, this, [&seen](int n) { seen << n; });
        // Set up before start(), since a missing input may end the thread at once.
        QSignalSpy finished(&thread, &QThread::finished);
        thread.start();
        QVERIFY(finished.wait(30000));
        QCoreApplication::processEvents(); // queued progress signals
        QCOMPARE(thread.getResult(), result);
        QCOMPARE(seen, progress);
        if (valid)
            QCOMPARE(kyProbeVideo(out).value("nb_read_frames").toString(), QString("20"));
        else
            QVERIFY(!QFile::exists(out));
    }

    void livePlayback()
    {
        KyReference<KyLivePlaybackInterface> hook(new KyLivePlaybackInterface);
        QVERIFY(hook->open());
        QVERIFY(hook->openOutput());
        hook->usleep(5, nullptr); // no target yet: returns
        KyReference<CountingTimer> clock(new CountingTimer);
        hook->setTarget(KyReference<KyTimerBase>(clock));
        // One reference is the test's, the other the hook's.
        QCOMPARE(clock->refCount(), 2);
        hook->usleep(1234, nullptr);
        // Only the second wait arrives: the 5 requested without a target was dropped, not kept for
        // later.
        QCOMPARE(clock->waits, (QList<unsigned long> {1234}));
        hook->setTarget(nullptr);
        // Clearing the target releases the hook's reference.
        QCOMPARE(clock->refCount(), 1);
        QVERIFY(hook->getErrorText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKyVideoRemuxThread)
#include "tst_kyvideoremuxthread.moc"
