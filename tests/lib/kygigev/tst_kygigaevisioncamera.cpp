#include "kycvvideocapture.h"
#include "kybayerconversion.h"
#include "kygigaevisioncamera.h"
#include "kygigaevisiondiscovery.h"
#include "kygigaevisionstreamthread.h"
#include "kygigevtestcamera.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>

namespace {

// The pixels gigev_camera.py sends for frame `number`.
QByteArray framePixels(int number, int size)
{
    QByteArray pixels(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        pixels[i] = char((number * 7 + (i % 256)) & 0xFF);
    return pixels;
}

} // namespace

// The camera and its GVSP receiver against gigev_camera.py on 127.0.14.2.
class tst_KyGigaEVisionCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        s_previousFilter = QLoggingCategory::installFilter(enableGigevDebug);
        QVERIFY(m_camera.start());
        QString length;
        QVERIFY(m_camera.control(QStringLiteral("load 0x20000 %1 plain")
                                     .arg(kyTestSourceDir() + QStringLiteral("/lib/kygigev/camera.xml")), &length));
        QVERIFY(m_camera.control(QStringLiteral("url Local:cam.xml;20000;%1").arg(QString::number(length.toUInt(), 16))));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x0D04 0x400005DC"))); // 1500, high bits ignored
    }

    void init()
    {
        QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        m_device = new KyGigaEVisionDevice(m_camera.hostAddress(), m_camera.cameraAddress(), {}, {}, {}, {}, {});
        QVERIFY(m_device->setupDevice());
        QVERIFY(m_device->open());
    }

    void cleanup() { m_device = nullptr; }

    void framesThroughTheCaptureObject_data()
    {
        QTest::addColumn<quint32>("pixelFormat");
        QTest::newRow("Mono8") << 0x01080001u;
        QTest::newRow("BayerRG8") << 0x01080009u;
        QTest::newRow("BayerBG8") << 0x0108000Bu;
    }

    void framesThroughTheCaptureObject()
    {
        QFETCH(quint32, pixelFormat);
        const int width = 64;
        const int height = 48; // 3072 bytes: three packets of 1464 (the last at 2928)
        {
            KyCVVideoCapture capture(new KyGigaEVisionCamera(m_device.data()));
            QVERIFY(capture.isOpened());
            QVERIFY(!capture.set(3, 640.7));
            QVERIFY(!capture.set(4, 480));
            QVERIFY(!capture.set(5, 25));
            QVERIFY(!capture.set(16, 0));
            QCOMPARE(capture.get(3), 640.0);
            QCOMPARE(capture.get(4), 480.0);
            QCOMPARE(capture.get(5), 25.0);
            QCOMPARE(capture.get(6), 0.0);
            QVERIFY(capture.start());
            quint32 privilege = 0;
            QVERIFY(m_device->readRegister(0x0A00, privilege));
            QCOMPARE(privilege, 2u);
            for (int number = 1; number <= 3; ++number) {
                QVERIFY(m_camera.control(QStringLiteral("send %1 %2 %3 %4").arg(pixelFormat).arg(width).arg(height).arg(number)));
                QVERIFY(capture.grab());
                cv::Mat image;
                QVERIFY(capture.retrieve(image));
                QCOMPARE(image.type(), CV_8UC3);
                QCOMPARE(image.cols, width);
                QCOMPARE(image.rows, height);
                const QByteArray pixels = framePixels(number, width * height);
                cv::Mat expected(height, width, CV_8UC3);
                if (pixelFormat == 0x01080001u) {
                    for (int i = 0; i < width * height; ++i)
                        expected.data[3 * i] = expected.data[3 * i + 1] = expected.data[3 * i + 2] = uchar(pixels[i]);
                } else {
                    gvconvert_bayer_to_bgr24(reinterpret_cast<const uchar*>(pixels.constData()), expected.data, width, height, pixelFormat);
                }
                QCOMPARE(cv::norm(image, expected, cv::NORM_INF), 0.0);
            }
            capture.release();
            QVERIFY(m_device->readRegister(0x0A00, privilege));
            QCOMPARE(privilege, 0u);
            QVERIFY(!capture.grab());
        }
        // The camera's end closes the device.
        QVERIFY(!m_device->isOpen());
    }

    void damagedBlocks_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<quint64>("dropped");
        QTest::newRow("packet lost") << "lose=2" << false << quint64(1);
        QTest::newRow("last packet lost") << "lose=3" << false << quint64(1);
        QTest::newRow("reordered") << "reorder" << true << quint64(0);
        QTest::newRow("foreign packet last") << "foreign" << true << quint64(0);
        QTest::newRow("extended-id packets last") << "ext" << true << quint64(0);
        QTest::newRow("other payload type") << "other" << false << quint64(0);
        // Every payload packet came: the frame is whole without its trailer.
        QTest::newRow("trailer lost") << "notrailer" << true << quint64(0);
        // Ended by the next block's leader: lost, and counted as such.
        QTest::newRow("packet and trailer lost") << "lose=2 notrailer" << false << quint64(1);
    }

    // After a good frame 1, frame 2 arrives damaged: it is either delivered
    // whole and right, or not at all (never with frame 1's bytes).
    void damagedBlocks()
    {
        QFETCH(QString, options);
        QFETCH(bool, delivered);
        QFETCH(quint64, dropped);
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        QVERIFY(camera->startCapture());
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 1")));
        QVERIFY(camera->grabFrame());
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 2 ") + options));
        QCOMPARE(camera->grabFrame(), delivered);
        if (delivered) {
            const cv::Mat image = camera->retrieveFrame();
            QCOMPARE(int(image.at<cv::Vec3b>(0, 0)[0]), 14);
            QCOMPARE(int(image.at<cv::Vec3b>(47, 63)[1]), int((14 + (47 * 64 + 63) % 256) & 0xFF));
        } else {
            QVERIFY(camera->retrieveFrame().empty());
        }
        // The stream goes on.
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 3")));
        QVERIFY(camera->grabFrame());
        QCOMPARE(int(camera->retrieveFrame().at<cv::Vec3b>(0, 0)[2]), 21);
        QCOMPARE(camera->getDroppedFrameCount(), dropped);
    }

    void framesKeptWhileTheGrabberIsLate_data()
    {
        const int queued = KyGigaEVisionStreamThread::MaxQueuedFrames;
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("firstDelivered");
        QTest::newRow("as many small frames as are queued") << 64 << 48 << queued << 1;
        QTest::newRow("VGA frames") << 640 << 480 << 4 << 1;
        // The oldest go, counted as dropped; the newest stay in order.
        QTest::newRow("two beyond the queue") << 64 << 48 << queued + 2 << 3;
    }

    // The camera sends frames back to back before the first grab: each one
    // the queue holds comes whole, in order.
    void framesKeptWhileTheGrabberIsLate()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, sent);
        QFETCH(int, firstDelivered);
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        QVERIFY(camera->startCapture());
        for (int number = 1; number <= sent; ++number)
            QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 %1 %2 %3").arg(width).arg(height).arg(number)));
        QTRY_COMPARE(camera->getDroppedFrameCount(), quint64(firstDelivered - 1));
        for (int number = firstDelivered; number <= sent; ++number) {
            QVERIFY2(camera->grabFrame(), qPrintable(QStringLiteral("frame %1").arg(number)));
            const cv::Mat image = camera->retrieveFrame();
            QCOMPARE(image.cols, width);
            QCOMPARE(image.rows, height);
            cv::Mat grey;
            cv::extractChannel(image, grey, 0);
            const QByteArray pixels = framePixels(number, width * height);
            const cv::Mat expected(height, width, CV_8UC1, const_cast<char*>(pixels.constData()));
            QVERIFY2(cv::norm(grey, expected, cv::NORM_INF) == 0, qPrintable(QStringLiteral("frame %1").arg(number)));
        }
        QCOMPARE(camera->getDroppedFrameCount(), quint64(firstDelivered - 1));
    }

    // A leader announcing an image no camera sends is ignored with a
    // warning (its block gives no frame); the capture goes on.
    void impossibleLeadersIgnored_data()
    {
        QTest::addColumn<QString>("claim");
        QTest::addColumn<QString>("message");
        // 0xFFFF0001 x 0x20002000 is 2^61 + 8192 pixels: times 8 bits the
        // product wraps to 65,536 and the block passes for 8,192 bytes.
        QTest::newRow("sides whose product wraps") << "0xFFFF0001:0x20002000"
                                                   << "^Ignored GVSP leader of block \\d+: image of 4294901761 x 536879104 pixels$";
        QTest::newRow("sides whose product is negative") << "0xFFFF0001:0x20000800"
                                                         << "^Ignored GVSP leader of block \\d+: image of 4294901761 x 536872960 pixels$";
        QTest::newRow("width beyond int") << "0x80000000:1" << "^Ignored GVSP leader of block \\d+: image of 2147483648 x 1 pixels$";
        QTest::newRow("no height") << "128:0" << "^Ignored GVSP leader of block \\d+: image of 128 x 0 pixels$";
        QTest::newRow("above 64 MiB") << "65535:1025"
                                      << "^Ignored GVSP leader of block \\d+: 65535 x 1025 pixels of 8 bits, 67173375 bytes$";
    }

    void impossibleLeadersIgnored()
    {
        QFETCH(QString, claim);
        QFETCH(QString, message);
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        QVERIFY(camera->startCapture());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
        // 128 x 64 Mono8: 8,192 bytes of payload, all the wrapped size needs.
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 128 64 1 claim=") + claim));
        QVERIFY(!camera->grabFrame());
        QVERIFY(camera->retrieveFrame().empty());
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 2")));
        QVERIFY(camera->grabFrame());
        QCOMPARE(camera->retrieveFrame().cols, 64);
        QCOMPARE(int(camera->retrieveFrame().at<cv::Vec3b>(0, 0)[0]), 14);
    }

    void notEightBitsGivesNoFrame()
    {
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        QVERIFY(camera->startCapture());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Unsupported GVSP pixel format")));
        QVERIFY(m_camera.control(QStringLiteral("send 0x01100007 32 16 1"))); // Mono16
        QVERIFY(!camera->grabFrame());
    }

    void restartWhileCapturing()
    {
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        QVERIFY(camera->startCapture());
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 4")));
        QVERIFY(camera->startCapture());
        // The first socket is gone: frames go to the new one.
        QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 5")));
        QVERIFY(camera->grabFrame());
        QCOMPARE(int(camera->retrieveFrame().at<cv::Vec3b>(0, 0)[0]), 35);
    }

    void startFailureGivesControlBack()
    {
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        // The packet size register cannot be read once control is taken.
        QVERIFY(m_camera.control(QStringLiteral("mode short_readreg")));
        QVERIFY(!camera->startCapture());
        QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        quint32 privilege = 1;
        QVERIFY(m_device->readRegister(0x0A00, privilege));
        QCOMPARE(privilege, 0u);
    }

    void fourFailedHeartbeatsStop()
    {
        KyReference<KyGigaEVisionCamera> camera(new KyGigaEVisionCamera(m_device.data()));
        QVERIFY(camera->startCapture());
        QVERIFY(m_camera.control(QStringLiteral("reg 0x0A00 0"))); // the camera dropped control
        QTest::ignoreMessage(QtDebugMsg, "No response from GigE vision device");
        QElapsedTimer timer;
        timer.start();
        // Each grab waits a second for a frame that never comes; the
        // heartbeats at 1, 2, 3 and 4 s fail and the fourth stops the
        // capture (AcquisitionStop writes 0).
        while (timer.elapsed() < 8000) {
            camera->grabFrame();
            quint32 acquisition = 1;
            QVERIFY(m_device->readRegister(0x10200, acquisition));
            if (acquisition == 0)
                break;
        }
        QVERIFY2(timer.elapsed() >= 3500 && timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!camera->grabFrame());
    }

    // The opening road of a capture: discovery, device by MAC, open, camera,
    // capture object, properties, start, grab, retrieve, release.
    void endToEndByMac()
    {
        m_device = nullptr;
        QVERIFY(m_camera.control(QStringLiteral("ident Vendor Model SN9 - 0a0b0c0d0e0f")));
        KyReference<KyGigaEVisionDiscovery> discovery(
            new KyGigaEVisionDiscovery({m_camera.hostAddress()}, m_camera.cameraAddress()));
        QSignalSpy updated(discovery.data(), &KyGigaEVisionDiscovery::deviceListUpdated);
        discovery->update();
        QVERIFY(updated.wait(5000));
        KyReference<KyGigaEVisionDevice> device = discovery->getDeviceMathcingMac(QStringLiteral("0a:0b:0c:0d:0e:0f"));
        QVERIFY(device);
        QVERIFY(device->open());
        {
            KyCVVideoCapture capture(new KyGigaEVisionCamera(device.data()));
            capture.set(3, 64);
            capture.set(4, 48);
            capture.set(5, 30);
            QCOMPARE(capture.get(3), 64.0);
            QVERIFY(capture.start());
            QVERIFY(m_camera.control(QStringLiteral("send 0x01080001 64 48 9")));
            QVERIFY(capture.grab());
            cv::Mat image;
            QVERIFY(capture.retrieve(image));
            QCOMPARE(int(image.at<cv::Vec3b>(0, 1)[1]), 64);
            capture.release();
        }
        QVERIFY(!device->isOpen());
    }

private:
    static void enableGigevDebug(QLoggingCategory* category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "pelkora.gigev") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static QLoggingCategory::CategoryFilter s_previousFilter;

    KyGigevTestCamera m_camera{14};
    KyReference<KyGigaEVisionDevice> m_device;
};

QLoggingCategory::CategoryFilter tst_KyGigaEVisionCamera::s_previousFilter = nullptr;

QTEST_GUILESS_MAIN(tst_KyGigaEVisionCamera)
#include "tst_kygigaevisioncamera.moc"
