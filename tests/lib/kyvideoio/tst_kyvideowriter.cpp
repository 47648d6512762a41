// Frames encoded by the video bridge's writer through kyvideoio, read back
// by ffprobe and ffmpeg.
#include "kytestmedia.h"
#include "kyvideoio.h"
#include "mediabridge.h"

#include <QtCore/QTemporaryDir>

#include <cmath>

using namespace kyvio;

class TestKyVideoWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // 30 frames of ffmpeg's test pattern widened by one column, 641 x 480
    // BGR24; drawn as 4:2:0 first, so that no colour edge falls between two
    // chroma samples (which no 4:2:0 encoder keeps at 35 dB).
    std::vector<cv::Mat> m_frames;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    static double psnr(const QByteArray& a, const QByteArray& b)
    {
        double sum = 0;
        for (int i = 0; i < a.size(); ++i) {
            const double d = double(uchar(a[i])) - double(uchar(b[i]));
            sum += d * d;
        }
        const double mse = sum / a.size();
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }
    QByteArray croppedBytes(int n, int width) const
    {
        QByteArray bytes;
        for (int y = 0; y < 480; ++y)
            bytes.append(reinterpret_cast<const char*>(m_frames[n].ptr(y)), width * 3);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QByteArray raw;
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25,format=yuv420p,format=bgr24,pad=641:480", "-frames:v", "30", "-pix_fmt", "bgr24",
                          "-f", "rawvideo", "-"},
                         &raw));
        QCOMPARE(raw.size(), 30 * 641 * 480 * 3);
        for (int i = 0; i < 30; ++i)
            m_frames.push_back(cv::Mat(480, 641, CV_8UC3, raw.data() + i * 641 * 480 * 3).clone());
        cvInitCapture();
    }

    // Per fourcc: the codec ffprobe finds, even width, frame count and one
    // packet per frame at n / fps.
    void encode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fourcc");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("rate");
        QTest::newRow("H264 mp4") << "h264.mp4" << "H264" << 25.0 << "h264" << "25/1";
        QTest::newRow("H264 mp4 29.97") << "h264-2997.mp4" << "H264" << 29.97 << "h264" << "2997/100";
        QTest::newRow("XVID avi") << "xvid.avi" << "XVID" << 25.0 << "mpeg4" << "25/1";
        QTest::newRow("VP80 webm") << "vp8.webm" << "VP80" << 25.0 << "vp8" << "25/1";
        QTest::newRow("MJPG avi") << "mjpeg.avi" << "MJPG" << 25.0 << "mjpeg" << "25/1";
        QTest::newRow("FFV1 avi") << "ffv1.avi" << "FFV1" << 25.0 << "ffv1" << "25/1";
        QTest::newRow("raw I420 avi") << "raw.avi" << "I420" << 25.0 << "rawvideo" << "25/1";
    }
    void encode()
    {
        QFETCH(QString, file);
        QFETCH(QString, fourcc);
        QFETCH(double, fps);
        QFETCH(QString, codec);
        QFETCH(QString, rate);
        const QByteArray f = fourcc.toLatin1();
        VideoWriter writer;
        QVERIFY(writer.open(path(file).toStdString(), CAP_FFMPEG, VideoWriter::fourcc(f[0], f[1], f[2], f[3]), fps,
                            cv::Size(641, 480)));
        for (const cv::Mat& frame : m_frames)
            QVERIFY(writer.write(frame));
        // A frame of another size or kind is refused.
        QVERIFY(!writer.write(cv::Mat(480, 638, CV_8UC3, cv::Scalar(0))));
        QVERIFY(!writer.write(cv::Mat(480, 641, CV_8UC1, cv::Scalar(0))));
        writer.release();

        const QJsonObject stream = kyProbeVideo(path(file));
        QCOMPARE(stream.value("codec_name").toString(), codec);
        QCOMPARE(stream.value("width").toInt(), 640);
        QCOMPARE(stream.value("height").toInt(), 480);
        QCOMPARE(stream.value("nb_read_frames").toString().toInt(), 30);
        QCOMPARE(stream.value("r_frame_rate").toString(), rate);
        const QJsonArray packets =
            kyFfprobe(path(file), {"-select_streams", "v:0", "-show_packets"}).value("packets").toArray();
        QCOMPARE(packets.size(), 30);
        std::vector<double> times;
        for (const QJsonValue& p : packets)
            times.push_back(p.toObject().value("pts_time").toString().toDouble());
        std::sort(times.begin(), times.end());
        const double frameRate = kyRational(rate);
        for (int n = 0; n < 30; ++n)
            QVERIFY2(std::fabs(times[n] - n / frameRate) < 0.0015, qPrintable(QString::number(times[n])));
    }

    // FFV1 is lossless: the frames read back equal those written; H.264 at
    // its default settings keeps 35 dB.
    void quality_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("minimum");
        QTest::newRow("FFV1 lossless") << "ffv1.avi" << 99.0;
        QTest::newRow("H.264") << "h264.mp4" << 35.0;
    }
    void quality()
    {
        QFETCH(QString, file);
        QFETCH(double, minimum);
        QVERIFY(QFile::exists(path(file)));
        for (int n : {0, 13, 29}) {
            const QByteArray decoded = kyFfmpegFrame(path(file), n);
            QCOMPARE(decoded.size(), 640 * 480 * 3);
            const double value = psnr(decoded, croppedBytes(n, 640));
            QVERIFY2(value >= minimum, qPrintable(QStringLiteral("frame %1: %2 dB").arg(n).arg(value)));
        }
    }

    // The option string: numeric keys into the encoder, other keys as its
    // private options, each pair echoed.
    void options()
    {
        KyCapturedOutput output;
        VideoWriter writer;
        const bool opened = writer.open(path("options.mp4").toStdString(), CAP_FFMPEG,
                                        VideoWriter::fourcc('H', '2', '6', '4'), 25, cv::Size(320, 240), true,
                                        "bit_rate=4000000, crf=23,,=x,gop= ,preset = medium ");
        writer.release();
        const QByteArray text = output.text();
        QVERIFY2(opened, text.constData());
        QVERIFY2(text.contains("- Key bit_rate = value 4000000\n- Key crf = value 23\n- Key preset = value medium\n"),
                 text.constData());
        QCOMPARE(text.count("- Key "), 3);
    }

    // Failures: null writer and the bridge's text.
    void refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("text");
        QTest::newRow("fourcc -1 lists the tags") << "list.avi" << -1 << 25.0 << 320 << ""
                                                  << "OpenCV: FFMPEG: format avi / AVI (Audio Video Interleaved)\n";
        QTest::newRow("unknown fourcc") << "unknown.avi" << VideoWriter::fourcc('Q', 'Q', 'Q', 'Q') << 25.0 << 320
                                        << "" << "OpenCV: FFMPEG: tag 0x51515151/'QQQQ' is not found (format 'avi / AVI (Audio Video Interleaved)')'\n";
        QTest::newRow("NVENC without its GPU") << "nvenc.avi" << VideoWriter::fourcc('H', '2', '6', '4') << 25.0 << 320
                                               << "codec=h264_nvenc" << "Could not open codec 'h264_nvenc'";
        QTest::newRow("fps 0") << "fps0.avi" << VideoWriter::fourcc('M', 'J', 'P', 'G') << 0.0 << 320 << "" << "";
        QTest::newRow("width 1") << "width1.avi" << VideoWriter::fourcc('M', 'J', 'P', 'G') << 25.0 << 1 << "" << "";
        QTest::newRow("no container") << "file.nosuchcontainer" << VideoWriter::fourcc('M', 'J', 'P', 'G') << 25.0
                                      << 320 << "" << "";
    }
    void refused()
    {
        QFETCH(QString, file);
        QFETCH(int, fourcc);
        QFETCH(double, fps);
        QFETCH(int, width);
        QFETCH(QString, options);
        QFETCH(QString, text);
        KyCapturedOutput output;
        VideoWriter writer;
        const QByteArray optionBytes = options.toLatin1();
        const bool opened = writer.open(path(file).toStdString(), CAP_FFMPEG, fourcc, fps, cv::Size(width, 240), true,
                                        optionBytes.isEmpty() ? nullptr : optionBytes.constData());
        const QByteArray printed = output.text();
        QVERIFY(!opened);
        QVERIFY(!writer.isOpened());
        QVERIFY2(printed.contains(text.toLatin1()), printed.constData());
        QVERIFY(!QFile::exists(path(file)));
        if (fourcc == -1) {
            QVERIFY2(printed.contains("fourcc tag 0x47504a4d/'MJPG' codec_id 0007\n"), printed.constData());
            QVERIFY(printed.count("fourcc tag 0x") > 50);
        }
    }

    // A grey writer takes one-channel frames only.
    void grey()
    {
        VideoWriter writer;
        QVERIFY(writer.open(path("grey.avi").toStdString(), CAP_FFMPEG, VideoWriter::fourcc('F', 'F', 'V', '1'), 10,
                            cv::Size(64, 48), false));
        cv::Mat frame(48, 64, CV_8UC1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                frame.at<uchar>(y, x) = uchar(x * 4 + y);
        QVERIFY(!writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0))));
        QVERIFY(writer.write(frame));
        writer.release();
        QByteArray raw;
        QVERIFY(kyFfmpeg({"-i", path("grey.avi"), "-pix_fmt", "gray", "-f", "rawvideo", "-"}, &raw));
        QCOMPARE(raw, QByteArray(reinterpret_cast<const char*>(frame.data), 64 * 48));
    }

    // A bottom-up frame (origin 1) is written upright whatever its rows'
    // alignment.
    void bottomUp()
    {
        cv::Mat frame(48, 64, CV_8UC1);
        for (int y = 0; y < 48; ++y)
            frame.row(y).setTo(y * 5);
        FfmpegWriter* writer = cvCreateVideoWriter_FFMPEG(path("bottomup.avi").toLocal8Bit().constData(),
                                                          VideoWriter::fourcc('F', 'F', 'V', '1'), 10, 64, 48, 0,
                                                          nullptr);
        QVERIFY(writer);
        QCOMPARE(cvWriteFrame_FFMPEG(writer, frame.data, 64, 64, 48, 1, 1), 1);
        cvReleaseVideoWriter_FFMPEG(&writer);
        QVERIFY(!writer);
        cv::Mat flipped;
        cv::flip(frame, flipped, 0);
        QByteArray raw;
        QVERIFY(kyFfmpeg({"-i", path("bottomup.avi"), "-pix_fmt", "gray", "-f", "rawvideo", "-"}, &raw));
        QCOMPARE(raw, QByteArray(reinterpret_cast<const char*>(flipped.data), 64 * 48));
    }
};

QTEST_GUILESS_MAIN(TestKyVideoWriter)
#include "tst_kyvideowriter.moc"
