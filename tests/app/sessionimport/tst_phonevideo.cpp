// The phone video re-encoding of the session import's worker: videos made
// by ffmpeg (frame n with the brightness 16 + 20 (n mod 10)), the output read back by
// ffprobe (codec, rate, frames) and ffmpeg's signalstats (which input frame
// each output frame shows).
#include <QtTest/QtTest>

#include "kyandroidsessiondata.h"
#include "kyglobalsettings.h"
#include "kysession.h"
#include "kysessionimportconverterthread.h"
#include "kytestproject.h"
#include "kyvideoio.h"
#include "phonefixture.h"
#include "../../lib/kyvideoio/kytestmedia.h"

#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

namespace {

QString range(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out.join(' ');
}

// The input picture each output frame of a 30 frames/s conversion shows,
// for pictures taken at the source frame numbers `kept` (of a 30 frames/s
// source): picture k falls on output frame kept[k] - kept[0] and also
// fills the gap before it.
QString shownPictures(const QList<int>& kept)
{
    QStringList out;
    int k = 0;
    for (int j = 0; j <= kept.last() - kept.first(); ++j) {
        while (kept[k] - kept.first() < j)
            ++k;
        out << QString::number(k);
    }
    return out.join(' ');
}

QList<int> keptFrames(int count, const std::function<bool(int)>& keep)
{
    QList<int> kept;
    for (int n = 0; n < count; ++n)
        if (keep(n))
            kept << n;
    return kept;
}

} // namespace

class TestPhoneVideo : public QObject
{
    Q_OBJECT

