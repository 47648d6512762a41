// Network streams through kyvideoio and the video bridge: a live MPEG-TS
// stream served by ffmpeg over HTTP, a peer that never answers (cancel),
// an RTSP peer that records the transport asked for; GStreamer pipelines.
#include "kytestmedia.h"
#include "kytestpaths.h"
#include "capturebackend.h"
#include "kyvideoio.h"
#include "localcaptureopeners.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>

#include <thread>

using namespace kyvio;

namespace {

// A peer of stream_peer.py; port() is the port it listens on.
class StreamPeer
{
public:
    explicit StreamPeer(const QString& kind)
    {
        m_process.start("/usr/bin/python3", {kyTestSourceDir() + "/lib/kyvideoio/stream_peer.py", kind});
        if (m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~StreamPeer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    QByteArray output()
    {
        m_process.waitForReadyRead(200);
        m_text += m_process.readAllStandardOutput();
        return m_text;
    }

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_text;
};

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestKyVideoStreams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qunsetenv("MEDIABRIDGE_CAPTURE_OPTIONS");
        cvInitCapture();
    }

    // ffmpeg serves a live stream (at its real rate) to one HTTP client.
    void liveHttpStream()
    {
        const int port = freePort();
        QProcess server;
        server.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
                                "testsrc2=size=320x240:rate=25", "-t", "30", "-c:v", "libx264", "-tune", "zerolatency",
                                "-pix_fmt", "yuv420p", "-f", "mpegts", "-listen", "1",
                                QStringLiteral("http://127.0.0.1:%1").arg(port)});
        QVERIFY(server.waitForStarted());
        std::unique_ptr<VideoCapture> capture;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            capture.reset(new VideoCapture(QStringLiteral("http://127.0.0.1:%1").arg(port).toStdString(), CAP_FFMPEG));
            QVERIFY(capture->isOpened());
            if (capture->start())
                break;
            capture.reset();
            QThread::msleep(100);
        }
        QVERIFY(capture);
        cv::Mat image;
        QElapsedTimer reading;
        reading.start();
        for (int i = 0; i < 50; ++i) {
            QVERIFY(capture->read(image));
            QCOMPARE(image.cols, 320);
            QCOMPARE(image.rows, 240);
        }
        // Live: 50 frames at 25 fps take about 2 s.
        QVERIFY2(reading.elapsed() > 1000, qPrintable(QString::number(reading.elapsed())));
        QCOMPARE(capture->get(CAP_PROP_FPS), 25.0);
        capture.reset();
        server.kill();
        server.waitForFinished();
    }

    // A peer that accepts and never answers: a cancel from another thread
    // ends the blocked open at once.
    void cancelBlockedOpen_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << "http://127.0.0.1:%1/stream";
        QTest::newRow("rtsp over tcp") << "force_tcp,rtsp://127.0.0.1:%1/stream";
    }
    void cancelBlockedOpen()
    {
        QFETCH(QString, scheme);
        StreamPeer peer("silent");
        QVERIFY(peer.port() > 0);
        VideoCapture capture(scheme.arg(peer.port()).toStdString(), CAP_FFMPEG);
        QVERIFY(capture.isOpened());
        QElapsedTimer timer;
        std::thread canceller([&capture, &timer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            timer.start();
            capture.set(CAP_PROP_CANCEL, 1);
        });
        KyCapturedOutput output;
        const bool started = capture.start();
        canceller.join();
        const qint64 elapsed = timer.elapsed();
        const QByteArray printed = output.text();
        QVERIFY(!started);
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        QVERIFY2(printed.contains("--- FFMPEG IO canceled\n"), printed.constData());
        cv::Mat image;
        QVERIFY(!capture.read(image));
    }

    // "force_tcp," is stripped and TCP asked for even when the capture
    // options ask for UDP; the options are honoured otherwise.
    void rtspTransport_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("transport");
        QTest::newRow("force_tcp over udp options") << "force_tcp,rtsp://127.0.0.1:%1/cam" << "rtsp_transport;udp"
                                                    << "RTP/AVP/TCP;unicast;interleaved=";
        QTest::newRow("udp options") << "rtsp://127.0.0.1:%1/cam" << "rtsp_transport;udp|stimeout;2000000"
                                     << "RTP/AVP/UDP;unicast;client_port=";
        QTest::newRow("no options: tcp") << "rtsp://127.0.0.1:%1/cam" << "" << "RTP/AVP/TCP;unicast;interleaved=";
    }
    void rtspTransport()
    {
        QFETCH(QString, url);
        QFETCH(QString, options);
        QFETCH(QString, transport);
        StreamPeer peer("rtsp");
        QVERIFY(peer.port() > 0);
        if (options.isEmpty())
            qunsetenv("MEDIABRIDGE_CAPTURE_OPTIONS");
        else
            qputenv("MEDIABRIDGE_CAPTURE_OPTIONS", options.toLatin1());
        VideoCapture capture(url.arg(peer.port()).toStdString(), CAP_FFMPEG);
        QVERIFY(!capture.start());
        qunsetenv("MEDIABRIDGE_CAPTURE_OPTIONS");
        const QByteArray log = peer.output();
        QVERIFY2(log.contains(QStringLiteral("REQUEST OPTIONS rtsp://127.0.0.1:%1/cam\n").arg(peer.port()).toLatin1()),
                 log.constData());
        QVERIFY2(log.contains("TRANSPORT " + transport.toLatin1()), log.constData());
        QCOMPARE(log.count("TRANSPORT "), 1);
    }

    // Back end 1800: Debian OpenCV's GStreamer capture.
    void gstreamerPipeline()
    {
        VideoCapture capture("videotestsrc num-buffers=30 ! videoconvert ! appsink", CAP_GSTREAMER);
        QVERIFY(capture.isOpened());
        QVERIFY(capture.start());
        cv::Mat image;
        int frames = 0;
        while (capture.read(image)) {
            QCOMPARE(image.type(), CV_8UC3);
            QCOMPARE(image.cols, 320);
            ++frames;
        }
        QCOMPARE(frames, 30);
        QVERIFY(!VideoCapture("nosuchelement ! appsink", CAP_GSTREAMER).isOpened());
    }

    // Depth cameras (1500) never open, with one warning per process.
    void depthCamera()
    {
        static int warnings = 0;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains("Depth cameras are not supported"))
                ++warnings;
        });
        QVERIFY(!VideoCapture(0, CAP_INTELPERC).isOpened());
        QVERIFY(!VideoCapture(2, CAP_INTELPERC).isOpened());
        qInstallMessageHandler(previous);
        QCOMPARE(warnings, 1);
    }

    // A library claims a local index with its own opener; the index opens
    // through it until it is given back.
    void claimedLocalIndex()
    {
        struct Solid : CaptureBackend
        {
            int frames = 0;
            bool grab() override { return ++frames <= 3; }
            bool retrieve(cv::OutputArray image, int) override
            {
                cv::Mat(4, 6, CV_8UC3, cv::Scalar(frames, 2, 3)).copyTo(image);
                return true;
            }
            bool set(int, double) override { return false; }
            double get(int id) const override { return id == CAP_PROP_FRAME_WIDTH ? 6 : 0; }
        };
        QVERIFY(LocalCaptureOpeners::claim(41, [](int) { return new Solid; }));
        QVERIFY(!LocalCaptureOpeners::claim(41, [](int) { return new Solid; }));
        {
            VideoCapture capture(41, CAP_V4L2);
            QVERIFY(capture.isOpened());
            QVERIFY(capture.start());
            cv::Mat image;
            for (int i = 1; i <= 3; ++i) {
                QVERIFY(capture.read(image));
                QCOMPARE(image.at<cv::Vec3b>(0, 0)[0], uchar(i));
            }
            QVERIFY(!capture.read(image));
            QCOMPARE(capture.get(CAP_PROP_FRAME_WIDTH), 6.0);
        }
        LocalCaptureOpeners::unclaim(41);
        QVERIFY(!VideoCapture(41, CAP_V4L2).isOpened());
    }
};

QTEST_GUILESS_MAIN(TestKyVideoStreams)
#include "tst_kyvideostreams.moc"
