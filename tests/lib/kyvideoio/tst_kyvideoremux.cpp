// Stream copies and cuts by the video bridge's remux through kyvideoio,
// with ffprobe's packet lists of input and output compared.
#include "kytestmedia.h"
#include "kyvideoio.h"

#include <QtCore/QTemporaryDir>

#include <cmath>

using namespace kyvio;

namespace {

struct Packet
{
    QString type;
    double time;
    double decodeTime; // the decoding time, else the presentation time
    int size;
    bool key;
};

// Packets of all streams in file order, with their stream's kind.
std::vector<Packet> packets(const QString& file)
{
    const QJsonObject o = kyFfprobe(file, {"-show_streams", "-show_packets"});
    QStringList types;
    for (const QJsonValue& s : o.value("streams").toArray())
        types << s.toObject().value("codec_type").toString();
    std::vector<Packet> result;
    for (const QJsonValue& v : o.value("packets").toArray()) {
        const QJsonObject p = v.toObject();
        const QString time = p.value("pts_time").toString();
        const QString decode = p.value("dts_time").toString();
        const double shown = time.isEmpty() ? decode.toDouble() : time.toDouble();
        result.push_back({types.value(p.value("stream_index").toInt()), shown,
                          decode.isEmpty() ? shown : decode.toDouble(), p.value("size").toString().toInt(),
                          p.value("flags").toString().contains('K')});
    }
    return result;
}

std::vector<Packet> ofType(const std::vector<Packet>& all, const QString& type)
{
    std::vector<Packet> result;
    for (const Packet& p : all) {
        if (p.type == type)
            result.push_back(p);
    }
    return result;
}

void recordProgress(int packets, void* userData)
{
    static_cast<QList<int>*>(userData)->append(packets);
}

} // namespace

