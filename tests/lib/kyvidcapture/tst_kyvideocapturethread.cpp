// The capture thread against the tests' ffmpeg cameras: recorded frames,
// the pre-trigger window included, are ffmpeg's own frames in order (raw
// byte for byte, H.264 nearest by PSNR) with fillers repeating the late
// frame; ffprobe reads each encoded log; busy device, bad URL, a camera
// that never delivers and an unplugged camera end the capture with their
// message; an RTSP camera behind Basic authentication streams over the
// transport the force-TCP switch asks for, refuses a wrong password and,
// sending H.264, is recorded frame for frame.
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kytestffmpegcamera.h"
#include "kytestvideolog.h"
#include "kytimer.h"
#include "kyvideocapturethread.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QtEndian>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>

namespace {

constexpr int W = 160;
constexpr int H = 120;
constexpr int FrameBytes = W * H * 3;
constexpr int CameraIndex = 40;

using Recorded = KyTestRecordedFrame;


// The index records of a video log ("<base>.kyx": a header, then 38 bytes
// per frame, big-endian): time after the log's record start, device time
// stamp (after the capture start), flags. count: the frames the log holds,
// the last records of the file.
struct IndexRecord
{
    qint64 time = 0;
    qint64 stamp = 0;
    uint flags = 0;
};

QList<IndexRecord> readIndex(const QString& logDataFile, int count)
{
    const QFileInfo info(logDataFile);
    QFile f(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".kyx"));
    QList<IndexRecord> records;
    if (!f.open(QIODevice::ReadOnly) || f.size() < qint64(count) * 38)
        return records;
    const QByteArray tail = f.readAll().right(count * 38);
    const auto* p = reinterpret_cast<const uchar*>(tail.constData());
    for (int k = 0; k < count; ++k, p += 38)
        records << IndexRecord{qFromBigEndian<qint64>(p), qFromBigEndian<qint64>(p + 8), qFromBigEndian<quint32>(p + 16)};
    return records;
}

// Every Qt message while a test runs, debug ones included; warnings and
// worse still reach the test log.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;
// The project's debug categories on, whatever QT_LOGGING_RULES says.
void enableDebug(QLoggingCategory* category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrncmp(category->categoryName(), "pelkora.", 8) == 0)
        category->setEnabled(QtDebugMsg, true);
}
void collectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_messages << text;
    if (type != QtDebugMsg && type != QtInfoMsg && g_previousHandler)
        g_previousHandler(type, context, text);
}

// True when a TCP socket listens on the port (Linux: /proc/net/tcp, state
// 0A). Looked up rather than connected to: ffmpeg's HTTP server with
// -listen 1 serves its first client only.
bool isListening(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1).endsWith(local) && fields.at(3) == "0A")
            return true;
    }
    return false;
}

} // namespace

class TestKyVideoCaptureThread : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_reference; // testsrc2 frames 0.., bgr24

    // Messages and aborts of a source, collected on this thread.
    using Watch = KyTestVideoSourceWatch;
    void watch(KyVideoSource* s, Watch* w) { w->watch(s, this); }

    static int referenceFrames(const QByteArray& reference) { return reference.size() / FrameBytes; }
    static cv::Mat referenceImage(const QByteArray& reference, int n)
    {
        return cv::Mat(H, W, CV_8UC3, const_cast<char*>(reference.constData()) + qint64(n) * FrameBytes);
    }