    QStringList log() const
    {
        QStringList out;
        for (QString line : m_log)
            out << line.remove(QRegularExpression(QStringLiteral("^\\(P\\) ")));
        return out;
    }

private slots:
    void initTestCase() { cvInitCapture(); }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->filePath(QStringLiteral("settings"))));
        m_project = KyReference<KyTestProject>(new KyTestProject(QStringLiteral("P"), m_dir->filePath("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
    }
    void cleanup()
    {
        m_project.reset();
        m_settings.reset();
        m_dir.reset();
        m_log.clear();
    }

    void convert_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("frameMs");
        QTest::addColumn<qint64>("videoOffset"); // -1: no session data
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("length");
        // 1.9 s + 100 ms: output index 60 first; earlier frames dropped.
        QTest::newRow("30 fps, offset 1.9 s") << "30" << 90 << "" << qint64(1900000) << "h264 30 30" << range(60, 89)
                                              << qint64(3000000);
        // 29.97 reads as 29, which is not offered: 25 frames/s.
        QTest::newRow("29.97 fps gives 25")
            << "30000/1001" << 60 << "" << qint64(-1) << "h264 25 50"
            << "0 2 3 4 5 6 8 9 10 11 12 14 15 16 17 18 20 21 22 23 24 26 27 28 29 30 32 33 34 35 36 38 39 40 41 42 "
               "44 45 46 47 48 50 51 52 53 54 56 57 58 59"
            << qint64(2000000);
        // Declared 50 frames/s, frames 40 ms apart: every frame after the
        // first twice.
        QTest::newRow("50 fps declared, 40 ms frames")
            << "50" << 10 << "40" << qint64(-100000) << "h264 50 19" << "0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9"
            << qint64(380000);
        // MP4s whose pictures come at their own times, read to the last
        // picture whatever frame count the file states (180, 270): a
        // phone's low-light video (30 frames/s, 15 after 2 s), and one that
        // dropped every 10th frame (its first picture at 1/30 s is its 0).
        QTest::newRow("30 fps, 15 fps after 2 s")
            << "30" << 180 << "select=lt(n\\,60)+not(mod(n\\,2))" << qint64(-100000) << "h264 30 299"
            << shownPictures(keptFrames(300, [](int n) { return n < 60 || n % 2 == 0; })) << qint64(9966666);
        QTest::newRow("30 fps, every 10th frame dropped")
            << "30" << 270 << "select=mod(n\\,10)" << qint64(-100000) << "h264 30 299"
            << shownPictures(keptFrames(300, [](int n) { return n % 10 != 0; })) << qint64(9966666);
    }
    void convert()
    {
        QFETCH(QString, rate);
        QFETCH(int, frames);
        QFETCH(QString, frameMs);
        QFETCH(qint64, videoOffset);
        QFETCH(QString, probe);
        QFETCH(QString, shown);
        QFETCH(qint64, length);
        QStringList args{"video", m_dir->path(), "in.mp4", rate, QString::number(frames)};
        if (!frameMs.isEmpty())
            args << frameMs;
        QVERIFY(phoneFixture(args) != QLatin1String("failed"));
        KySessionImportConverterThread thread(m_project.data(), m_dir->path(), nullptr, false);
        if (videoOffset != -1) {
            thread.sessionData = KyReference<KyAndroidSessionData>(new KyAndroidSessionData(m_dir->path()));
            thread.sessionData->videoStartOffsetInUs = videoOffset;
        }
        QList<int> progress;
        connect(&thread, &KySessionImportConverterThread::progress, this, [&progress](int p) { progress << p; });
        const QString out = m_dir->filePath("out.avi");
        QVERIFY(thread.convertMP4toAVI(m_dir->filePath("in.mp4"), out));
        QCOMPARE(thread.videoLengthInUs, length);
        // The brightness tells the input frame modulo 10.
        QStringList modulo;
        for (const QString& n : shown.split(' '))
            modulo << QString::number(n.toInt() % 10);
        QCOMPARE(phoneFixture({"probe", out}), probe + QLatin1Char('\n') + modulo.join(' '));
        QCOMPARE(log(), videoOffset == -1
                            ? QStringList{"WARNING: no video-offset time for video, it may be off-sync"}
                            : QStringList());
        QVERIFY(!progress.isEmpty());
        // A per cent, however many more output frames the stated count gives.
        for (int p : qAsConst(progress))
            QVERIFY2(p >= 0 && p <= 100, qPrintable(QString::number(p)));
        QVERIFY(QFile::exists(m_dir->filePath("in.mp4")));
    }

    // A cancel ends the loop before the next frame: the frames written so
    // far stay and the length follows them.
    void abortBeforeFrames()
    {
        QVERIFY(phoneFixture({"video", m_dir->path(), "in.mp4", "30", "30"}) != QLatin1String("failed"));
        KySessionImportConverterThread thread(m_project.data(), m_dir->path(), nullptr, true);
        thread.abort();
        QVERIFY(thread.convertMP4toAVI(m_dir->filePath("in.mp4"), m_dir->filePath("out.avi")));
        QCOMPARE(thread.videoLengthInUs, qint64(0));
        // deleteSourceFiles: the phone file goes.
        QVERIFY(!QFile::exists(m_dir->filePath("in.mp4")));
    }

    // A damaged packet costs its frame only: the frames after it are
    // imported (the one before stands in for the lost one), and the log says
    // what was skipped.
    void damagedFrameSkipped()
    {
        QVERIFY(phoneFixture({"video", m_dir->path(), "in.mp4", "30", "30"}) != QLatin1String("failed"));
        QVERIFY(kyDamagePacket(m_dir->filePath("in.mp4"), 12));
        KySessionImportConverterThread thread(m_project.data(), m_dir->path(), nullptr, false);
        thread.sessionData = KyReference<KyAndroidSessionData>(new KyAndroidSessionData(m_dir->path()));
        thread.sessionData->videoStartOffsetInUs = -100000;
        const QString out = m_dir->filePath("out.avi");
        QVERIFY(thread.convertMP4toAVI(m_dir->filePath("in.mp4"), out));
        QCOMPARE(thread.videoLengthInUs, qint64(1000000));
        QCOMPARE(phoneFixture({"probe", out}).section('\n', 0, 0), QStringLiteral("h264 30 30"));
        QCOMPARE(log().filter(QRegularExpression("^WARNING: [1-9][0-9]* damaged frames of in.mp4 skipped$")).size(), 1);
    }

    void notAVideo()
    {
        KySessionImportConverterThread thread(m_project.data(), m_dir->path(), nullptr, false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("convertMP4toAVI.*Failed to create Capture from"));
        QVERIFY(!thread.convertMP4toAVI(m_dir->filePath("missing.mp4"), m_dir->filePath("out.avi")));
        QCOMPARE(thread.videoLengthInUs, qint64(-1));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
};

QTEST_MAIN(TestPhoneVideo)
#include "tst_phonevideo.moc"
