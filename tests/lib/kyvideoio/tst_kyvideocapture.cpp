// Video files read through kyvideoio and the video bridge, checked against
// ffprobe and ffmpeg's own decoding of the same files.
#include "kytestmedia.h"
#include "kyvideoio.h"

#include <QtCore/QTemporaryDir>

using namespace kyvio;

namespace {

QByteArray frameBytes(const cv::Mat& m)
{
    QByteArray bytes;
    for (int y = 0; y < m.rows; ++y)
        bytes.append(reinterpret_cast<const char*>(m.ptr(y)), m.cols * 3);
    return bytes;
}

} // namespace

class TestKyVideoCapture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("KY_VIDEOIO_CHILD"))
            return;
        QVERIFY(m_dir.isValid());
        const QStringList video {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4"};
        const QStringList audio {"-f", "lavfi", "-i", "sine=frequency=440:duration=4"};
        // H.264 with B-frames (first pts 0, dts below 0) and AAC audio.
        QVERIFY(kyFfmpeg(video + audio + QStringList {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "3",
                                                     "-c:a", "aac", "-shortest", path("h264.mp4")}));
        QVERIFY(kyFfmpeg(video + QStringList {"-c:v", "mpeg4", "-g", "25", "-q:v", "3", path("mpeg4.avi")}));
        QVERIFY(kyFfmpeg(video + QStringList {"-c:v", "libvpx", "-g", "25", "-b:v", "1M", path("vp8.webm")}));
        QVERIFY(kyFfmpeg(video + QStringList {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "3", path("mjpeg.avi")}));
        // A QuickTime file with a timecode data stream beside the video.
        QVERIFY(kyFfmpeg(video + QStringList {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-timecode",
                                              "01:00:00:00", path("timecode.mov")}));
        QVERIFY(kyFfmpeg(audio + QStringList {"-c:a", "aac", path("audio.m4a")}));
        // MPEG-TS: seeking by time lands after the first key frame.
        QVERIFY(kyFfmpeg(video + QStringList {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "2", "-f",
                                              "mpegts", path("h264.ts")}));
        cvInitCapture();
    }

    void files_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP4 H.264 B-frames, audio") << "h264.mp4";
        QTest::newRow("AVI MPEG-4") << "mpeg4.avi";
        QTest::newRow("WebM VP8") << "vp8.webm";
        QTest::newRow("AVI MJPEG") << "mjpeg.avi";
        QTest::newRow("MOV with timecode stream") << "timecode.mov";
    }

    // Size, rate, fourcc, frame count and aspect ratio as ffprobe reports
    // them; the video stream is found beside audio and data streams.
    void properties_data() { files_data(); }
    void properties()
    {
        QFETCH(QString, file);
        const QJsonObject probe = kyProbeVideo(path(file));
        VideoCapture capture(path(file).toStdString(), CAP_FFMPEG);
        QVERIFY(capture.isOpened());
        QVERIFY(capture.start());
        QCOMPARE(capture.get(CAP_PROP_FRAME_WIDTH), probe.value("width").toDouble());
        QCOMPARE(capture.get(CAP_PROP_FRAME_HEIGHT), probe.value("height").toDouble());
        QCOMPARE(capture.get(CAP_PROP_FPS), kyRational(probe.value("r_frame_rate").toString()));
        bool ok = false;
        QCOMPARE(capture.get(CAP_PROP_FOURCC), double(probe.value("codec_tag").toString().toUInt(&ok, 16)));
        QVERIFY(ok);
        QCOMPARE(capture.get(CAP_PROP_FRAME_COUNT), probe.value("nb_read_frames").toString().toDouble());
        const QStringList sar = probe.value("sample_aspect_ratio").toString().split(QLatin1Char(':'));
        QCOMPARE(sar.size(), 2);
        QCOMPARE(capture.get(CAP_PROP_SAR_NUM), sar[0].toDouble());
        QCOMPARE(capture.get(CAP_PROP_SAR_DEN), sar[1].toDouble());
    }

    // After a seek by frame number or by time the next frame read is
    // frame N as ffmpeg decodes it. In the MP4 the B-frames put the packet
    // fed last two frames ahead of the picture that comes out.
    void seek_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("byTime");
        QTest::newRow("mp4 frame 1") << "h264.mp4" << 1 << false;
        QTest::newRow("mp4 frame 37") << "h264.mp4" << 37 << false;
        QTest::newRow("mp4 frame 50, a key frame") << "h264.mp4" << 50 << false;
        QTest::newRow("mp4 frame 99, the last") << "h264.mp4" << 99 << false;
        QTest::newRow("mp4 1480 ms") << "h264.mp4" << 37 << true;
        QTest::newRow("avi mpeg-4 frame 33") << "mpeg4.avi" << 33 << false;
        QTest::newRow("webm frame 62") << "vp8.webm" << 62 << false;
        QTest::newRow("webm 2480 ms") << "vp8.webm" << 62 << true;
        QTest::newRow("mjpeg frame 77") << "mjpeg.avi" << 77 << false;
        QTest::newRow("mov frame 40") << "timecode.mov" << 40 << false;
        for (int n : {0, 3, 25, 37, 99})
            QTest::addRow("ts frame %d", n) << "h264.ts" << n << false;
        QTest::newRow("ts 200 ms") << "h264.ts" << 5 << true;
    }
    void seek()
    {
        QFETCH(QString, file);
        QFETCH(int, frame);
        QFETCH(bool, byTime);
        const QByteArray expected = kyFfmpegFrame(path(file), frame);
        QCOMPARE(expected.size(), 320 * 240 * 3);
        VideoCapture capture(path(file).toStdString(), CAP_ANY);
        QVERIFY(capture.isOpened());
        // Read a little first so that the seek goes backwards as well.
        cv::Mat image;
        for (int i = 0; i < 70; ++i)
            QVERIFY(capture.read(image));
        if (byTime)
            QVERIFY(capture.set(CAP_PROP_POS_MSEC, frame * 40.0));
        else
            QVERIFY(capture.set(CAP_PROP_POS_FRAMES, frame));
        QVERIFY(capture.read(image));
        QCOMPARE(image.type(), CV_8UC3);
        QCOMPARE(image.cols, 320);
        QCOMPARE(image.rows, 240);
        const int difference = kyMaxDifference(frameBytes(image), expected);
        QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString::number(difference)));
        // The time of the frame read is the frame's own.
        QCOMPARE(capture.get(CAP_PROP_POS_MSEC), frame * 40.0);
    }

    // Reading on from the start gives every frame once; past the end the
    // decoder's last frames are drained and then reading fails.
    void readToTheEnd_data()
    {
        files_data();
        QTest::newRow("MPEG-TS H.264 B-frames") << "h264.ts";
    }
    void readToTheEnd()
    {
        QFETCH(QString, file);
        const int count = kyProbeVideo(path(file)).value("nb_read_frames").toString().toInt();
        QVERIFY(count > 0);
        VideoCapture capture(path(file).toStdString());
        cv::Mat image;
        QVERIFY(capture.read(image));
        QCOMPARE(kyMaxDifference(frameBytes(image), kyFfmpegFrame(path(file), 0)) <= 2, true);
        int frames = 1;
        while (capture.read(image))
            ++frames;
        QCOMPARE(frames, count);
        QVERIFY(image.empty());
        QVERIFY(!capture.grab());
    }

    // Seeking to 0 leaves no picture to retrieve until the next grab; a
    // share of the frames seeks to that frame.
    void seekEdges()
    {
        VideoCapture capture(path("h264.mp4").toStdString());
        cv::Mat image;
        for (int i = 0; i < 10; ++i)
            QVERIFY(capture.read(image));
        QVERIFY(capture.set(CAP_PROP_POS_FRAMES, 0));
        QCOMPARE(capture.get(CAP_PROP_POS_FRAMES), 0.0);
        QVERIFY(!capture.retrieve(image));
        QVERIFY(capture.read(image));
        QVERIFY(kyMaxDifference(frameBytes(image), kyFfmpegFrame(path("h264.mp4"), 0)) <= 2);

        // A share of the frames: the middle one comes next.
        QVERIFY(capture.set(CAP_PROP_POS_AVI_RATIO, 0.5));
        QVERIFY(capture.read(image));
        QVERIFY(kyMaxDifference(frameBytes(image), kyFfmpegFrame(path("h264.mp4"), 50)) <= 2);
    }

    // A seek to a frame that is not there reports failure; the capture
    // then delivers the frame its position names, and the ones after it.
    void seekRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("frame");
        QTest::newRow("mp4 frame 100, one past the last") << "h264.mp4" << 100;
        QTest::newRow("mp4 frame 100000") << "h264.mp4" << 100000;
        QTest::newRow("ts frame 100, one past the last") << "h264.ts" << 100;
        QTest::newRow("ts frame 250") << "h264.ts" << 250;
    }
    void seekRefused()
    {
        QFETCH(QString, file);
        QFETCH(int, frame);
        VideoCapture capture(path(file).toStdString());
        cv::Mat image;
        for (int i = 0; i < 30; ++i)
            QVERIFY(capture.read(image));
        QVERIFY(!capture.set(CAP_PROP_POS_FRAMES, frame));
        const int position = int(capture.get(CAP_PROP_POS_FRAMES));
        QVERIFY2(position >= 0 && position < 99, qPrintable(QString::number(position)));
        for (int k = position; k < position + 2; ++k) {
            QVERIFY(capture.read(image));
            const int difference = kyMaxDifference(frameBytes(image), kyFfmpegFrame(path(file), k));
            QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QStringLiteral("frame %1: %2").arg(k).arg(difference)));
        }
        // Later seeks land as ever.
        QVERIFY(capture.set(CAP_PROP_POS_FRAMES, 60));
        QVERIFY(capture.read(image));
        QVERIFY(kyMaxDifference(frameBytes(image), kyFfmpegFrame(path(file), 60)) <= 2);
    }

    // A damaged packet fails one grab while the frames after it still come:
    // grabSkippingDamage goes past it to the end, with as many frames as
    // ffmpeg decodes.
    void damagedPacket()
    {
        const QString file = path("damaged.mkv");
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "88", "-c:v", "libx264",
                          "-pix_fmt", "yuv420p", "-g", "25", "-tune", "zerolatency", file}));
        QVERIFY(kyDamagePacket(file, 33));
        const int decodable = kyProbeVideo(file).value("nb_read_frames").toString().toInt();
        QVERIFY2(decodable > 80 && decodable < 88, qPrintable(QString::number(decodable)));
        VideoCapture plain(file.toStdString());
        int grabbed = 0;
        while (plain.grab())
            ++grabbed;
        QCOMPARE(grabbed, 33);
        VideoCapture capture(file.toStdString());
        qint64 skipped = 0;
        int frames = 0;
        while (grabSkippingDamage(capture, &skipped))
            ++frames;
        QCOMPARE(frames, decodable);
        QVERIFY(skipped >= 1);
        QCOMPARE(capture.get(CAP_PROP_END_OF_STREAM), 1.0);
        QCOMPARE(damagedFramesText(skipped, "damaged.mkv"),
                 QStringLiteral("WARNING: %1 damaged frames of damaged.mkv skipped").arg(skipped));
    }

    // A video whose pictures come at a varying rate (a phone in low light)
    // or with frames dropped: its time stamps number the pictures past the
    // count the container states, and every picture is read to the end, in
    // ffmpeg's order with ffmpeg's time; the end of the stream is said only
    // there. A seek by time late in the video lands on the picture showing
    // then (and fails where no picture begins). Clips 30 frames/s, 10 s,
    // the selected frames kept at their own times.
    void variableRate_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("select"); // ffmpeg's select expression over the frames at 30 frames/s
        QTest::addColumn<double>("seekMs");
        const QString lowLight = QStringLiteral("lt(n\\,60)+not(mod(n\\,2))");
        QTest::newRow("MP4, 30 frames/s, 15 after 2 s") << "vfr.mp4" << lowLight << 8000.0;
        QTest::newRow("MP4, every 10th frame dropped") << "dropped.mp4" << "mod(n\\,10)" << 8000.0;
        QTest::newRow("Matroska, 30 frames/s, 15 after 2 s") << "vfr.mkv" << lowLight << 8000.0;
    }
    void variableRate()
    {
        QFETCH(QString, file);
        QFETCH(QString, select);
        QFETCH(double, seekMs);
        const QString name = path(file);
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=10", "-vf",
                          QStringLiteral("select='%1'").arg(select), "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt",
                          "yuv420p", name}));
        const QJsonObject probe = kyFfprobe(name, {"-select_streams", "v:0", "-count_frames", "-show_entries",
                                                   "frame=best_effort_timestamp_time:stream=nb_read_frames,start_time"});
        const QJsonObject stream = probe.value("streams").toArray().at(0).toObject();
        const int count = stream.value("nb_read_frames").toString().toInt();
        const double start = stream.value("start_time").toString().toDouble();
        QList<double> times; // ms, picture by picture
        for (const QJsonValue& frame : probe.value("frames").toArray())
            times << (frame.toObject().value("best_effort_timestamp_time").toString().toDouble() - start) * 1000.0;
        QCOMPARE(times.size(), count);
        QVERIFY2(count >= 180 && count <= 270, qPrintable(QString::number(count)));
        constexpr int PictureBytes = 160 * 120 * 3;
        QByteArray decoded;
        QVERIFY(kyFfmpeg({"-i", name, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "rawvideo",
                          "-"},
                         &decoded));
        QCOMPARE(decoded.size(), count * PictureBytes);
        const auto picture = [&](int k) { return decoded.mid(k * PictureBytes, PictureBytes); };

        VideoCapture capture(name.toStdString());
        QVERIFY(capture.isOpened());
        cv::Mat image;
        int read = 0;
        while (capture.read(image)) {
            QVERIFY2(read < count, qPrintable(QString::number(read)));
            QVERIFY2(qAbs(capture.get(CAP_PROP_POS_MSEC) - times[read]) < 0.5,
                     qPrintable(QStringLiteral("picture %1: %2 ms").arg(read).arg(capture.get(CAP_PROP_POS_MSEC))));
            const int difference = kyMaxDifference(frameBytes(image), picture(read));
            QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QStringLiteral("picture %1: %2").arg(read).arg(difference)));
            ++read;
            QVERIFY2(capture.get(CAP_PROP_END_OF_STREAM) == 0.0, qPrintable(QString::number(read)));
        }
        QCOMPARE(read, count);
        QCOMPARE(capture.get(CAP_PROP_END_OF_STREAM), 1.0);

        int showing = 0;
        while (showing + 1 < count && times[showing + 1] <= seekMs + 0.5)
            ++showing;
        QCOMPARE(capture.set(CAP_PROP_POS_MSEC, seekMs), qAbs(times[showing] - seekMs) < 0.5);
        QVERIFY(capture.read(image));
        QVERIFY2(qAbs(capture.get(CAP_PROP_POS_MSEC) - times[showing]) < 0.5,
                 qPrintable(QString::number(capture.get(CAP_PROP_POS_MSEC))));
        const int difference = kyMaxDifference(frameBytes(image), picture(showing));
        QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString::number(difference)));
    }

    // Seeks in a file with damaged packets land on the frame asked for, or
    // fail when it cannot be decoded: the capture then stands on the last
    // frame before it. Frames are numbered by their time stamps past the
    // damage (the frame position is that frame's number + 1), whether the
    // decoder refused the damaged packet or the transport stream's parser
    // dropped it. Checked against ffmpeg's decode of the same file, by time.
    void seekIntoDamage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("landsOn"); // -1: the seek fails
        QTest::addColumn<int>("standsOn");
        // ffmpeg decodes neither 40, 41 nor 43 of the Matroska file, nor 29
        // of the transport stream (checked below).
        QTest::newRow("mkv 39, before the damage") << "seekdamage.mkv" << 39 << 39 << 39;
        QTest::newRow("mkv 40, damaged") << "seekdamage.mkv" << 40 << -1 << 39;
        QTest::newRow("mkv 41, damaged") << "seekdamage.mkv" << 41 << -1 << 39;
        QTest::newRow("mkv 42, between damaged ones") << "seekdamage.mkv" << 42 << 42 << 42;
        QTest::newRow("mkv 43, damaged") << "seekdamage.mkv" << 43 << -1 << 42;
        QTest::newRow("mkv 44") << "seekdamage.mkv" << 44 << 44 << 44;
        QTest::newRow("mkv 70, well past it") << "seekdamage.mkv" << 70 << 70 << 70;
        QTest::newRow("ts 29, dropped by the parser") << "seekdamage.ts" << 29 << -1 << 28;
        QTest::newRow("ts 31") << "seekdamage.ts" << 31 << 31 << 31;
    }
    void seekIntoDamage()
    {
        QFETCH(QString, file);
        QFETCH(int, frame);
        QFETCH(int, landsOn);
        QFETCH(int, standsOn);
        const QString name = path(file);
        if (!QFile::exists(name)) {
            const bool ts = file.endsWith(QLatin1String(".ts"));
            QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-g", "25", "-bf", ts ? "2" : "3", name}));
            for (int packet : ts ? QList<int>{30} : QList<int>{40, 41, 42})
                QVERIFY(kyDamagePacket(name, packet));
        }
        // ffmpeg's pictures by frame number (time stamp / 40 ms).
        const QJsonObject probe = kyFfprobe(name, {"-select_streams", "v:0", "-show_entries",
                                                   "frame=best_effort_timestamp_time:stream=start_time"});
        const double start = probe.value("streams").toArray().at(0).toObject().value("start_time").toString().toDouble();
        QHash<int, int> output; // frame number -> index in ffmpeg's output
        const QJsonArray frames = probe.value("frames").toArray();
        for (int i = 0; i < frames.size(); ++i)
            output.insert(qRound((frames[i].toObject().value("best_effort_timestamp_time").toString().toDouble() - start)
                                 / 0.04),
                          i);
        QVERIFY(output.contains(standsOn));
        QCOMPARE(output.contains(frame), landsOn >= 0);
        static QHash<QString, QByteArray> decoded;
        if (!decoded.contains(file)) {
            QByteArray all;
            QVERIFY(kyFfmpeg({"-i", name, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f",
                              "rawvideo", "-"},
                             &all));
            QCOMPARE(all.size(), frames.size() * 320 * 240 * 3);
            decoded.insert(file, all);
        }
        const auto ffmpegPicture = [&](int n) { return decoded.value(file).mid(output.value(n) * 320 * 240 * 3, 320 * 240 * 3); };

        VideoCapture capture(name.toStdString());
        cv::Mat image;
        for (int i = 0; i < 60; ++i)
            QVERIFY(grabSkippingDamage(capture) && capture.retrieve(image));
        QCOMPARE(capture.set(CAP_PROP_POS_FRAMES, frame), landsOn >= 0);
        QCOMPARE(capture.get(CAP_PROP_POS_FRAMES), double(standsOn));
        // The frame it stands on and the ones after it, each with its own
        // number and picture.
        int expected = standsOn;
        for (int k = 0; k < 6; ++k) {
            QVERIFY(grabSkippingDamage(capture) && capture.retrieve(image));
            while (!output.contains(expected))
                ++expected;
            QCOMPARE(capture.get(CAP_PROP_POS_FRAMES), double(expected + 1));
            QCOMPARE(capture.get(CAP_PROP_POS_MSEC), expected * 40.0);
            const int difference = kyMaxDifference(frameBytes(image), ffmpegPicture(expected));
            QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QStringLiteral("frame %1: %2").arg(expected).arg(difference)));
            ++expected;
        }
    }

    void notOpened_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("audio only") << "audio.m4a";
        QTest::newRow("missing file") << "missing.mp4";
        QTest::newRow("not media") << "notmedia.mp4";
    }
    void notOpened()
    {
        QFETCH(QString, file);
        QFile junk(path("notmedia.mp4"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        VideoCapture capture(path(file).toStdString(), CAP_FFMPEG);
        QVERIFY(!capture.isOpened());
        cv::Mat image;
        QVERIFY(!capture.read(image));
        QCOMPARE(capture.get(CAP_PROP_FRAME_WIDTH), 0.0);
    }

    // MEDIABRIDGE_CAPTURE_OPTIONS ("key;value|key;value") are the open
    // options; "input_format" names the demuxer: a headerless raw file
    // opens only with them.
    void captureOptions()
    {
        QByteArray raw;
        QVERIFY(kyFfmpeg({"-i", path("mjpeg.avi"), "-frames:v", "5", "-pix_fmt", "yuyv422", "-f", "rawvideo", "-"}, &raw));
        QFile file(path("frames.yuyv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(raw);
        file.close();
        QByteArray expected;
        QVERIFY(kyFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "320x240", "-i", path("frames.yuyv"),
                          "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
                         &expected));

        QVERIFY(!VideoCapture(path("frames.yuyv").toStdString()).isOpened());
        qputenv("MEDIABRIDGE_CAPTURE_OPTIONS", "input_format;rawvideo|video_size;320x240|pixel_format;yuyv422");
        VideoCapture capture(path("frames.yuyv").toStdString());
        qunsetenv("MEDIABRIDGE_CAPTURE_OPTIONS");
        QVERIFY(capture.isOpened());
        cv::Mat image;
        QByteArray read;
        while (capture.read(image))
            read += frameBytes(image);
        QCOMPARE(read.size(), 5 * 320 * 240 * 3);
        const int difference = kyMaxDifference(read, expected);
        QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString::number(difference)));
    }

    // Without the bridge (missing file, or a library without the entry
    // points) one warning with the loader's reason; captures and writers
    // do not open, remux returns -1.
    void noBridge_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "/nonexistent/libmediabridge.so" << "/nonexistent/libmediabridge.so";
        QTest::newRow("no entry points") << "libz.so.1" << "cvCaptureInit_FFMPEG";
    }
    void noBridge()
    {
        QFETCH(QString, library);
        QFETCH(QString, reason);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELKORA_MEDIABRIDGE", library);
        env.insert("KY_VIDEOIO_CHILD", path("h264.mp4"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"noBridgeChild"});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        QCOMPARE(out.count("The video bridge could not be loaded"), 1);
        QVERIFY2(out.contains(reason), qPrintable(out));
    }
    void noBridgeChild()
    {
        const QString file = qEnvironmentVariable("KY_VIDEOIO_CHILD");
        if (file.isEmpty())
            QSKIP("runs in the child process of noBridge");
        cvInitCapture();
        VideoCapture capture(file.toStdString());
        QVERIFY(!capture.isOpened());
        QVERIFY(!capture.open(file.toStdString(), CAP_FFMPEG));
        VideoWriter writer;
        QVERIFY(!writer.open("/tmp/kyvideoio-nobridge.avi", CAP_FFMPEG, VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                             cv::Size(64, 48)));
        qint64 start = 0;
        QCOMPARE(cvRemuxVideoFile(file.toLocal8Bit().constData(), "/tmp/kyvideoio-nobridge.mkv", &start, -1, nullptr,
                                  nullptr),
                 -1);
    }

    // MEDIABRIDGE_DEBUG: FFmpeg's verbose messages on standard output, each
    // line tagged with its level; without it only errors, untagged.
    void debugLog_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("MEDIABRIDGE_DEBUG set") << true;
        QTest::newRow("not set") << false;
    }
    void debugLog()
    {
        QFETCH(bool, debug);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("MEDIABRIDGE_DEBUG");
        if (debug)
            env.insert("MEDIABRIDGE_DEBUG", "1");
        env.insert("KY_VIDEOIO_CHILD", path("h264.mp4"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"debugLogChild"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(out.contains("Initializing FFMPEG ...\n"), qPrintable(out));
        const QRegularExpression tagged(QStringLiteral("^\\[(32|40)\\] "), QRegularExpression::MultilineOption);
        QCOMPARE(out.contains(tagged), debug);
    }
    void debugLogChild()
    {
        const QString file = qEnvironmentVariable("KY_VIDEOIO_CHILD");
        if (file.isEmpty())
            QSKIP("runs in the child process of debugLog");
        cvInitCapture();
        cv::Mat image;
        QVERIFY(VideoCapture(file.toStdString()).read(image));
    }
};

QTEST_GUILESS_MAIN(TestKyVideoCapture)
#include "tst_kyvideocapture.moc"