private slots:
    void initTestCase()
    {
        if (!KyTestFFmpegCamera::ffmpegAvailable())
            QSKIP("ffmpeg is not installed");
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.74.1"))}, QHostAddress(QStringLiteral("127.0.74.2")))));
        QVERIFY(m_dir.isValid());
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H),
                  "-frames:v", "400", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
        QVERIFY(ff.waitForFinished(60000));
        m_reference = ff.readAllStandardOutput();
        QCOMPARE(m_reference.size(), 400 * FrameBytes);
    }

    // The frame numbers in `reference` (bgr24 frames, m_reference unless
    // given) of recorded frames: raw frames byte for byte, encoded ones
    // nearest by PSNR (at least minPsnr). Each is one of the reference's, in
    // increasing order; a filler shows the late frame after it.
    void matchFrames(const QList<Recorded>& frames, bool raw, double minPsnr, QList<int>* numbers,
                     const QByteArray* sourceFrames = nullptr)
    {
        const QByteArray& reference = sourceFrames ? *sourceFrames : m_reference;
        int last = -1;
        for (int k = 0; k < frames.size(); ++k) {
            const Recorded& r = frames.at(k);
            int match = -1;
            const int from = qMax(0, last);
            const int to = last < 0 ? referenceFrames(reference) : qMin(referenceFrames(reference), last + 60);
            if (raw) {
                for (int n = from; n < to && match < 0; ++n)
                    if (r.bytes == reference.mid(qint64(n) * FrameBytes, FrameBytes))
                        match = n;
            } else {
                double best = 0;
                for (int n = from; n < to; ++n) {
                    const double psnr = cv::PSNR(r.image, referenceImage(reference, n));
                    if (psnr > best) {
                        best = psnr;
                        match = n;
                    }
                }
                QVERIFY2(best > minPsnr, qPrintable(QStringLiteral("frame %1: %2 dB").arg(k).arg(best)));
            }
            QVERIFY2(match >= 0, qPrintable(QStringLiteral("frame %1 is none of ffmpeg's").arg(k)));
            const bool filler =
                (r.flags & KyVideoCaptureThread::FillerFrameFlags) == KyVideoCaptureThread::FillerFrameFlags;
            if (filler) {
                QVERIFY(k + 1 < frames.size());
                if (raw)
                    QCOMPARE(r.bytes, frames.at(k + 1).bytes);
            } else if (k > 0 && !(frames.at(k - 1).flags & 0x200)) {
                QVERIFY2(match > last, qPrintable(QStringLiteral("frame %1 repeats %2").arg(k).arg(match)));
            }
            last = match;
            *numbers << match;
        }
    }

    void checkProbe(const QString& file, int frames)
    {
        QCOMPARE(kyTestFfprobeText({"-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file}),
                 QString("h264"));
        QCOMPARE(kyTestFfprobeText({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                          "csv=p=0", file}),
                 QString::number(frames));
        // GOP 25: a key frame each second.
        const QStringList keys = kyTestFfprobeText({"-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries",
                                          "frame=pts", "-of", "csv=p=0", file})
                                     .split('\n', Qt::SkipEmptyParts);
        QVERIFY2(keys.size() >= frames / 25, qPrintable(keys.join(',')));
    }

    KyReference<KyLogDataFile> logFile(KyDataSource* source, quint64 id)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, source->getObjectID()));
        file->setObjectID(id);
        file->setProjectDirectory(m_dir.path());
        return file;
    }

    void recordedFramesAreTheCamerasInOrder_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<int>("encoder");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<qint64>("preTrigger");
        QTest::addColumn<double>("minPsnr");
        QTest::newRow("raw, 2 s pre-trigger") << false << 3 << "yrdata" << qint64(2000000) << 0.0;
        QTest::newRow("raw, no pre-trigger") << false << 3 << "yrdata" << qint64(0) << 0.0;
        QTest::newRow("h264, 2 s pre-trigger") << false << 1 << "mkv" << qint64(2000000) << 30.0;
        QTest::newRow("network camera, h264") << true << 1 << "mkv" << qint64(1000000) << 28.0;
    }

    void recordedFramesAreTheCamerasInOrder()
    {
        QFETCH(bool, network);
        QFETCH(int, encoder);
        QFETCH(QString, suffix);
        QFETCH(qint64, preTrigger);
        QFETCH(double, minPsnr);

        KyTestFFmpegCamera cameras;
        QVERIFY(cameras.plug(CameraIndex, "Test Cam", "usb-test-40", {{W, H}}, 25));
        QProcess server;
        const auto stopServer = [&server] {
            server.kill();
            server.waitForFinished();
        };
        const auto stopServerOnFailure = qScopeGuard(stopServer);
        KyReference<KyVideoSource> s;
        if (network) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            const QString url = QStringLiteral("http://127.0.0.1:%1/cam").arg(port);
            probe.close();
            server.start(QStringLiteral("ffmpeg"),
                         {"-v", "error", "-re", "-f", "lavfi", "-i",
                          QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H), "-c:v", "libx264", "-qp", "0",
                          "-g", "5", "-f", "mpegts", "-listen", "1", url});
            QVERIFY(server.waitForStarted());
            // The source aborts on a refused connection: wait until ffmpeg,
            // slow to start on a loaded machine, listens.
            QTRY_VERIFY_WITH_TIMEOUT(isListening(port), 30000);
            s = new KyVideoSource(-2, url);
        } else {
            s = new KyVideoSource(0, KyTestFFmpegCamera::entry("Test Cam", "usb-test-40"));
        }
        s->setObjectID(740);
        Watch w;
        watch(s.data(), &w);
        s->setFrameRate(25);
        s->setVideoEncoder(encoder);
        s->setH264GOPSize(25);
        s->setPreTriggerTimeInUs(preTrigger);
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(s->prepare(clock.data()));
        QTRY_COMPARE_WITH_TIMEOUT(w.ready, 1, 15000);
        QVERIFY(!s->isIdle());
        // Let the ring fill, then record 2 s from now.
        QTest::qWait(2600);
        KyReference<KyLogDataFile> file = logFile(s.data(), 1 + QTest::currentDataTag()[0]);
        const qint64 start = clock->elapsedInUs();
        QVERIFY(s->record(file.data(), start));
        QCOMPARE(file->getSuffix(), suffix);
        QCOMPARE(s->getCaptureThread()->getRecordStartTimeInUs(), start - preTrigger);
        QCOMPARE(s->getPresentationTimeOffsetInUs(), start - preTrigger);
        QTest::qWait(2000);
        s->stop();
        s->waitForIdle();
        QVERIFY(s->isIdle());
        stopServer();
        QVERIFY2(w.aborts == 0, qPrintable(w.lines.join('\n')));

        const QList<Recorded> frames = kyTestReadVideoLog(file->getPathAndFileName());
        // 2 s recorded, plus the window before the start.
        const int expected = int((2000000 + preTrigger) / 40000);
        QVERIFY2(qAbs(frames.size() - expected) <= 5, qPrintable(QString::number(frames.size())));
        // The span of the device time stamps: the window reaches back by the
        // pre-trigger time.
        const qint64 span = frames.last().stamp - frames.first().stamp;
        QVERIFY2(qAbs(span - (2000000 + preTrigger)) <= 200000, qPrintable(QString::number(span)));

        QList<int> numbers;
        matchFrames(frames, encoder == 3, minPsnr, &numbers);
        if (QTest::currentTestFailed())
            return;
        if (encoder != 3)
            checkProbe(file->getPathAndFileName(), frames.size());
    }

    // A break hands over between two logs: the second one's pre-trigger
    // window reaches back only to the break, so no frame is in both, and the
    // second one goes on in the frame grid's next slot, so none is lost.
    // A camera stalled across the break has no frame for the slots between
    // its last one and the break (they stay in neither log: their fillers
    // would carry the image of a frame after the break); the second log
    // starts with the fillers of the late frame.
    void breakStartsTheNextLogAtTheBreak_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<quint64>("firstId");
        QTest::newRow("steady camera") << false << quint64(11);
        QTest::newRow("camera stalled across the break") << true << quint64(13);
    }

    void breakStartsTheNextLogAtTheBreak()
    {
        QFETCH(bool, stalled);
        QFETCH(quint64, firstId);
        KyTestFFmpegCamera cameras;
        QVERIFY(cameras.plug(CameraIndex, "Test Cam", "usb-test-40", {{W, H}}, 25));
        KyReference<KyVideoSource> s(new KyVideoSource(0, KyTestFFmpegCamera::entry("Test Cam", "usb-test-40")));
        s->setObjectID(741);
        Watch w;
        watch(s.data(), &w);
        s->setFrameRate(25);
        s->setVideoEncoder(3);
        s->setPreTriggerTimeInUs(2000000);
        // The grid slot of each camera frame, by its time stamp: a frame
        // goes to the listeners with its frame number, the count of frames
        // stored before it (fillers included).
        KyReference<KyQueue> listener(s->acquireDataQeue());
        QHash<qint64, qint64> slotOf;
        const auto listen = [&](int ms) {
            QElapsedTimer t;
            t.start();
            do {
                QCoreApplication::processEvents();
                for (KyReference<KyData> d = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(10))); d;
                     d = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(0)))) {
                    const auto* f = static_cast<const KyIplImageData*>(d.data());
                    slotOf.insert(f->getTimeStampInUs(), f->getFrameNumber());
                }
            } while (t.elapsed() < ms);
        };
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(s->prepare(clock.data()));
        QTRY_COMPARE_WITH_TIMEOUT(w.ready, 1, 15000);
        KyReference<KyLogDataFile> first = logFile(s.data(), firstId);
        KyReference<KyLogDataFile> second = logFile(s.data(), firstId + 1);
        QVERIFY(s->record(first.data(), clock->elapsedInUs()));
        const qint64 firstStart = s->getCaptureThread()->getRecordStartTimeInUs();
        listen(stalled ? 850 : 1000);
        cameras.setStalled(CameraIndex, stalled);
        listen(stalled ? 150 : 0);
        const qint64 breakTime = clock->elapsedInUs();
        QVERIFY(s->breakRecord(second.data(), breakTime));
        QCOMPARE(s->getCaptureThread()->getRecordStartTimeInUs(), breakTime);
        listen(stalled ? 150 : 0);
        cameras.setStalled(CameraIndex, false);
        listen(stalled ? 850 : 1000);
        s->stop();
        s->waitForIdle();
        listen(0);

        QList<int> a, b;
        matchFrames(kyTestReadVideoLog(first->getPathAndFileName()), true, 0, &a);
        matchFrames(kyTestReadVideoLog(second->getPathAndFileName()), true, 0, &b);
        QVERIFY(a.size() > 15 && b.size() > 15);
        // No camera frame in both. (How many camera frames lie between the
        // two is the camera's affair: the test camera keeps only its newest
        // frame, so a grab that a loaded machine delays skips some.)
        QVERIFY2(b.first() > a.last(), qPrintable(QStringLiteral("%1 after %2").arg(b.first()).arg(a.last())));

        // Slot n of the frame grid starts at capture start + n periods; a
        // filler is stamped at its slot's start, a camera frame when it came
        // (its device stamp: that time after the capture start).
        const QList<IndexRecord> ia = readIndex(first->getPathAndFileName(), a.size());
        const QList<IndexRecord> ib = readIndex(second->getPathAndFileName(), b.size());
        QCOMPARE(ia.size(), a.size());
        QCOMPARE(ib.size(), b.size());
        const qint64 period = 40000;
        const IndexRecord& lastA = ia.last();
        QVERIFY((lastA.flags & 0x300) != 0x300); // fillers come before their late frame
        const qint64 captureStart = lastA.time + firstStart - lastA.stamp;
        const auto slot = [&](const IndexRecord& r, qint64 recordStart) {
            const qint64 time = r.time + recordStart;
            if ((r.flags & 0x300) == 0x300)
                return (time - captureStart) / period;
            return slotOf.value(time, -1);
        };
        const qint64 lastSlotA = slot(lastA, firstStart);
        const qint64 firstSlotB = slot(ib.first(), breakTime);
        const qint64 breakSlot = (breakTime - captureStart) / period;
        const QString where = QStringLiteral("slot %1 (flags %2) after slot %3, break in slot %4")
                                  .arg(firstSlotB)
                                  .arg(ib.first().flags, 0, 16)
                                  .arg(lastSlotA)
                                  .arg(breakSlot);
        QVERIFY2(lastSlotA >= 0 && firstSlotB >= 0, qPrintable(where + QStringLiteral(": not seen by the listener")));
        // The next slot; later only when the camera delivered nothing for
        // the slots between until after the break: the second log then
        // starts with fillers or the late frame, at the break's slot or the
        // one after.
        const bool noFrameAtTheBreak = (ib.first().flags & 0x100) && firstSlotB <= breakSlot + 1;
        QVERIFY2(firstSlotB == lastSlotA + 1 || (firstSlotB > lastSlotA && noFrameAtTheBreak), qPrintable(where));
        if (stalled)
            QVERIFY2(noFrameAtTheBreak, qPrintable(where));
    }

    // A filler: the camera stalls for 300 ms; the frame after it is late
    // (0x100), the fillers before it carry its image (0x300).
    void stallGivesFillersOfTheLateFrame()
    {
        KyTestFFmpegCamera cameras;
        QVERIFY(cameras.plug(CameraIndex, "Test Cam", "usb-test-40", {{W, H}}, 25));
        KyReference<KyVideoSource> s(new KyVideoSource(0, KyTestFFmpegCamera::entry("Test Cam", "usb-test-40")));
        Watch w;
        watch(s.data(), &w);
        s->setFrameRate(25);
        s->setVideoEncoder(3);
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(s->prepare(clock.data()));
        QTRY_COMPARE_WITH_TIMEOUT(w.ready, 1, 15000);
        const QString file = m_dir.filePath(QStringLiteral("stall.yrdata"));
        s->getCaptureThread()->record(file, clock->elapsedInUs());
        QTest::qWait(500);
        cameras.setStalled(CameraIndex, true);
        QTest::qWait(300);
        cameras.setStalled(CameraIndex, false);
        QTest::qWait(500);
        const qint64 overruns = s->getCaptureThread()->getOverrunCount();
        s->stop();
        s->waitForIdle();
        QVERIFY(overruns >= 1);

        const QList<Recorded> frames = kyTestReadVideoLog(file);
        int fillers = 0;
        for (int k = 0; k < frames.size(); ++k) {
            if ((frames.at(k).flags & 0x300) != 0x300)
                continue;
            ++fillers;
            int late = k + 1;
            while (late < frames.size() && (frames.at(late).flags & 0x300) == 0x300)
                ++late;
            QVERIFY(late < frames.size());
            QCOMPARE(int(frames.at(late).flags & 0x300), 0x100);
            QCOMPARE(frames.at(k).bytes, frames.at(late).bytes);
        }
        // 300 ms at 40 ms per frame: several periods without a frame.
        QVERIFY2(fillers >= 4, qPrintable(QString::number(fillers)));
    }

    // An RTSP camera with Basic authentication (tests/lib/kyvidcapture/
    // rtsp_peer.py, GStreamer) prints the Transport header of each SETUP.
    // The bridge's open options ask for UDP in every row, so force TCP alone
    // brings the interleaved transport; a wrong password ends the capture
    // before any SETUP. No password shows in any message. The H.264 camera
    // sends an MP4 file made here (20 s, GOP 10, B-frames) as it is; its
    // recording holds the file's frames in order, pre-trigger window
    // included, and ffprobe reads as many frames as the index holds.
    void rtspCameraWithBasicAuth_data()
    {
        QTest::addColumn<bool>("forceTCP");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("h264");
        QTest::newRow("force TCP: interleaved") << true << "pw-0d7e" << "RTP/AVP/TCP;unicast;interleaved=" << false;
        QTest::newRow("force TCP off: UDP") << false << "pw-0d7e" << "RTP/AVP/UDP;unicast;client_port=" << false;
        QTest::newRow("wrong password") << true << "pw-wr0ng" << QString() << false;
        QTest::newRow("H.264 file, force TCP: recorded")
            << true << "pw-0d7e" << "RTP/AVP/TCP;unicast;interleaved=" << true;
    }

    void rtspCameraWithBasicAuth()
    {
        QFETCH(bool, forceTCP);
        QFETCH(QString, password);
        QFETCH(QString, transport);
        QFETCH(bool, h264);

        const QString peer = QStringLiteral(KY_RTSP_PEER);
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {"-c", "import gi; gi.require_version('GstRtspServer', '1.0'); "
                                     "from gi.repository import GstRtspServer"}) != 0)
            QSKIP("python3-gi or the GStreamer RTSP server is not installed");

        QStringList peerArgs{peer, "viewer", "pw-0d7e"};
        QByteArray sourceFrames; // the H.264 file's frames as ffmpeg decodes them, bgr24
        if (h264) {
            const QString media = m_dir.filePath(QStringLiteral("rtsp-camera.mp4"));
            QProcess ff;
            ff.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            ff.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H), "-frames:v", "500", "-c:v",
                      "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-g", "10", "-crf", "18", media});
            QVERIFY(ff.waitForFinished(60000) && ff.exitCode() == 0);
            ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", media, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
            QVERIFY(ff.waitForFinished(60000));
            sourceFrames = ff.readAllStandardOutput();
            QCOMPARE(sourceFrames.size(), 500 * FrameBytes);
            peerArgs << media;
        }

        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("/usr/bin/python3"), peerArgs);
        QVERIFY(server.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains('\n'), 15000);
        QVERIFY2(out.startsWith("PORT "), out.constData());
        const QString port = QString::fromLatin1(out.mid(5, out.indexOf('\n') - 5));

        qputenv("MEDIABRIDGE_CAPTURE_OPTIONS", "rtsp_transport;udp");
        g_messages.clear();
        g_previousFilter = QLoggingCategory::installFilter(enableDebug);
        g_previousHandler = qInstallMessageHandler(collectMessage);
        const auto restore = [] {
            qInstallMessageHandler(g_previousHandler);
            QLoggingCategory::installFilter(g_previousFilter);
            qunsetenv("MEDIABRIDGE_CAPTURE_OPTIONS");
        };
        auto restoreOnFailure = qScopeGuard(restore);

        const QString url = QStringLiteral("rtsp://viewer:%1@127.0.0.1:%2/test").arg(password, port);
        KyReference<KyVideoSource> s(new KyVideoSource(-2, url));
        s->setObjectID(742);
        QCOMPARE(s->getCaptureNetworkURL(), url);
        s->setForceTCPOption(forceTCP);
        s->setFrameRate(25);
        const qint64 preTrigger = 1000000;
        if (h264) {
            s->setVideoEncoder(1);
            s->setH264GOPSize(25);
            s->setPreTriggerTimeInUs(preTrigger);
        }
        Watch w;
        watch(s.data(), &w);
        KyReference<KyTimerBase> clock(new KyTimer);
        KyReference<KyLogDataFile> file;
        QVERIFY(s->prepare(clock.data()));
        if (transport.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(w.aborts >= 1, 25000);
            const QString message = QStringLiteral("Failed to start network camera @ rtsp://127.0.0.1:%1/test").arg(port);
            QVERIFY2(w.lines.filter(message).size() == 1, qPrintable(w.lines.join('\n')));
            QCOMPARE(w.ready, 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(w.ready, 1, 15000);
            QTRY_VERIFY_WITH_TIMEOUT(s->getCaptureThread()->getFrameCount() >= 25, 10000);
            if (h264) {
                // 2 s from now, the second before it from the ring.
                file = logFile(s.data(), 743);
                QVERIFY(s->record(file.data(), clock->elapsedInUs()));
                QCOMPARE(file->getSuffix(), QString("mkv"));
                QTest::qWait(2000);
            }
            QVERIFY2(w.aborts == 0, qPrintable(w.lines.join('\n')));
        }
        s->stop();
        s->waitForIdle();
        QVERIFY(s->isIdle());
        out += server.readAllStandardOutput();
        server.kill();
        server.waitForFinished();
        restoreOnFailure.dismiss();
        restore();

        QStringList setups;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("Transport: "))
                setups << QString::fromLatin1(line.mid(11));
        if (transport.isEmpty()) {
            QVERIFY2(setups.isEmpty(), qPrintable(setups.join('\n')));
        } else {
            QVERIFY(!setups.isEmpty());
            for (const QString& setup : setups)
                QVERIFY2(setup.startsWith(transport), qPrintable(setup));
        }
        QVERIFY2(!g_messages.isEmpty(), "no message collected");
        const QStringList all = w.lines + g_messages;
        QVERIFY2(all.filter(password).isEmpty(), qPrintable(all.filter(password).join('\n')));

        if (!h264)
            return;
        QVERIFY2(w.aborts == 0, qPrintable(w.lines.join('\n')));
        const QList<Recorded> frames = kyTestReadVideoLog(file->getPathAndFileName());
        const int expected = int((2000000 + preTrigger) / 40000);
        QVERIFY2(qAbs(frames.size() - expected) <= 5, qPrintable(QString::number(frames.size())));
        {
            KyTestVideoReadHost host;
            KyReference<KyVideoYCaptureLog> log(
                new KyVideoYCaptureLog(&host, file->getPathAndFileName(), QIODevice::ReadOnly));
            QCOMPARE(log->getFrameCount(), qint64(frames.size()));
        }
        QList<int> numbers;
        matchFrames(frames, false, 30.0, &numbers, &sourceFrames);
        if (QTest::currentTestFailed())
            return;
        // Frame for frame: over the recorded time the camera sent about as
        // many frames as the log holds, and nearly all of them are in it (a
        // filler stands for a lost one; 10 allow for a loaded machine).
        const int distinct = int(QSet<int>(numbers.cbegin(), numbers.cend()).size());
        QVERIFY2(numbers.last() - numbers.first() <= frames.size() + 10 && distinct >= frames.size() - 10,
                 qPrintable(QStringLiteral("%1 frames, %2 of the camera's %3..%4")
                                .arg(frames.size())
                                .arg(distinct)
                                .arg(numbers.first())
                                .arg(numbers.last())));
        checkProbe(file->getPathAndFileName(), frames.size());
    }

    void failuresEndTheCapture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("busy device") << "busy" << "Video device 0 is busy, project is probably missconfigured";
        QTest::newRow("bad URL") << "url" << "Failed to start network camera @ http://127.0.0.1:9/none";
        QTest::newRow("bad URL with user info") << "userinfo" << "Failed to start network camera @ http://127.0.0.1:9/none";
        QTest::newRow("no frames") << "stall" << "ERROR: no frames from video device";
        QTest::newRow("unplugged") << "unplug" << "To many consecutive XRUN's aborting capture";
    }

    void failuresEndTheCapture()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);

        KyTestFFmpegCamera cameras;
        QVERIFY(cameras.plug(CameraIndex, "Test Cam", "usb-test-40", {{W, H}}, 25));
        const QString entry = KyTestFFmpegCamera::entry("Test Cam", "usb-test-40");
        KyReference<KyTimer> clock(new KyTimer);
        KyReference<KyVideoSource> first(new KyVideoSource(0, entry));
        Watch firstWatch;
        watch(first.data(), &firstWatch);

        KyReference<KyVideoSource> s;
        if (kind == "busy") {
            QVERIFY(first->prepare(clock.data()));
            QTRY_COMPARE_WITH_TIMEOUT(firstWatch.ready, 1, 15000);
            s = new KyVideoSource(0, entry);
        } else if (kind == "url") {
            s = new KyVideoSource(-2, QStringLiteral("http://127.0.0.1:9/none"));
        } else if (kind == "userinfo") {
            s = new KyVideoSource(-2, QStringLiteral("http://viewer:s3cret@127.0.0.1:9/none"));
        } else {
            s = first;
            if (kind == "stall")
                cameras.setStalled(CameraIndex, true);
        }
        Watch w;
        if (s != first)
            watch(s.data(), &w);
        Watch& seen = s == first ? firstWatch : w;

        QVERIFY(s->prepare(clock.data()));
        if (kind == "unplug") {
            QTRY_COMPARE_WITH_TIMEOUT(seen.ready, 1, 15000);
            cameras.unplug(CameraIndex);
            QTest::qWait(300);
            QVERIFY(seen.aborts == 0);
            // A minute passes without a frame.
            clock->setTimeOffsetInUs(clock->elapsedInUs() + 61000000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen.aborts >= 1, 25000);
        QVERIFY2(seen.lines.filter(message).size() == 1, qPrintable(seen.lines.join('\n')));
        QVERIFY(seen.lines.filter("s3cret").isEmpty() && seen.lines.filter("viewer").isEmpty());
        QCOMPARE(seen.ready, kind == "unplug" ? 1 : 0);
        if (kind == "busy") {
            // The first source keeps its camera.
            QCOMPARE(firstWatch.aborts, 0);
            QVERIFY(first->getCaptureThread()->isRunning());
            QVERIFY(KyVideoCaptureThread::isVideoDeviceBusy(CameraIndex));
        }
        s->stop();
        s->waitForIdle();
        first->stop();
        first->waitForIdle();
        QVERIFY(!KyVideoCaptureThread::isVideoDeviceBusy(CameraIndex));
    }
};

QTEST_MAIN(TestKyVideoCaptureThread)
#include "tst_kyvideocapturethread.moc"
