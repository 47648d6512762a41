// The report writer's clip: a video log made by ffmpeg (testsrc2, 640 x 480)
// cut to the report range as VP8 in WebM, checked by ffprobe and by frames
// that ffmpeg extracts; the page refers to it.
#include "kyreportgen.h"
#include "kyreportgenthread.h"
#include "kytestmedia.h"
#include "kytestprojectfixture.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"

#include <QtTest/QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

class tst_KyReportGenClip : public KyTestProjectFixture
{
    Q_OBJECT
private slots:
    void init() { initProject(true); }
    void cleanup() { cleanupProject(); }
    void clip_data();
    void clip();
    void stampText();
    void stopDuringClip();
    void damagedVideo_data();
    void damagedVideo();

private:
    // The session's log file of m_source, replaced by an ffmpeg test clip.
    KyLogDataFile* makeVideoLog(const QString& rate, int seconds);
    KyReference<KySession> m_session;
};

namespace {
// The report thread's status lines, once it has ended (at most 60 s).
QStringList runReport(KyReportGen& owner)
{
    QStringList statuses;
    KyReportGenThread thread(&owner);
    QObject::connect(&thread, &KyReportGenThread::statusMessage, &thread, [&](const QString& t) { statuses << t; },
                     Qt::DirectConnection);
    thread.start();
    if (!thread.wait(60000))
        statuses << QStringLiteral("(the report thread did not end within 60 s)");
    return statuses;
}
} // namespace

KyLogDataFile* tst_KyReportGenClip::makeVideoLog(const QString& rate, int seconds)
{
    m_session = kyMakeTestSession(m_project.data(), QStringLiteral("run1"), {m_source.data()});
    KyLogDataFile* file = m_session->getLogDataFileList().value(0).data();
    if (!file || !kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=640x480:rate=%1:duration=%2").arg(rate).arg(seconds),
                            "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-f", "mp4", file->getPathAndFileName()}))
        return nullptr;
    return file;
}

void tst_KyReportGenClip::clip_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QString>("clipRate");
    QTest::addColumn<int>("frames");
    // Frames from the start to the first one after the end, inclusive.
    QTest::newRow("25 fps") << "25/1" << qint64(400000) << qint64(1200000) << "25/1" << 22;
    QTest::newRow("29.97 fps gives 29") << "30000/1001" << qint64(400000) << qint64(1200000) << "29/1" << 25;
    QTest::newRow("from 0") << "25/1" << qint64(0) << qint64(400000) << "25/1" << 12;
}

void tst_KyReportGenClip::clip()
{
    QFETCH(QString, rate);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QString, clipRate);
    QFETCH(int, frames);
    KyLogDataFile* log = makeVideoLog(rate, 2);
    QVERIFY(log);
    const QString pagePath = m_dir->filePath(QStringLiteral("clip.html"));
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(pagePath, QStringLiteral("Clip"), QString(), start, end);
    owner.setVideo(log);
    const QStringList statuses = runReport(owner);
    QCOMPARE(statuses, (QStringList{QStringLiteral("Creating video ..."), QStringLiteral("Report succesfully created!")}));
    const QString clipPath = m_dir->filePath(QStringLiteral("clip_html/video.webm"));
    const QJsonObject stream = kyProbeVideo(clipPath);
    QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("vp8"));
    QCOMPARE(stream.value("width").toInt(), 640);
    QCOMPARE(stream.value("height").toInt(), 480);
    QCOMPARE(stream.value("r_frame_rate").toString(), clipRate);
    QCOMPARE(stream.value("nb_read_frames").toString().toInt(), frames);
    const QJsonObject format = kyFfprobe(clipPath, {"-show_format"}).value("format").toObject();
    QVERIFY2(format.value("format_name").toString().contains(QStringLiteral("webm")),
             qPrintable(format.value("format_name").toString()));

    // The first clip frame: the source frame at the range start, with its
    // stamp in the top-left corner and the picture elsewhere kept.
    const int sourceFrame = int(qRound(start / 1e6 * kyRational(rate)));
    const QByteArray source = kyFfmpegFrame(log->getPathAndFileName(), sourceFrame);
    const QByteArray clipped = kyFfmpegFrame(clipPath, 0);
    QCOMPARE(clipped.size(), 640 * 480 * 3);
    QCOMPARE(source.size(), 640 * 480 * 3);
    const cv::Mat a(480, 640, CV_8UC3, const_cast<char*>(source.constData()));
    const cv::Mat b(480, 640, CV_8UC3, const_cast<char*>(clipped.constData()));
    const cv::Rect stamp(4, 4, 110, 18);
    cv::Mat below = cv::Mat(a, cv::Rect(0, 40, 640, 440)).clone(), belowClip = cv::Mat(b, cv::Rect(0, 40, 640, 440)).clone();
    QVERIFY2(cv::PSNR(below, belowClip) >= 30, qPrintable(QString::number(cv::PSNR(below, belowClip))));
    QVERIFY2(cv::norm(cv::Mat(a, stamp), cv::Mat(b, stamp), cv::NORM_INF) > 100, "no stamp drawn");

    // The page plays it and has no graph to move.
    QFile page(pagePath);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    QVERIFY(html.contains("<video id=\"video_comp\" src=\"clip_html/video.webm\" controls>"));
    QVERIFY(!html.contains("<script"));
}

