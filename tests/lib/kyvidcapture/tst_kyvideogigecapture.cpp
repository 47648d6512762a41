// A video source capturing from a GigE Vision camera played on loopback by
// gigev_camera.py (127.0.77.2), opened by its MAC through the shared
// discovery: recorded frames, the pre-trigger window included, are the
// camera's blocks in order (raw byte for byte, H.264 nearest by PSNR), and
// ffprobe reads as many frames as the index holds; an unknown MAC, a camera
// that refuses control, a camera another source holds and a camera that
// stops sending end the capture with their message; a GigE camera and a
// local camera whose numbers meet capture side by side.
#include "kybayerconversion.h"
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kygigevtestcamera.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kytestffmpegcamera.h"
#include "kytestvideolog.h"
#include "kytimer.h"
#include "kyvideocapturethread.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>

namespace {

constexpr int W = 160;
constexpr int H = 120;
constexpr quint32 Mono8 = 0x01080001u;
constexpr quint32 BayerRG8 = 0x01080009u;
const QString Mac = QStringLiteral("0a:0b:0c:0d:0e:77");

using Recorded = KyTestRecordedFrame;


// The BGR picture of block `number` as the camera library shows it: the
// peer's pixels ((number * 7 + i % 256) & 0xFF), grey or demosaiced.
cv::Mat cameraPicture(quint32 pixelFormat, int number)
{
    QByteArray pixels(W * H, Qt::Uninitialized);
    for (int i = 0; i < W * H; ++i)
        pixels[i] = char((number * 7 + i % 256) & 0xFF);
    cv::Mat bgr(H, W, CV_8UC3);
    const auto* p = reinterpret_cast<const uchar*>(pixels.constData());
    if (pixelFormat == Mono8) {
        for (int i = 0; i < W * H; ++i)
            bgr.data[3 * i] = bgr.data[3 * i + 1] = bgr.data[3 * i + 2] = p[i];
    } else {
        gvconvert_bayer_to_bgr24(p, bgr.data, W, H, pixelFormat);
    }
    return bgr;
}

} // namespace

class TestKyVideoGigECapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyGigevTestCamera m_camera{77};
    // Only the test's local cameras are listed; none until a test plugs one.
    KyTestFFmpegCamera m_localCameras;
    QString m_entry;

    // Messages and aborts of a source, collected on this thread.
    using Watch = KyTestVideoSourceWatch;
    void watch(KyVideoSource* s, Watch* w) { w->watch(s, this); }

    // The device number of the camera's entry in a fresh enumeration.
    int gigeDeviceNumber()
    {
        QTest::qWait(150); // past the enumeration cache
        QStringList entries;
        KyVideoSource::enumerateVideoDevices(entries, true);
        return int(entries.indexOf(m_entry));
    }

    KyReference<KyVideoSource> gigeSource(int device, quint64 id)
    {
        KyReference<KyVideoSource> s(new KyVideoSource(device, m_entry));
        s->setObjectID(id);
        s->setFrameRate(25);
        return s;
    }

    bool stream(quint32 pixelFormat) { return m_camera.control(QStringLiteral("stream %1 25").arg(pixelFormat)); }
    int streamOff()
    {
        QString sent;
        return m_camera.control(QStringLiteral("stream off"), &sent) ? sent.toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        if (!KyTestFFmpegCamera::ffmpegAvailable())
            QSKIP("ffmpeg is not installed");
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_camera.start());
        QString length;
        QVERIFY(m_camera.control(QStringLiteral("load 0x20000 %1 plain")
                                     .arg(kyTestSourceDir() + QStringLiteral("/lib/kygigev/camera.xml")),
                                 &length));
        QVERIFY(m_camera.control(
            QStringLiteral("url Local:cam.xml;20000;%1").arg(QString::number(length.toUInt(), 16))));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x0D04 0x000005DC"))); // packets of 1500 bytes
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10000 %1").arg(W)));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10004 %1").arg(H)));
        QVERIFY(m_camera.control(QStringLiteral("ident Vendor Model SN77 - 0a0b0c0d0e77")));
        QVERIFY(setGigaEVisionDiscoveryInstance(
            new KyGigaEVisionDiscovery({m_camera.hostAddress()}, m_camera.cameraAddress())));
        QSignalSpy updated(getGigaEVisionDiscoveryInstance(), &KyGigaEVisionDiscovery::deviceListUpdated);
        getGigaEVisionDiscoveryInstance()->update();
        QVERIFY(updated.wait(5000));
        m_entry = QStringLiteral("GigE[%1] Vendor Model - SN77").arg(Mac);
        QCOMPARE(gigeDeviceNumber(), 0);
    }

    void cleanup() { streamOff(); }

    // Armed for 2 s, then recording 2 s: the log holds the camera's blocks
    // in order from the pre-trigger window on, fillers repeating the late
    // block after them.
    void recordedFramesAreTheCamerasBlocks_data()
    {
        QTest::addColumn<quint32>("pixelFormat");
        QTest::addColumn<int>("encoder");
        QTest::addColumn<qint64>("preTrigger");
        QTest::addColumn<double>("minPsnr");
        QTest::newRow("Mono8, raw, 1 s pre-trigger") << Mono8 << 3 << qint64(1000000) << 0.0;
        QTest::newRow("BayerRG8, raw, no pre-trigger") << BayerRG8 << 3 << qint64(0) << 0.0;
        // Grey for H.264: the demosaiced pattern jumps from row to row in
        // colour, more than yuv420p keeps. Here the right block is near
        // 37 dB, the next best near 24 dB.
        QTest::newRow("Mono8, h264, 1 s pre-trigger") << Mono8 << 1 << qint64(1000000) << 32.0;
    }

    void recordedFramesAreTheCamerasBlocks()
    {
        QFETCH(quint32, pixelFormat);
        QFETCH(int, encoder);
        QFETCH(qint64, preTrigger);
        QFETCH(double, minPsnr);
        const bool raw = encoder == 3;
        QVector<cv::Mat> pictures; // by block number modulo 256
        for (int n = 0; n < 256; ++n)
            pictures << cameraPicture(pixelFormat, n);

        QVERIFY(stream(pixelFormat));
        KyReference<KyVideoSource> s = gigeSource(0, 770);
        Watch w;
        watch(s.data(), &w);
        s->setVideoEncoder(encoder);
        s->setH264GOPSize(25);
        s->setPreTriggerTimeInUs(preTrigger);
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(s->prepare(clock.data()));
        QTRY_COMPARE_WITH_TIMEOUT(w.ready, 1, 15000);
        QCOMPARE(s->getCurrentFrameSize(), QSize(W, H));
        QTest::qWait(2000);
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, s.data(), s->getObjectID()));
        file->setObjectID(1 + QTest::currentDataTag()[0] + encoder);
        file->setProjectDirectory(m_dir.path());
        const qint64 start = clock->elapsedInUs();
        QVERIFY(s->record(file.data(), start));
        QCOMPARE(file->getSuffix(), raw ? QString("yrdata") : QString("mkv"));
        QTest::qWait(2000);
        s->stop();
        s->waitForIdle();
        QVERIFY(s->isIdle());
        const int sent = streamOff();
        QVERIFY2(w.aborts == 0, qPrintable(w.lines.join('\n')));

        qint64 indexFrames = -1;
        const QList<Recorded> frames = kyTestReadVideoLog(file->getPathAndFileName(), &indexFrames);
        QCOMPARE(qint64(frames.size()), indexFrames);
        const int expected = int((2000000 + preTrigger) / 40000);
        QVERIFY2(qAbs(frames.size() - expected) <= 5, qPrintable(QString::number(frames.size())));
        const qint64 span = frames.last().stamp - frames.first().stamp;
        QVERIFY2(qAbs(span - (2000000 + preTrigger)) <= 200000, qPrintable(QString::number(span)));

        // Each frame is one block: the next one (or a later one after a
        // lost block), the same one only for a filler and its late block.
        int last = -1;
        int direct = 0;
        for (int k = 0; k < frames.size(); ++k) {
            const Recorded& r = frames.at(k);
            QCOMPARE(r.image.type(), CV_8UC3);
            QCOMPARE(r.image.size(), cv::Size(W, H));
            const bool repeatAllowed = k > 0 && frames.at(k - 1).filler();
            int match = -1;
            double best = 0;
            for (int d = repeatAllowed ? 0 : 1; d < (last < 0 ? 256 : 40); ++d) {
                const int n = (last < 0 ? d : last + d) & 0xFF;
                if (raw) {
                    if (cv::norm(r.image, pictures.at(n), cv::NORM_INF) == 0) {
                        match = n;
                        break;
                    }
                } else {
                    const double psnr = cv::PSNR(r.image, pictures.at(n));
                    if (psnr > best) {
                        best = psnr;
                        match = n;
                    }
                }
            }
            if (!raw)
                QVERIFY2(best > minPsnr, qPrintable(QStringLiteral("frame %1: %2 dB").arg(k).arg(best)));
            QVERIFY2(match >= 0, qPrintable(QStringLiteral("frame %1 is no block after %2").arg(k).arg(last)));
            if (r.filler()) {
                QVERIFY(k + 1 < frames.size());
                if (raw)
                    QCOMPARE(cv::norm(r.image, frames.at(k + 1).image, cv::NORM_INF), 0.0);
            } else if (k > 0 && !repeatAllowed && match == ((last + 1) & 0xFF)) {
                ++direct;
            }
            last = match;
        }
        // The camera sends at the source's rate: most frames are the block
        // after the one before (no filler, none lost; here all of them when
        // the machine is idle).
        QVERIFY2(direct * 2 >= frames.size(), qPrintable(QStringLiteral("%1 of %2").arg(direct).arg(frames.size())));
        // The newest block recorded is one the camera sent.
        QVERIFY2(sent >= 1 && sent < 256 && last <= sent, qPrintable(QStringLiteral("%1 > %2").arg(last).arg(sent)));

        if (!raw) {
            const QString path = file->getPathAndFileName();
            QCOMPARE(kyTestFfprobeText({"-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path}),
                     QString("h264"));
            QCOMPARE(kyTestFfprobeText({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                              "-of", "csv=p=0", path}),
                     QString::number(indexFrames));
        }
    }

    void failuresEndTheCapture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<QString>("entry"); // the device entry of the "mac" rows
        QTest::newRow("unknown MAC") << "mac" << "ERROR: faileed to enumerate GigE Vision device: 0a:0b:0c:0d:0e:99"
                                     << true << "GigE[0a:0b:0c:0d:0e:99] Vendor Model - SN99";
        QTest::newRow("entry without closing bracket")
            << "mac" << "ERROR: faileed to enumerate GigE Vision device: GigE[0a:0b:0c - SN99" << true
            << "GigE[0a:0b:0c - SN99";
        QTest::newRow("camera refuses control") << "refuse" << "Failed to start capture for video device 0" << true
                                                << QString();
        QTest::newRow("camera held by another source")
            << "busy" << "Video device 0 is busy, project is probably missconfigured" << true << QString();
        QTest::newRow("camera stops sending") << "stall" << "To many consecutive XRUN's aborting capture" << true
                                              << QString();
    }

    void failuresEndTheCapture()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, aborted);
        QFETCH(QString, entry);

        QVERIFY(stream(Mono8));
        KyReference<KyTimerBase> clock(new KyTimer);
        KyReference<KyVideoSource> first = gigeSource(0, 771);
        Watch firstWatch;
        watch(first.data(), &firstWatch);
        if (kind == "busy") {
            QVERIFY(first->prepare(clock.data()));
            QTRY_COMPARE_WITH_TIMEOUT(firstWatch.ready, 1, 15000);
        }
        KyReference<KyVideoSource> s = gigeSource(0, 772);
        Watch w;
        watch(s.data(), &w);

        if (kind == "mac") {
            // The entry of a camera that no longer answers (or a broken
            // one): the list does not offer it, so its thread is started by
            // hand. It aborts: a source neither ready nor aborted would hold
            // the project in Preparing.
            KyReference<KyVideoSource> gone(new KyVideoSource(0, entry));
            watch(gone.data(), &w);
            auto* thread = new KyVideoCaptureThread(clock, gone.data());
            thread->start();
            QVERIFY(thread->wait(10000));
            thread->finishAndDelete();
        } else if (kind == "stall") {
            QVERIFY(s->prepare(clock.data()));
            QTRY_COMPARE_WITH_TIMEOUT(w.ready, 1, 15000);
            QVERIFY(streamOff() > 0);
            // Each grab now waits its second in vain; heartbeats still pass.
            QTest::qWait(2500);
            QCOMPARE(w.aborts, 0);
            // A minute passes without a frame.
            clock->setTimeOffsetInUs(clock->elapsedInUs() + 61000000);
            QTRY_VERIFY_WITH_TIMEOUT(s->getCaptureThread()->isFinished(), 15000);
        } else {
            if (kind == "refuse")
                QVERIFY(m_camera.control(QStringLiteral("mode status8002")));
            QVERIFY(s->prepare(clock.data()));
            QTRY_VERIFY_WITH_TIMEOUT(s->getCaptureThread()->isFinished(), 15000);
            QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.lines.filter(message).size() == 1, 5000);
        QTest::qWait(100);
        QCOMPARE(w.aborts, aborted ? 1 : 0);
        QCOMPARE(w.ready, kind == "stall" ? 1 : 0);
        if (kind == "busy") {
            // The first source keeps the camera and its frames.
            const qint64 count = first->getCaptureThread()->getFrameCount();
            QTRY_VERIFY_WITH_TIMEOUT(first->getCaptureThread()->getFrameCount() >= count + 10, 5000);
            QCOMPARE(firstWatch.aborts, 0);
        }
        s->stop();
        s->waitForIdle();
        first->stop();
        first->waitForIdle();

        // The camera is free again: a new source captures from it.
        QVERIFY(stream(Mono8));
        KyReference<KyVideoSource> next = gigeSource(0, 773);
        Watch nextWatch;
        watch(next.data(), &nextWatch);
        QVERIFY(next->prepare(clock.data()));
        QTRY_COMPARE_WITH_TIMEOUT(nextWatch.ready, 1, 15000);
        next->stop();
        next->waitForIdle();
        QVERIFY2(nextWatch.aborts == 0, qPrintable(nextWatch.lines.join('\n')));
    }

    // A local camera at capture index 1 and the GigE camera second in the
    // list (device number 1): neither holds the other's claim.
    void gigeBesideLocalCameraOfTheSameNumber()
    {
        QVERIFY(m_localCameras.plug(1, "Test Cam", "usb-test-77", {{W, H}}, 25));
        const auto unplug = qScopeGuard([this] { m_localCameras.unplug(1); });
        const int device = gigeDeviceNumber();
        QCOMPARE(device, 1);
        QVERIFY(stream(Mono8));
        KyReference<KyTimerBase> clock(new KyTimer);
        KyReference<KyVideoSource> local(new KyVideoSource(0, KyTestFFmpegCamera::entry("Test Cam", "usb-test-77")));
        local->setFrameRate(25);
        Watch localWatch;
        watch(local.data(), &localWatch);
        QVERIFY(local->prepare(clock.data()));
        QTRY_COMPARE_WITH_TIMEOUT(localWatch.ready, 1, 15000);
        QVERIFY(KyVideoCaptureThread::isVideoDeviceBusy(1));

        KyReference<KyVideoSource> gige = gigeSource(device, 774);
        Watch w;
        watch(gige.data(), &w);
        QVERIFY(gige->prepare(clock.data()));
        QTRY_VERIFY_WITH_TIMEOUT(w.ready == 1 || w.aborts > 0, 15000);
        QVERIFY2(w.aborts == 0 && w.ready == 1, qPrintable(w.lines.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(gige->getCaptureThread()->getFrameCount() >= 10, 5000);
        QCOMPARE(localWatch.aborts, 0);
        gige->stop();
        gige->waitForIdle();
        // The GigE camera's end leaves the local camera's claim alone.
        QVERIFY(KyVideoCaptureThread::isVideoDeviceBusy(1));
        QVERIFY(local->getCaptureThread()->isRunning());
        local->stop();
        local->waitForIdle();
        QVERIFY(!KyVideoCaptureThread::isVideoDeviceBusy(1));
    }
};

QTEST_MAIN(TestKyVideoGigECapture)
#include "tst_kyvideogigecapture.moc"
