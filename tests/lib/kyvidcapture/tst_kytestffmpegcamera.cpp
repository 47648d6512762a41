// The tests' ffmpeg cameras, where later capture tests rely on them: frames
// arrive at the rate and size asked for through back end 700, the raw NV12
// layout, unplug (list, HAL signal, open captures fail, child reaped),
// stall and cancel from another thread.
#include "kyhalmanager.h"
#include "kytestffmpegcamera.h"
#include "kyvideoio.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

#include <csignal>
#include <thread>

#include <sys/wait.h>

using namespace kyvio;

namespace {

// True while a process with that id exists, zombies included.
bool processExists(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

} // namespace

class TestKyTestFFmpegCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void framesArriveAtRate_data();
    void framesArriveAtRate();
    void nv12PlanesHoldYThenInterleavedUV();
    void unplugDropsTheCameraAndEndsItsCaptures();
    void stallAndCancelFromAnotherThread();
};

void TestKyTestFFmpegCamera::initTestCase()
{
    if (!KyTestFFmpegCamera::ffmpegAvailable())
        QSKIP("ffmpeg is not installed");
}

void TestKyTestFFmpegCamera::framesArriveAtRate_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QSize>("delivered");

    QTest::newRow("bgr24 listed size") << int(KyTestFFmpegCameraState::BGR24) << QSize(320, 240) << 25
                                       << QSize(320, 240);
    QTest::newRow("nv12 at 10 fps") << int(KyTestFFmpegCameraState::NV12) << QSize(640, 480) << 10
                                    << QSize(640, 480);
    QTest::newRow("unlisted size gives the default") << int(KyTestFFmpegCameraState::BGR24) << QSize(800, 600)
                                                     << 25 << QSize(640, 480);
}

void TestKyTestFFmpegCamera::framesArriveAtRate()
{
    QFETCH(int, format);
    QFETCH(QSize, asked);
    QFETCH(int, fps);
    QFETCH(QSize, delivered);

    KyTestFFmpegCamera cameras;
    QVERIFY(cameras.plug(40, "Test Cam", "usb-test-40", {{640, 480}, {320, 240}}, 30,
                         KyTestFFmpegCameraState::PixelFormat(format)));
    VideoCapture capture(40, CAP_V4L2);
    QVERIFY(capture.isOpened());
    std::vector<cv::Size> sizes;
    int count = 0;
    QVERIFY(capture.getResolutionList(sizes, count));
    QCOMPARE(count, 2);
    QCOMPARE(sizes.at(1), cv::Size(320, 240));

    capture.set(CAP_PROP_FRAME_WIDTH, asked.width());
    capture.set(CAP_PROP_FRAME_HEIGHT, asked.height());
    capture.set(CAP_PROP_FPS, fps);
    QVERIFY(capture.start());
    QCOMPARE(QSize(int(capture.get(CAP_PROP_FRAME_WIDTH)), int(capture.get(CAP_PROP_FRAME_HEIGHT))), delivered);
    QCOMPARE(capture.get(CAP_PROP_FPS), double(fps));
    // Started: the size no longer changes.
    QVERIFY(!capture.set(CAP_PROP_FRAME_WIDTH, 320));

    // The first frame (the child's start-up), then two seconds of frames,
    // counted by the child's frame numbers: a grab that comes late (a
    // loaded machine) takes the newest frame and skips the one before.
    QVERIFY(capture.grab());
    const double first = capture.get(CAP_PROP_POS_FRAMES);
    QElapsedTimer timer;
    timer.start();
    cv::Mat image;
    while (timer.elapsed() < 2000) {
        QVERIFY(capture.grab());
        QVERIFY(capture.retrieve(image));
    }
    const double rate = (capture.get(CAP_PROP_POS_FRAMES) - first) * 1000.0 / timer.elapsed();
    QVERIFY2(qAbs(rate - fps) <= fps * 0.15, qPrintable(QString::number(rate)));
    QCOMPARE(QSize(image.cols, image.rows), delivered);
    QCOMPARE(image.type(), CV_8UC3);
}

