// Local cameras (back end 700) through kyvideoio's V4L2 capture, on a
// simulated device behind the V4L2 device seam that serves YUYV or MJPEG
// frames made by ffmpeg; ffmpeg's decoding of the same frames is the
// reference.
#include "kytestmedia.h"
#include "kyvideoio.h"
#include "v4l2device.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <poll.h>
#include <sys/mman.h>
#include <thread>

using namespace kyvio;

namespace {

const int kFd = 1234;
const off_t kBufferSpacing = 1 << 20;

// One camera as /dev/video3: the formats, sizes and frames it was given.
// Fails with ENODEV after `failAfter` frames (-1: never); a silent camera
// never has a frame ready.
class SimulatedCamera : public V4l2Device
{
public:
    uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
    std::vector<cv::Size> sizes {{160, 120}, {320, 240}, {640, 480}};
    std::vector<QByteArray> frames;
    int failAfter = -1;
    bool silent = false;

    cv::Size chosen;
    int delivered = 0;
    bool streaming = false;
    bool closed = false;

    int open(const char* path, int) override
    {
        if (QByteArray(path) != "/dev/video3") {
            errno = ENOENT;
            return -1;
        }
        return kFd;
    }
    int close(int fd) override
    {
        closed = fd == kFd;
        return 0;
    }
    int ioctl(int, unsigned long request, void* argument) override
    {
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* caps = static_cast<v4l2_capability*>(argument);
            *caps = {};
            caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(argument);
            if (d->index != 0)
                return fail(EINVAL);
            d->pixelformat = pixelFormat;
            return 0;
        }
        case VIDIOC_G_FMT:
            static_cast<v4l2_format*>(argument)->fmt.pix.width = uint32_t(sizes[0].width);
            static_cast<v4l2_format*>(argument)->fmt.pix.height = uint32_t(sizes[0].height);
            return 0;
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(argument);
            if (f->fmt.pix.pixelformat != pixelFormat)
                return fail(EINVAL);
            chosen = cv::Size(int(f->fmt.pix.width), int(f->fmt.pix.height));
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(argument);
            if (s->pixel_format != pixelFormat || s->index >= sizes.size())
                return fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = uint32_t(sizes[s->index].width);
            s->discrete.height = uint32_t(sizes[s->index].height);
            return 0;
        }
        case VIDIOC_S_PARM:
            return 0;
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(argument);
            r->count = std::min<uint32_t>(r->count, 4);
            buffers.assign(r->count, QByteArray(640 * 480 * 2, '\0'));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(argument);
            b->length = uint32_t(buffers.at(b->index).size());
            b->m.offset = uint32_t(b->index * kBufferSpacing);
            return 0;
        }
        case VIDIOC_QBUF:
            queued.push_back(static_cast<v4l2_buffer*>(argument)->index);
            return 0;
        case VIDIOC_DQBUF: {
            if (failAfter >= 0 && delivered >= failAfter)
                return fail(ENODEV);
            if (queued.empty() || delivered >= int(frames.size()))
                return fail(EAGAIN);
            auto* b = static_cast<v4l2_buffer*>(argument);
            b->index = queued.front();
            queued.pop_front();
            const QByteArray& frame = frames[size_t(delivered++)];
            memcpy(buffers[b->index].data(), frame.constData(), size_t(frame.size()));
            b->bytesused = uint32_t(frame.size());
            return 0;
        }
        case VIDIOC_STREAMON:
            streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming = false;
            return 0;
        default:
            return fail(ENOTTY);
        }
    }
    void* mmap(size_t, int, int, int, off_t offset) override { return buffers.at(size_t(offset / kBufferSpacing)).data(); }
    int munmap(void*, size_t) override { return 0; }
    int poll(pollfd* fds, unsigned long, int timeoutMs) override
    {
        const bool ready = streaming && !silent && (delivered < int(frames.size()) || failAfter >= 0);
        if (!ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return 0;
        }
        fds->revents = POLLIN;
        return 1;
    }

private:
    static int fail(int error)
    {
        errno = error;
        return -1;
    }
    std::vector<QByteArray> buffers;
    std::deque<uint32_t> queued;
};

double meanDifference(const QByteArray& a, const QByteArray& b)
{
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / a.size();
}

} // namespace