namespace {
// PSNR of the stamp corner of a clip frame against the source frame with
// text drawn as the writer draws it.
double stampMatch(const QByteArray& source, const QByteArray& clipped, const char* text)
{
    cv::Mat drawn = cv::Mat(480, 640, CV_8UC3, const_cast<char*>(source.constData())).clone();
    int baseline = 0;
    const cv::Size size = cv::getTextSize("00:00:00,000.000", cv::FONT_HERSHEY_SIMPLEX, 0.6, 1, &baseline);
    cv::putText(drawn, text, cv::Point(4, 4 + size.height), cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 255, 255), 1,
                cv::LINE_8);
    const cv::Mat b(480, 640, CV_8UC3, const_cast<char*>(clipped.constData()));
    const cv::Rect corner(0, 0, 160, 30);
    return cv::PSNR(cv::Mat(drawn, corner).clone(), cv::Mat(b, corner).clone());
}
} // namespace

void tst_KyReportGenClip::stampText()
{
    // A log starting 1 h 2 min 3 s before the session: every frame carries
    // that offset except the one at position 0.
    KyLogDataFile* log = makeVideoLog(QStringLiteral("25/1"), 1);
    QVERIFY(log);
    log->setSyncStartDelay(-3723000000LL);
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(m_dir->filePath(QStringLiteral("stamp.html")), QString(), QString(), 0, 100000);
    owner.setVideo(log);
    {
        KyReportGenThread thread(&owner);
        thread.start();
        QVERIFY(thread.wait(60000));
    }
    const QString clipPath = m_dir->filePath(QStringLiteral("stamp_html/video.webm"));
    struct Row { int frame; const char* stamp; const char* other; };
    for (const Row& row : {Row{0, "00:00:00,000", "01:02:03,000"}, Row{1, "01:02:03,040", "00:00:00,040"},
                           Row{2, "01:02:03,080", "01:02:03,040"}}) {
        const QByteArray source = kyFfmpegFrame(log->getPathAndFileName(), row.frame);
        const QByteArray clipped = kyFfmpegFrame(clipPath, row.frame);
        QCOMPARE(clipped.size(), 640 * 480 * 3);
        const double match = stampMatch(source, clipped, row.stamp);
        const double other = stampMatch(source, clipped, row.other);
        QVERIFY2(match >= 20 && match > other + 3,
                 qPrintable(QStringLiteral("%1: %2 dB, %3 dB for %4").arg(row.stamp).arg(match).arg(other).arg(row.other)));
    }
}