class TestKyVideoRemux : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // 12 s of H.264 at 25 fps, key frames at 0, 3.8, 7.6 and 11.4 s, and
        // AAC audio at 44.1 kHz (a time base unlike the video's).
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=12", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=12", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                          "-x264-params", "keyint=1000:min-keyint=1000:scenecut=0", "-force_key_frames",
                          "0,3.8,7.6,11.4", "-c:a", "aac", "-shortest", path("cut.mp4")}));
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=12", "-c:v", "libx264",
                          "-pix_fmt", "yuv420p", "-x264-params", "keyint=1000:min-keyint=1000:scenecut=0",
                          "-force_key_frames", "0,3.8,7.6,11.4", path("video.mp4")}));
        // The same video beginning at 1.5 s of its container.
        QVERIFY(kyFfmpeg({"-i", path("video.mp4"), "-c", "copy", "-output_ts_offset", "1.5", path("late.mkv")}));
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264",
                          "-pix_fmt", "yuv420p", "-timecode", "01:00:00:00", path("timecode.mov")}));
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "20", "-c:v", "mjpeg",
                          path("twenty.avi")}));
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", path("audio.m4a")}));
    }

    // The output's video packets are the input's in file order from the key
    // frame at or before the start up to the first packet decoded after the
    // end (so every frame shown up to the end is there, with the later frame
    // its B-frames refer to), rebased to the first packet copied (here an
    // audio packet shortly before the key frame); audio keeps its place
    // against the video; the value behind startInUs comes back as the lead
    // before the start. Start and end count from the video's start.
    void cut_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("videoStart"); // s, in the container
        QTest::addColumn<qint64>("start");      // -1: no start cut
        QTest::addColumn<qint64>("end");
        QTest::addColumn<double>("keyFrame");
        QTest::addColumn<qint64>("minimumLead");
        QTest::addColumn<qint64>("maximumLead");
        QTest::newRow("whole file") << "cut.mp4" << 0.0 << qint64(-1) << qint64(-1) << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("video only, start 5 s") << "video.mp4" << 0.0 << qint64(5000000) << qint64(-1) << 3.8
                                               << qint64(1200000) << qint64(1200000);
        QTest::newRow("start 5 s") << "cut.mp4" << 0.0 << qint64(5000000) << qint64(-1) << 3.8 << qint64(1200000)
                                   << qint64(1300000);
        QTest::newRow("5 s to 10 s") << "cut.mp4" << 0.0 << qint64(5000000) << qint64(10000000) << 3.8
                                     << qint64(1200000) << qint64(1300000);
        QTest::newRow("start on a key frame, to 9 s") << "cut.mp4" << 0.0 << qint64(7600000) << qint64(9000000) << 7.6
                                                      << qint64(0) << qint64(100000);
        QTest::newRow("up to 10 s") << "cut.mp4" << 0.0 << qint64(-1) << qint64(10000000) << 0.0 << qint64(0)
                                    << qint64(0);
        QTest::newRow("video from 1.5 s, 5 s to 10 s") << "late.mkv" << 1.5 << qint64(5000000) << qint64(10000000) << 3.8
                                                       << qint64(1200000) << qint64(1200000);
    }
    void cut()
    {
        QFETCH(QString, file);
        QFETCH(double, videoStart);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(double, keyFrame);
        QFETCH(qint64, minimumLead);
        QFETCH(qint64, maximumLead);
        const QString output = path(QStringLiteral("cut-%1-%2-%3.mkv").arg(file).arg(start).arg(end));
        qint64 startInUs = start;
        QCOMPARE(cvRemuxVideoFile(path(file).toLocal8Bit().constData(), output.toLocal8Bit().constData(),
                                  start >= 0 ? &startInUs : nullptr, end, nullptr, nullptr),
                 0);
        // Output times plus base are input times.
        double base = 0;
        if (start >= 0) {
            QVERIFY2(startInUs >= minimumLead && startInUs <= maximumLead, qPrintable(QString::number(startInUs)));
            base = (start - startInUs) / 1e6 + videoStart;
        }

        const std::vector<Packet> in = packets(path(file));
        const std::vector<Packet> out = packets(output);
        std::vector<Packet> expected;
        bool copying = false;
        for (const Packet& p : in) {
            if (p.type == "video" && p.key && std::fabs(p.time - keyFrame - videoStart) < 0.0005)
                copying = true;
            if (!copying)
                continue;
            if (end >= 0 && p.decodeTime > end / 1e6 + videoStart + 0.0000005)
                break;
            if (p.type == "video")
                expected.push_back(p);
        }
        const std::vector<Packet> video = ofType(out, "video");
        QCOMPARE(int(video.size()), int(expected.size()));
        QVERIFY(video.front().key);
        // Matroska moves the whole file when a stream starts below 0 (the
        // AAC priming of the uncut input).
        const double shift = video.front().time + base - expected.front().time;
        QVERIFY2(std::fabs(shift) < (start >= 0 ? 0.0015 : 0.05), qPrintable(QString::number(shift)));
        base -= shift;
        for (size_t i = 0; i < video.size(); ++i) {
            QCOMPARE(video[i].size, expected[i].size);
            QCOMPARE(video[i].key, expected[i].key);
            QVERIFY2(std::fabs(video[i].time + base - expected[i].time) < 0.0015,
                     qPrintable(QStringLiteral("packet %1: %2").arg(i).arg(video[i].time)));
        }
        // Every audio packet of the output is one of the input's, moved by
        // the same amount as the video.
        const std::vector<Packet> inAudio = ofType(in, "audio");
        const std::vector<Packet> audio = ofType(out, "audio");
        QCOMPARE(audio.empty(), inAudio.empty());
        for (const Packet& a : audio) {
            const auto match = std::find_if(inAudio.begin(), inAudio.end(), [&](const Packet& p) {
                return std::fabs(p.time - (a.time + base)) < 0.0015 && p.size == a.size;
            });
            QVERIFY2(match != inAudio.end(), qPrintable(QStringLiteral("audio at %1").arg(a.time)));
        }
    }

    // A data stream (QuickTime timecode) is left out.
    void dataStreamDropped()
    {
        const QJsonArray before = kyFfprobe(path("timecode.mov"), {"-show_streams"}).value("streams").toArray();
        QCOMPARE(before.size(), 2);
        QCOMPARE(before.at(1).toObject().value("codec_type").toString(), QStringLiteral("data"));
        QCOMPARE(cvRemuxVideoFile(path("timecode.mov").toLocal8Bit().constData(),
                                  path("timecode.mkv").toLocal8Bit().constData(), nullptr, -1, nullptr, nullptr),
                 0);
        const QJsonArray after = kyFfprobe(path("timecode.mkv"), {"-show_streams"}).value("streams").toArray();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).toObject().value("codec_type").toString(), QStringLiteral("video"));
        QCOMPARE(int(ofType(packets(path("timecode.mkv")), "video").size()), 50);
    }

    // 20 packets: progress before packets 0, 8 and 16.
    void progress()
    {
        QList<int> calls;
        QCOMPARE(cvRemuxVideoFile(path("twenty.avi").toLocal8Bit().constData(),
                                  path("twenty.mkv").toLocal8Bit().constData(), nullptr, -1, &calls, recordProgress),
                 0);
        QCOMPARE(calls, (QList<int> {0, 8, 16}));
        QCOMPARE(int(packets(path("twenty.mkv")).size()), 20);
    }

    // Failures return -1 with the bridge's text and leave no output file.
    void failure_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("withStart");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason"); // empty: not checked
        QTest::newRow("input missing") << "missing.mp4" << "missing.mkv" << false << "Could not open input file '"
                                       << "No such file or directory";
        QTest::newRow("no video to seek in") << "audio.m4a" << "audio.mkv" << true
                                             << "Can't seek, no video stream found\n" << QString();
        QTest::newRow("codec the container refuses") << "twenty.avi" << "twenty.webm" << false
                                                     << "Error occurred when opening output file\n" << QString();
        QTest::newRow("output is a directory") << "twenty.avi" << "directory.mkv" << false
                                               << "Could not open output file '" << "Is a directory";
    }
    void failure()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, withStart);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QDir().mkpath(path("directory.mkv"));
        qint64 start = 1000000;
        KyCapturedOutput captured;
        const int result = cvRemuxVideoFile(path(input).toLocal8Bit().constData(), path(output).toLocal8Bit().constData(),
                                            withStart ? &start : nullptr, -1, nullptr, nullptr);
        const QByteArray printed = captured.text();
        // FFmpeg's code, which tells why.
        QVERIFY(result < 0);
        if (!reason.isEmpty())
            QCOMPARE(remuxErrorText(result), reason);
        QVERIFY2(printed.contains(text.toLatin1()), printed.constData());
        QVERIFY2(printed.contains("Error occurred: -"), printed.constData());
        QCOMPARE(QFileInfo(path(output)).isDir(), output == "directory.mkv");
        QVERIFY(QFileInfo::exists(path(output)) == (output == "directory.mkv"));
    }
};

QTEST_GUILESS_MAIN(TestKyVideoRemux)
#include "tst_kyvideoremux.moc"