class TestKyVideoV4l2 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<QByteArray> m_yuyv;
    std::vector<QByteArray> m_jpeg;
    std::vector<QByteArray> m_yuyvBgr;
    std::vector<QByteArray> m_jpegBgr;

    std::shared_ptr<SimulatedCamera> camera(bool mjpeg)
    {
        auto c = std::make_shared<SimulatedCamera>();
        c->pixelFormat = mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
        c->frames = mjpeg ? m_jpeg : m_yuyv;
        V4l2Device::setInstance(c);
        return c;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QByteArray raw;
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "5", "-pix_fmt", "yuyv422",
                          "-f", "rawvideo", "-"},
                         &raw));
        QCOMPARE(raw.size(), 5 * 320 * 240 * 2);
        QFile rawFile(m_dir.filePath("yuyv.raw"));
        QVERIFY(rawFile.open(QIODevice::WriteOnly));
        rawFile.write(raw);
        rawFile.close();
        QByteArray bgr;
        QVERIFY(kyFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "320x240", "-i", m_dir.filePath("yuyv.raw"),
                          "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
                         &bgr));
        for (int i = 0; i < 5; ++i) {
            m_yuyv.push_back(raw.mid(i * 320 * 240 * 2, 320 * 240 * 2));
            m_yuyvBgr.push_back(bgr.mid(i * 320 * 240 * 3, 320 * 240 * 3));
        }
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "5", "-c:v", "mjpeg",
                          "-q:v", "2", m_dir.filePath("f%d.jpg")}));
        for (int i = 1; i <= 5; ++i) {
            QFile jpeg(m_dir.filePath(QStringLiteral("f%1.jpg").arg(i)));
            QVERIFY(jpeg.open(QIODevice::ReadOnly));
            m_jpeg.push_back(jpeg.readAll());
            QByteArray decoded;
            QVERIFY(kyFfmpeg({"-i", jpeg.fileName(), "-pix_fmt", "bgr24", "-f", "rawvideo", "-"}, &decoded));
            m_jpegBgr.push_back(decoded);
        }
    }
    void cleanup() { V4l2Device::setInstance(nullptr); }

    // The device's frames as BGR, in its format and the size asked for;
    // its sizes from VIDIOC_ENUM_FRAMESIZES.
    void frames_data()
    {
        QTest::addColumn<bool>("mjpeg");
        QTest::addColumn<int>("tolerance");     // largest difference per byte
        QTest::addColumn<double>("meanTolerance"); // mean difference per byte
        // OpenCV's and FFmpeg's YUV conversions round differently.
        QTest::newRow("YUYV") << false << 3 << 1.0;
        // libjpeg and FFmpeg upsample the chroma differently: apart at
        // colour edges only.
        QTest::newRow("MJPEG") << true << 255 << 3.0;
    }
    void frames()
    {
        QFETCH(bool, mjpeg);
        QFETCH(int, tolerance);
        QFETCH(double, meanTolerance);
        const auto device = camera(mjpeg);
        VideoCapture capture(3, CAP_V4L2);
        QVERIFY(capture.isOpened());
        std::vector<cv::Size> sizes;
        int count = 0;
        QVERIFY(capture.getResolutionList(sizes, count));
        QCOMPARE(count, 3);
        QCOMPARE(sizes, device->sizes);
        QVERIFY(capture.set(CAP_PROP_FRAME_WIDTH, 320));
        QVERIFY(capture.set(CAP_PROP_FRAME_HEIGHT, 240));
        QVERIFY(capture.set(CAP_PROP_FPS, 25));
        QVERIFY(capture.start());
        QCOMPARE(device->chosen, cv::Size(320, 240));
        QCOMPARE(capture.get(CAP_PROP_FOURCC), double(device->pixelFormat));
        const std::vector<QByteArray>& expected = mjpeg ? m_jpegBgr : m_yuyvBgr;
        cv::Mat image;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(capture.read(image));
            QCOMPARE(image.type(), CV_8UC3);
            QCOMPARE(image.cols, 320);
            QCOMPARE(image.rows, 240);
            const QByteArray got(reinterpret_cast<const char*>(image.data), int(image.total() * 3));
            const int difference = kyMaxDifference(got, expected[size_t(i)]);
            QVERIFY2(difference >= 0 && difference <= tolerance, qPrintable(QString::number(difference)));
            const double mean = meanDifference(got, expected[size_t(i)]);
            QVERIFY2(mean <= meanTolerance, qPrintable(QString::number(mean)));
            // Nearer to its own frame than to the one before: the right one.
            if (i > 0)
                QVERIFY(meanDifference(got, expected[size_t(i - 1)]) > mean);
        }
        capture.release();
        QVERIFY(device->closed);
    }

    // The camera goes away mid-capture: the grab fails instead of waiting.
    void deviceRemoved()
    {
        const auto device = camera(false);
        device->failAfter = 2;
        VideoCapture capture(3, CAP_V4L2);
        QVERIFY(capture.start());
        cv::Mat image;
        QVERIFY(capture.read(image));
        QVERIFY(capture.read(image));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!capture.read(image));
        QVERIFY(timer.elapsed() < 1000);
    }

    // A grab waiting on a camera that sends nothing ends at a cancel from
    // another thread.
    void cancelBlockedGrab()
    {
        const auto device = camera(false);
        device->silent = true;
        VideoCapture capture(3, CAP_V4L2);
        QVERIFY(capture.start());
        QElapsedTimer timer;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            timer.start();
            capture.set(CAP_PROP_CANCEL, 1);
        });
        const bool grabbed = capture.grab();
        canceller.join();
        QVERIFY(!grabbed);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    void missingDevice()
    {
        camera(false);
        QVERIFY(!VideoCapture(4, CAP_V4L2).isOpened());
        QVERIFY(!VideoCapture(3, CAP_GSTREAMER).isOpened());
    }
};

QTEST_GUILESS_MAIN(TestKyVideoV4l2)
#include "tst_kyvideov4l2.moc"