void tst_KyReportGenClip::stopDuringClip()
{
    KyLogDataFile* log = makeVideoLog(QStringLiteral("25"), 20);
    QVERIFY(log);
    const QString pagePath = m_dir->filePath(QStringLiteral("long.html"));
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(pagePath, QString(), QString(), 0, 19000000);
    owner.setVideo(log);
    QStringList statuses;
    {
        KyReportGenThread thread(&owner);
        connect(&thread, &KyReportGenThread::statusMessage, &thread, [&](const QString& t) { statuses << t; },
                Qt::DirectConnection);
        bool started = false;
        connect(&thread, &KyReportGenThread::progress, &thread, [&](int v) { started = started || v > 0; },
                Qt::DirectConnection);
        thread.start();
        QVERIFY(QTest::qWaitFor([&] { return started; }, 30000));
        thread.stop();
        QVERIFY(thread.isFinished());
    }
    QCOMPARE(statuses.value(1), QStringLiteral("Report generation canceled!"));
    QVERIFY(owner.isReportWritten());
    QVERIFY(QFileInfo(pagePath).isFile());
    const int frames = kyProbeVideo(m_dir->filePath(QStringLiteral("long_html/video.webm"))).value("nb_read_frames").toString().toInt();
    QVERIFY2(frames > 0 && frames < 400, qPrintable(QString::number(frames)));
}

void tst_KyReportGenClip::damagedVideo_data()
{
    QTest::addColumn<bool>("startOnDamage");
    QTest::newRow("damage inside the range") << false;
    QTest::newRow("starting on a damaged frame") << true;
}

// A clip of a video with damaged packets keeps the video's time line: the
// frames that cannot be decoded show the picture before them, so that the
// clip holds a frame for each frame of its range and every later picture
// keeps its time; a range starting on such a frame starts with the one
// before it.
void tst_KyReportGenClip::damagedVideo()
{
    QFETCH(bool, startOnDamage);
    KyLogDataFile* log = makeVideoLog(QStringLiteral("25/1"), 2);
    QVERIFY(log);
    const QString path = log->getPathAndFileName();
    QVERIFY(kyDamagePacket(path, 16));
    QVERIFY(kyDamagePacket(path, 17));
    // ffmpeg's pictures by frame number (time stamp / 40 ms), and the first
    // frame it cannot decode.
    const QJsonArray frames = kyFfprobe(path, {"-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time"})
                                  .value("frames")
                                  .toArray();
    QHash<int, int> output;
    for (int i = 0; i < frames.size(); ++i)
        output.insert(qRound(frames[i].toObject().value("best_effort_timestamp_time").toString().toDouble() / 0.04), i);
    int damaged = 0;
    while (output.contains(damaged))
        ++damaged;
    QVERIFY2(damaged > 10 && damaged < 28, qPrintable(QString::number(damaged)));
    const qint64 start = startOnDamage ? qint64(damaged) * 40000 : 400000;
    const int firstFrame = startOnDamage ? damaged - 1 : 10;
    const qint64 end = 1200000;
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(m_dir->filePath(QStringLiteral("damaged.html")), QString(), QString(), start, end);
    owner.setVideo(log);
    const QStringList statuses = runReport(owner);
    QCOMPARE(statuses.value(1), QStringLiteral("Report succesfully created!"));
    const QString clipPath = m_dir->filePath(QStringLiteral("damaged_html/video.webm"));
    // From the first frame to the first one after the end, inclusive.
    const int count = kyProbeVideo(clipPath).value("nb_read_frames").toString().toInt();
    QCOMPARE(count, 32 - firstFrame);
    // Clip frame k stands for source frame firstFrame + k: its picture, or
    // the last one ffmpeg decodes before it.
    for (int k = 0; k < count; k += (k < damaged - firstFrame + 6 ? 1 : 5)) {
        int n = firstFrame + k;
        while (!output.contains(n))
            --n;
        const QByteArray source = kyFfmpegFrame(path, output.value(n));
        const QByteArray clipped = kyFfmpegFrame(clipPath, k);
        QCOMPARE(clipped.size(), 640 * 480 * 3);
        const cv::Mat a(480, 640, CV_8UC3, const_cast<char*>(source.constData()));
        const cv::Mat b(480, 640, CV_8UC3, const_cast<char*>(clipped.constData()));
        const double psnr = cv::PSNR(cv::Mat(a, cv::Rect(0, 40, 640, 440)).clone(), cv::Mat(b, cv::Rect(0, 40, 640, 440)).clone());
        QVERIFY2(psnr >= 30, qPrintable(QStringLiteral("clip frame %1 (source %2): %3 dB").arg(k).arg(n).arg(psnr)));
    }
}

QTEST_MAIN(tst_KyReportGenClip)
#include "tst_kyreportgenclip.moc"