void TestKyTestFFmpegCamera::nv12PlanesHoldYThenInterleavedUV()
{
    KyTestFFmpegCamera cameras;
    QVERIFY(cameras.plug(40, "Colour", "bgr", {{320, 240}}, 25, KyTestFFmpegCameraState::BGR24));
    QVERIFY(cameras.plug(41, "Planar", "nv12", {{320, 240}}, 25, KyTestFFmpegCameraState::NV12));
    VideoCapture bgr(40, CAP_V4L2);
    VideoCapture nv12(41, CAP_V4L2);
    QCOMPARE(int(nv12.get(CAP_PROP_FOURCC)), VideoWriter::fourcc('N', 'V', '1', '2'));
    QVERIFY(nv12.set(CAP_PROP_CONVERT_RGB, 0));

    // Both children play the same pattern from its frame 0: frames of the
    // same number are the same picture. A grab takes the newest frame, so
    // the capture that is behind grabs again until the numbers meet.
    QVERIFY(bgr.start() && nv12.start());
    cv::Mat reference, raw;
    QVERIFY(bgr.grab() && bgr.retrieve(reference));
    QVERIFY(nv12.grab() && nv12.retrieve(raw));
    QDeadlineTimer deadline(20000);
    while (bgr.get(CAP_PROP_POS_FRAMES) != nv12.get(CAP_PROP_POS_FRAMES) && !deadline.hasExpired()) {
        if (bgr.get(CAP_PROP_POS_FRAMES) < nv12.get(CAP_PROP_POS_FRAMES))
            QVERIFY(bgr.grab() && bgr.retrieve(reference));
        else
            QVERIFY(nv12.grab() && nv12.retrieve(raw));
    }
    QCOMPARE(bgr.get(CAP_PROP_POS_FRAMES), nv12.get(CAP_PROP_POS_FRAMES));
    QCOMPARE(raw.type(), CV_8UC1);
    QCOMPARE(raw.cols, 320);
    QCOMPARE(raw.rows, 240 * 3 / 2);

    cv::Mat asNV12, asNV21;
    cv::cvtColor(raw, asNV12, cv::COLOR_YUV2BGR_NV12);
    cv::cvtColor(raw, asNV21, cv::COLOR_YUV2BGR_NV21);
    const double error = cv::norm(asNV12, reference, cv::NORM_L1) / reference.total() / 3;
    const double swapped = cv::norm(asNV21, reference, cv::NORM_L1) / reference.total() / 3;
    // Chroma subsampling costs a few levels; U and V swapped cost many.
    QVERIFY2(error < 6, qPrintable(QString::number(error)));
    QVERIFY2(swapped > 3 * error + 10, qPrintable(QString::number(swapped)));
}

void TestKyTestFFmpegCamera::unplugDropsTheCameraAndEndsItsCaptures()
{
    KyTestFFmpegCamera cameras;
    QSignalSpy added(KyHALManager::instance(), &KyHALManager::deviceAdded);
    QSignalSpy removed(KyHALManager::instance(), &KyHALManager::deviceRemoved);
    QVERIFY(cameras.plug(40, "Front", "usb-front", {{320, 240}}));
    QVERIFY(cameras.plug(42, "Rear", "usb-rear", {{320, 240}}));
    QVERIFY(!cameras.plug(42, "Again", "usb-again", {{320, 240}}));
    QVERIFY(added.wait(10000));
    QCOMPARE(cameras.cameras().size(), 2);
    QCOMPARE(cameras.cameras().at(1).entry, QStringLiteral("V4L[dev-id:usb-rear] Rear"));
    QCOMPARE(cameras.cameras().at(1).index, 42);
    QCOMPARE(KyLocalCameraBackend::current(), &cameras);

    // A grab waits up to 60 s for a frame: the unplug ends it at once.
    cameras.setGrabTimeout(40, 60000);
    auto* capture = new KyTestFFmpegCapture(cameras.camera(40));
    QVERIFY(capture->grab());
    const pid_t child = capture->childPid();
    QVERIFY(processExists(child));

    cameras.unplug(40);
    QVERIFY(removed.wait(10000));
    QCOMPARE(cameras.cameras().size(), 1);
    QCOMPARE(cameras.cameras().at(0).index, 42);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!capture->grab());
    QVERIFY(timer.elapsed() < 5000);
    // Killed and reaped: no zombie left behind.
    QVERIFY(!processExists(child));
    QVERIFY(!capture->start());
    delete capture;

    // The index stays claimed: it opens nothing instead of a /dev/video node.
    VideoCapture gone(40, CAP_V4L2);
    QVERIFY(!gone.isOpened());
    QVERIFY(cameras.plug(40, "Front", "usb-front", {{320, 240}}));
    VideoCapture back(40, CAP_V4L2);
    QVERIFY(back.isOpened());
    QVERIFY(back.grab());
}

void TestKyTestFFmpegCamera::stallAndCancelFromAnotherThread()
{
    KyTestFFmpegCamera cameras;
    QVERIFY(cameras.plug(40, "Stall", "usb-stall", {{320, 240}}));
    cameras.setGrabTimeout(40, 300);
    pid_t child = 0;
    {
        KyTestFFmpegCapture capture(cameras.camera(40));
        QVERIFY(capture.grab());
        child = capture.childPid();

        cameras.setStalled(40, true);
        QTest::qWait(100);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!capture.grab());
        QVERIFY(timer.elapsed() >= 250);
        // Released: frames come again (a loaded machine may take longer
        // than the 300 ms for the next one).
        cameras.setStalled(40, false);
        cameras.setGrabTimeout(40, 10000);
        QVERIFY(capture.grab());

        cameras.setStalled(40, true);
        cameras.setGrabTimeout(40, 60000);
        QTest::qWait(100);
        std::thread canceller([&capture] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            capture.cancel();
        });
        timer.restart();
        const bool grabbed = capture.grab();
        canceller.join();
        QVERIFY(!grabbed);
        QVERIFY(timer.elapsed() < 10000); // the cancel, not the 60 s time-out
        QVERIFY(!capture.grab());
        QVERIFY(processExists(child));
    }
    // Destroyed: the child is killed and reaped.
    QVERIFY(!processExists(child));
}

QTEST_GUILESS_MAIN(TestKyTestFFmpegCamera)
#include "tst_kytestffmpegcamera.moc"
