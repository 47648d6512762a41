// The video log over real files: ".kyx" and ".yrdata" bytes read back by
// Python's struct, encoded logs checked and decoded by ffmpeg/ffprobe,
// recovery of damaged indexes, seeks frame by frame.
#include "../kyvideoio/kytestmedia.h"
#include "kyiplimagedata.h"
#include "kytestrawdamage.h"
#include "kyvideologhost.h"
#include "kyvideoremuxthread.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QDataStream>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <limits>
#include <signal.h>
#include <sys/wait.h>

namespace {
class TestHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString& text) override { lines << text; }
    int getVideoSyncDelayInMs() const override { return syncDelayMs; }
    qint64 getVideoStartPhaseInUs() const override { return startPhase; }
    QStringList lines;
    int syncDelayMs = 0;
    qint64 startPhase = 0;
};

constexpr int W = 1280;
constexpr int H = 720;
constexpr int FrameBytes = W * H * 3;

KyReference<KyIplImageData> frameAt(qint64 n, qint64 timeUs, const cv::Mat& image = cv::Mat())
{
    return KyReference<KyIplImageData>(new KyIplImageData(image, n, timeUs, timeUs + 7, 0x119, 0, 0, 0, QString()));
}

QString python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList {"-c", script} + args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Reads a ".kyx" with Python's struct: header fields, then one line per record.
const char* const KyxReader = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
o = 0
def qs():
    global o
    n, = struct.unpack_from('>I', d, o); o += 4
    if n == 0xFFFFFFFF: return None
    s = d[o:o+n].decode('utf-16-be'); o += n
    return s
magic, = struct.unpack_from('>Q', d, o); o += 8
text = qs(); args = qs()
closed, fourcc, fps, w, h = struct.unpack_from('>iiiHH', d, o); o += 16
start, r1, r2, r3 = struct.unpack_from('>qqqq', d, o); o += 32
print('%x|%s|%s|%d|%x|%d|%d|%d|%d|%d|%d' % (magic, text, args, closed, fourcc, fps, w, h, start, r1+r2+r3, (len(d)-o) % 38))
while o + 38 <= len(d):
    t, ts, fl, xl, xh, el, eh, p1, p2 = struct.unpack_from('>qqiiBiBii', d, o); o += 38
    print('%d %d %x %d %d %d' % (t, ts, fl, xl | (xh << 32), el | (eh << 32), p1 if p2 == 0 else -1))
)";
} // namespace

class TestKyVideoYCaptureLog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_frames; // 130 testsrc2 frames, BGR24, 1280x720
    QString m_small;     // 10 frames 64x48 at 25 fps, H.264 in Matroska
    QString path(const QString& name) const { return m_dir.filePath(name); }
    cv::Mat frameImage(int k) const
    {
        return cv::Mat(H, W, CV_8UC3, const_cast<char*>(m_frames.constData()) + qint64(k) * FrameBytes).clone();
    }
    // Writes frames [0, n) as an H.264 log at 25 fps, frame k at k * 40 ms.
    bool writeH264(const QString& file, int n)
    {
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25,
                                                                 cv::Size(W, H), "crf=23,gop_size=100,preset=veryfast", 0, 0));
        if (!log->isOpen())
            return false;
        for (int k = 0; k < n; ++k)
            if (!log->writeFrame(frameAt(k, 1000000 + k * 40000, frameImage(k % 130)).data(), 1000000))
                return false;
        log->close();
        return true;
    }
    void writeRecords(const QString& kyxFile, qint64 magic, qint32 closed, const QList<qint64>& times,
                      int extraBytes = 0, const QString& text = "[YX], Pelkora video stream log 2.0", qint32 fps = 25)
    {
        QFile f(kyxFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream s(&f);
        s.setVersion(17);
        s << magic << text << QString("x") << closed << qint32(0x34363248) << fps << qint16(64) << qint16(48);
        if (magic == KyVideoYCaptureLog::MagicV2)
            s << qint64(0) << qint64(0) << qint64(0) << qint64(0);
        for (qint64 t : times)
            s << t << t << qint32(25) << qint32(0) << qint8(0) << qint32(0) << qint8(0) << qint32(0) << qint32(0);
        f.write(QByteArray(extraBytes, '\x55'));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-frames:v", "130", "-pix_fmt", "bgr24", "-f",
                          "rawvideo", "-"},
                         &m_frames));
        QCOMPARE(m_frames.size(), 130 * FrameBytes);
        m_small = path("small.mkv");
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "10", "-c:v", "libx264", m_small}));
    }

    // Header and records byte for byte, read by an independent reader.
    void indexBytes()
    {
        TestHost host;
        const QString file = path("meta.mkv");
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, 0x34363248, 30, cv::Size(70000, 720),
                                                                 "crf=23", 5000, KyVideoYCaptureLog::MetadataOnly));
        QVERIFY(log->isOpen()); // metadata only: open on its index alone
        QVERIFY(QFile::exists(path("meta.kyx")));
        KyReference<KyIplImageData> f(new KyIplImageData(cv::Mat(), 0, 1500, 99, 0x11E, (qint64(0x7F) << 32) | 5,
                                                         (qint64(1) << 32) | 3, 0x3231564E, QString()));
        QVERIFY(log->writeOnlyMetadataFrame(f.data(), 1000));
        KyReference<KyIplImageData> early(new KyIplImageData(cv::Mat(), 1, 999, 1, 0, 0, 0, 0, QString()));
        QVERIFY(!log->writeOnlyMetadataFrame(early.data(), 1000)); // before the start time: nothing written
        QVERIFY(log->writeFrame(frameAt(2, 2000).data(), 1000));   // metadata only: the record alone
        log->close();
        const QStringList out = python(KyxReader, {path("meta.kyx")}).split('\n');
        QCOMPARE(out.value(0), QString("c2bcf202e78b40b2|[YX], Pelkora video stream log 2.0|crf=23|1|34363248|30|4464|720|5000|0|0"));
        QCOMPARE(out.value(1), QString("500 99 11e 545460846597 4294967299 842094158"));
        QCOMPARE(out.value(2), QString("1000 2007 119 0 0 0"));
        QCOMPARE(out.size(), 3);
        QCOMPARE(KYX_ENTRY_SIZE, 38);
    }

    void openHeader_data()
    {
        QTest::addColumn<qint64>("magic");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("damage"); // 0 none, 1 cut before the start offset, 2 start offset 2^63 - 1
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("records");
        const QString refused("ERROR: Failed to open %1 - invalid header, probably corrupted ");
        QTest::newRow("version 2 closed") << KyVideoYCaptureLog::MagicV2 << 1 << int(QIODevice::ReadOnly) << 0 << QString() << 3;
        QTest::newRow("version 1") << KyVideoYCaptureLog::MagicV1 << 1 << int(QIODevice::ReadOnly) << 0 << QString() << 3;
        QTest::newRow("bad magic") << qint64(0x1234) << 1 << int(QIODevice::ReadOnly) << 0 << refused << 10;
        QTest::newRow("not closed, read") << KyVideoYCaptureLog::MagicV2 << -1 << int(QIODevice::ReadOnly) << 0
                                          << QString("WARNING: video stream  %1 not closed properly") << 3;
        QTest::newRow("not closed, recovery") << KyVideoYCaptureLog::MagicV2 << -1 << int(QIODevice::ReadWrite) << 0
                                              << QString() << 3;
        // What the refused header read (a rate of 5,242,981) is not kept: the
        // video's own rate, size and frames count.
        QTest::newRow("header cut short") << KyVideoYCaptureLog::MagicV2 << 1 << int(QIODevice::ReadOnly) << 1 << refused << 10;
        QTest::newRow("start offset out of range") << KyVideoYCaptureLog::MagicV2 << 1 << int(QIODevice::ReadOnly) << 2
                                                   << refused << 10;
    }
    void openHeader()
    {
        QFETCH(qint64, magic);
        QFETCH(int, closed);
        QFETCH(int, mode);
        QFETCH(int, damage);
        QFETCH(QString, message);
        QFETCH(int, records);
        const QString file = path("hdr.mkv");
        QFile::remove(file);
        QVERIFY(QFile::copy(m_small, file));
        writeRecords(path("hdr.kyx"), magic, closed, {100, 40100, 80100}, 0, "[YX], Pelkora video stream log 2.0",
                     damage ? 5242981 : 25);
        if (damage) {
            // magic, two strings (header text and "x"), then five fields
            const qint64 startOffset = 8 + 4 + 2 * 34 + 4 + 2 + 16;
            QFile f(path("hdr.kyx"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (damage == 1) {
                QVERIFY(f.resize(startOffset));
            } else {
                QVERIFY(f.seek(startOffset));
                f.write(QByteArray::fromHex("7fffffffffffffff"));
            }
        }
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::OpenMode(mode)));
        QVERIFY(log->isOpen());
        QCOMPARE(host.lines.join('\n'), message.isEmpty() ? QString() : message.arg(path("hdr.kyx")));
        QCOMPARE(log->getFrameCount(), qint64(records)); // bad header: the video's own 10 frames
        QCOMPARE(log->hasIndex(), records == 3);
        if (records == 10) {
            // A video without index: its rate, its size, seeks by rate.
            QCOMPARE(log->getFPS(), 25);
            QCOMPARE(log->getFrameSize(), cv::Size(64, 48));
            QCOMPARE(log->getSyncOffsetInUs(), qint64(0));
            QVERIFY(log->seek(120000));
            QCOMPARE(log->getCurrentFrameIndex(), qint64(3));
        }
        if (records == 3) {
            QCOMPARE(log->getFrameSize(), cv::Size(64, 48));
            QCOMPARE(log->getOptionArgs(), QString("x"));
            KyReference<KyIplImageData> f(new KyIplImageData());
            QVERIFY(log->readFrame(f, true));
            QVERIFY(log->readFrame(f, true));
            QCOMPARE(f->getTimeStampInUs(), qint64(40100));
            QCOMPARE(f->getFrameNumber(), qint64(1));
        }
    }

    // Sync delay and start offset shift the times; a negative offset skips
    // the frames before the one showing at time 0.
    void syncOffset()
    {
        const QString file = path("sync.mkv");
        QFile::remove(file);
        QVERIFY(QFile::copy(m_small, file));
        writeRecords(path("sync.kyx"), KyVideoYCaptureLog::MagicV2, 1, {0, 40000, 80000, 120000});
        TestHost host;
        host.syncDelayMs = -50;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        // -50, -10, 30 and 70 ms: at 0 frame 1 shows.
        QCOMPARE(log->getStartFrameIndex(), qint64(1));
        KyReference<KyIplImageData> f(new KyIplImageData());
        QVERIFY(log->readFrame(f, true));
        QCOMPARE(f->getFrameNumber(), qint64(1));
        QCOMPARE(f->getTimeStampInUs(), qint64(-10000));
        host.syncDelayMs = 20;
        log->setFrameIndex(0);
        log->sync();
        QVERIFY(log->readFrame(f, true));
        QCOMPARE(f->getTimeStampInUs(), qint64(0)); // frame 0 with a positive offset stays at 0
        QVERIFY(log->readFrame(f, true));
        QCOMPARE(f->getTimeStampInUs(), qint64(60000));
    }

    void seekIndex_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<qint64>("time");
        const QList<qint64> ten {0, 40, 80, 120, 160, 200, 240, 280, 320, 360};
        QTest::newRow("exact") << ten << qint64(120) << qint64(3) << qint64(120);
        QTest::newRow("between") << ten << qint64(130) << qint64(3) << qint64(120);
        QTest::newRow("just before next") << ten << qint64(279) << qint64(6) << qint64(240);
        QTest::newRow("after end") << ten << qint64(100000) << qint64(9) << qint64(360);
        QTest::newRow("before start") << QList<qint64> {50, 90, 130} << qint64(10) << qint64(0) << qint64(50);
        QTest::newRow("one record") << QList<qint64> {70} << qint64(500) << qint64(0) << qint64(70);
        QTest::newRow("no record") << QList<qint64> {} << qint64(500) << qint64(0) << qint64(0);
    }
    void seekIndex()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, target);
        QFETCH(qint64, index);
        QFETCH(qint64, time);
        const QString file = path("seek.mkv");
        QFile::remove(file);
        QVERIFY(QFile::copy(m_small, file));
        writeRecords(path("seek.kyx"), KyVideoYCaptureLog::MagicV2, 1, times);
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(log->seek(target));
        QCOMPARE(log->getCurrentFrameIndex(), index);
        QCOMPARE(log->getCurrentFrameTimeInUs(), time);
        KyReference<KyIplImageData> f(new KyIplImageData());
        QCOMPARE(log->readFrame(f, true), !times.isEmpty());
        if (!times.isEmpty())
            QCOMPARE(f->getTimeStampInUs(), time);
    }

    // Times beyond any session's (a damaged or crafted index) are refused
    // where a record is read: the video ends before such a record, a seek
    // takes it as later than any time, and nothing overflows.
    void timesOutOfRange_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("field"); // 1 time, 2 time stamp
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("readable");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("encoded, time 2^63 - 1") << false << 2 << 1 << max << 2;
        QTest::newRow("encoded, time -2^63") << false << 2 << 1 << min << 2;
        QTest::newRow("raw, time stamp -2^63") << true << 2 << 2 << min << 2;
        QTest::newRow("raw, first time stamp 2^63 - 1") << true << 0 << 2 << max << 0;
        QTest::newRow("raw, first time -2^63") << true << 0 << 1 << min << 0;
    }
    void timesOutOfRange()
    {
        QFETCH(bool, raw);
        QFETCH(int, record);
        QFETCH(int, field);
        QFETCH(qint64, value);
        QFETCH(int, readable);
        const QString file = path("range.mkv");
        QFile::remove(file);
        const int records = 5;
        if (raw) {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, 0, 25, cv::Size(64, 48), QString(), 0,
                                                                     KyVideoYCaptureLog::RawVideo));
            for (int k = 0; k < records; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000, cv::Mat(48, 64, CV_8UC3, cv::Scalar(k))).data(), 0));
        } else {
            QVERIFY(QFile::copy(m_small, file));
            writeRecords(path("range.kyx"), KyVideoYCaptureLog::MagicV2, 1, {0, 40000, 80000, 120000, 160000});
        }
        {
            QFile kyx(path("range.kyx"));
            QVERIFY(kyx.open(QIODevice::ReadWrite));
            QVERIFY(kyx.seek(kyx.size() - (records - record) * KYX_ENTRY_SIZE + (field - 1) * 8));
            QDataStream s(&kyx);
            s << value;
        }
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        QCOMPARE(log->getFrameCount(), qint64(records));
        QVERIFY(log->seek(100000));
        QCOMPARE(log->getCurrentFrameIndex(), qint64(readable > 2 ? 2 : readable > 0 ? 1 : 0));
        QVERIFY(log->seek(0));
        KyReference<KyIplImageData> f(new KyIplImageData());
        int read = 0;
        while (log->readFrame(f, raw ? false : true)) {
            QCOMPARE(f->getTimeStampInUs(), qint64(read) * 40000);
            ++read;
        }
        QCOMPARE(read, readable);
        QVERIFY2(host.lines.filter(QStringLiteral("record %1 has a time out of range").arg(record)).size() == 1,
                 qPrintable(host.lines.join('\n')));
    }

    // A video without index at 25 fps: frame times from the stream, seek by rate.
    void withoutIndex()
    {
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, m_small, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        QVERIFY(!log->hasIndex());
        QCOMPARE(log->getFPS(), 25);
        QCOMPARE(log->getFrameCount(), qint64(10));
        QVERIFY(log->seek(1000000));
        QCOMPARE(log->getCurrentFrameIndex(), qint64(25));
        QVERIFY(log->seek(120000));
        QCOMPARE(log->getCurrentFrameIndex(), qint64(3));
        log->sync();
        QVERIFY(log->getVideoCapture()->grab());
        KyReference<KyIplImageData> f(new KyIplImageData());
        QVERIFY(log->readFrame(f, false));
        QCOMPARE(f->getMatImage().cols, 64);
        QCOMPARE(f->getFPS(), 25);
        QCOMPARE(f->getTimeStampInUs(), qint64(120000));
    }

    // Raw log: writeFrame stores header + rows; read back byte-equal after
    // seeks; blocks the parser refuses leave the record the picture before
    // it; moving the index moves the raw data file along.
    void rawLog()
    {
        const QString file = path("raw.mkv");
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, 0, 25, cv::Size(W, H), QString(), 0,
                                                                     KyVideoYCaptureLog::RawVideo));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 6; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000, frameImage(k)).data(), 0));
            KyReference<KyIplImageData> dev = frameAt(6, 6 * 40000);
            dev->setRAWData("head", "pixels");
            QVERIFY(log->writeFrame(dev.data(), 0));
            log->close();
        }
        const QString rawHead = python(R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
m, n = struct.unpack_from('>QI', d, 0); o = 12 + n
r = struct.unpack_from('>qqqqi', d, o); o += 36
t, l2 = struct.unpack_from('<II', d, o)
w, h, ty, rb = struct.unpack_from('<IIII', d, o + 16)
print('%x %s %d %d %d %d %d %d %d %d' % (m, d[12:12+n].decode('utf-16-be'), sum(r[:4]), r[4], t, l2, w, h, ty, rb))
)", {path("raw.yrdata")});
        QCOMPARE(rawHead, QString("c4bcf422e78b42b2 [YRAWDATA], Pelkora video RAW data 1.0 0 1 %1 %2 1280 720 16 3840")
                              .arg(16 + FrameBytes).arg(FrameBytes));
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        QVERIFY(log->isRAWVideo());
        QCOMPARE(log->getFrameCount(), qint64(7));
        KyReference<KyIplImageData> f(new KyIplImageData());
        QVERIFY(log->readFrame(f, false));
        QCOMPARE(f->toByteArray(), m_frames.mid(0, FrameBytes));
        QVERIFY(log->seek(4 * 40000 + 5));
        QCOMPARE(log->getCurrentFrameIndex(), qint64(4));
        QVERIFY(log->readFrame(f, false));
        QCOMPARE(f->toByteArray(), m_frames.mid(4 * FrameBytes, FrameBytes));
        QVERIFY(log->readFrame(f, false));
        QCOMPARE(f->toByteArray(), m_frames.mid(5 * FrameBytes, FrameBytes));
        QVERIFY(host.lines.isEmpty());
        // The device frame's blocks are no image the default parser knows.
        QVERIFY(log->readFrame(f, false));
        QCOMPARE(f->getFrameNumber(), qint64(6));
        QCOMPARE(f->toByteArray(), m_frames.mid(5 * FrameBytes, FrameBytes));
        QCOMPARE(host.lines, QStringList{"ERROR: failed to parse RAW data: frame 6 of raw.yrdata is skipped"});
        // The device's parser gets them as written, also after the index was
        // moved back to them without a seek or sync.
        log->setParseRAWImageFunc([](const QByteArray& head, const QByteArray& pixels, cv::OutputArray image,
                                     QString& text, int) {
            text = QString::fromLatin1(head + '|' + pixels);
            cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)).copyTo(image);
            return true;
        });
        log->setFrameIndex(3);
        log->setFrameIndex(6);
        QVERIFY(log->readFrame(f, false));
        QCOMPARE(f->getRAWBlock1(), QByteArray("head"));
        QCOMPARE(f->getRAWBlock2(), QByteArray("pixels"));
        QCOMPARE(f->getExtraDataFormat(), QString("head|pixels"));
        QCOMPARE(host.lines.size(), 1);
    }

    // One damaged entry inside the bounds of a raw log of 120 frames costs
    // that frame only: its record shows the picture before it, said once;
    // every later record has its own, read on or after a seek. (A damaged
    // length word: rawEntryLongerThanAFrame.)
    void damagedRawEntrySkipped_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("said"); // %1: where entry 5 lies, %2: where its record says
        QTest::newRow("bad width word in the frame's header")
            << int(KyRawDamage::WidthWord) << "ERROR: failed to parse RAW data: frame 5 of damagedentry.yrdata is skipped";
        QTest::newRow("index record's data offset 16 bytes on")
            << int(KyRawDamage::RecordOffset)
            << "ERROR: RAW data file, file position missmatch %1!=%2: frame 5 of damagedentry.yrdata is skipped";
    }
    void damagedRawEntrySkipped()
    {
        QFETCH(int, damage);
        QFETCH(QString, said);
        const QString file = path("damagedentry.mkv");
        auto image = [](int k) { return cv::Mat(48, 64, CV_8UC3, cv::Scalar(k, 255 - k, (7 * k) % 256)); };
        constexpr int Frames = 120;
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, 0, 25, cv::Size(64, 48), QString(), 0,
                                                                     KyVideoYCaptureLog::RawVideo));
            QVERIFY(log->isOpen());
            for (int k = 0; k < Frames; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000, image(k)).data(), 0));
            log->close();
        }
        QVERIFY(kyDamageRawEntry(file, 5, KyRawDamage(damage)));
        // Entry 5 lies where the five before it end.
        const qint64 entry5 = QFileInfo(path("damagedentry.yrdata")).size() - (Frames - 5) * (16 + 16 + 64 * 48 * 3);
        if (said.contains(QLatin1String("%1")))
            said = said.arg(entry5).arg(entry5 + 16);

        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        QCOMPARE(log->getFrameCount(), qint64(Frames));
        KyReference<KyIplImageData> f(new KyIplImageData());
        auto readOn = [&](int from, int to) {
            for (int k = from; k < to; ++k) {
                QVERIFY2(log->readFrame(f, false), qPrintable(QString::number(k)));
                QCOMPARE(f->getFrameNumber(), qint64(k));
                QCOMPARE(f->getTimeStampInUs(), qint64(k * 40000));
                QVERIFY2(cv::norm(f->getMatImage(), image(k == 5 ? 4 : k), cv::NORM_INF) == 0.0,
                         qPrintable(QString::number(k)));
            }
        };
        readOn(0, Frames);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!log->readFrame(f, false));
        // From a seek before the damage, and one past it.
        QVERIFY(log->seek(3 * 40000));
        readOn(3, 9);
        QVERIFY(log->seek(60 * 40000));
        readOn(60, 62);
        QCOMPARE(host.lines, QStringList{said});
    }

    // A raw entry whose length word is damaged (a raw recording of 640 x 480
    // passes 2 GB after about 90 s, so such a length may well lie within the
    // file): it is refused against the frame size of the header before
    // anything is allocated, said once, and its record shows the picture
    // before it; the frames after it keep their own. A copy leaves it out,
    // recovery cuts the index before it. The big data files are sparse.
    void rawEntryLongerThanAFrame_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("withinTheFile");
        QTest::newRow("2^31 + 16, within the file") << (qint64(1) << 31) + 16 << true;
        QTest::newRow("2^32 - 1, within the file") << (qint64(1) << 32) - 1 << true;
        QTest::newRow("2^31 - 1, within the file") << (qint64(1) << 31) - 1 << true;
        QTest::newRow("ten frames, within the file") << qint64(10) * (16 + 64 * 48 * 3) << true;
        QTest::newRow("2^31 + 16, beyond the end") << (qint64(1) << 31) + 16 << false;
    }
    void rawEntryLongerThanAFrame()
    {
        QFETCH(qint64, length);
        QFETCH(bool, withinTheFile);
        const QString file = path("longentry.mkv");
        const QString data = path("longentry.yrdata");
        auto image = [](int k) { return cv::Mat(48, 64, CV_8UC3, cv::Scalar(10 * k, 200 - 10 * k, 7 * k)); };
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, 0, 25, cv::Size(64, 48), QString(), 0,
                                                                     KyVideoYCaptureLog::RawVideo));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 6; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000, image(k)).data(), 0));
            log->close();
        }
        // Entry 3's head: the position index record 3 names.
        QFile kyx(path("longentry.kyx"));
        QVERIFY(kyx.open(QIODevice::ReadOnly));
        QVERIFY(kyx.seek(kyx.size() - 3 * KYX_ENTRY_SIZE + 30)); // field 8 of record 3 of 6
        const qint64 position = qFromBigEndian<qint64>(kyx.read(8).constData());
        kyx.close();
        QFile raw(data);
        QVERIFY(raw.open(QIODevice::ReadWrite));
        QVERIFY(raw.seek(position));
        uchar head[8];
        qToLittleEndian<quint32>(quint32(length), head);
        qToLittleEndian<quint32>(quint32(64 * 48 * 3), head + 4);
        QCOMPARE(raw.write(reinterpret_cast<const char*>(head), 8), qint64(8));
        if (withinTheFile)
            QVERIFY(raw.resize(position + 16 + length)); // sparse: nothing is written
        raw.close();

        TestHost host;
        {
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
            QVERIFY(log->isOpen());
            QCOMPARE(log->getFrameCount(), qint64(6));
            KyReference<KyIplImageData> f(new KyIplImageData());
            for (int k = 0; k < 6; ++k) {
                QVERIFY2(log->readFrame(f, false), qPrintable(QString::number(k)));
                QCOMPARE(f->getFrameNumber(), qint64(k));
                QCOMPARE(f->getTimeStampInUs(), qint64(k * 40000));
                const int shown = k == 3 ? 2 : k;
                QVERIFY2(cv::norm(f->getMatImage(), image(shown), cv::NORM_INF) == 0.0, qPrintable(QString::number(k)));
            }
            QVERIFY(!log->readFrame(f, false));
            // Once more from the start: the entry is not said again.
            QVERIFY(log->seek(0));
            for (int k = 0; k < 6; ++k)
                QVERIFY(log->readFrame(f, false));
        }
        QCOMPARE(host.lines.size(), 1);
        QVERIFY2(host.lines[0].startsWith(QStringLiteral("ERROR: failed to read RAW frame 3 of longentry.yrdata: the entry at %1 ")
                                               .arg(position)),
                 qPrintable(host.lines[0]));

        // A copy of the whole log holds the five frames that can be read.
        host.lines.clear();
        {
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
            KyReference<KyVideoYCaptureLog> copy(new KyVideoYCaptureLog(&host, path("longcopy.kyx"), 0, 25, cv::Size(64, 48),
                                                                      QString(), 0, KyVideoYCaptureLog::RawVideo));
            QVERIFY(copy->isOpen());
            QVERIFY(log->seek(0));
            QVERIFY(log->writeMetadataTo(copy.data(), 0, 1000000));
            copy->close();
            KyReference<KyVideoYCaptureLog> read(new KyVideoYCaptureLog(&host, path("longcopy.kyx"), QIODevice::ReadOnly));
            QCOMPARE(read->getFrameCount(), qint64(5));
            QVERIFY(QFileInfo(path("longcopy.yrdata")).size() < 6 * (16 + 64 * 48 * 3) + 1024);
        }
        QCOMPARE(host.lines.size(), 1);
        QVERIFY(host.lines[0].startsWith(QStringLiteral("ERROR: failed to read RAW frame 3 of longentry.yrdata: ")));

        // Recovery keeps the three records before it.
        host.lines.clear();
        QVERIFY(KyVideoYCaptureLog::checkAndRecoverLogFile(&host, file));
        QCOMPARE(python(KyxReader, {path("longentry.kyx")}).split('\n').size(), 4);
        QVERIFY2(host.lines.join('\n').contains(QStringLiteral("ERROR: failed to read RAW frame 3 of longentry.yrdata")),
                 qPrintable(host.lines.join('\n')));
    }

    // Encoded log: ffprobe's view, then seek frame by frame against ffmpeg's
    // own decode of the same file.
    void h264SeekFrames()
    {
        const QString file = path("h264.mkv");
        QVERIFY(writeH264(file, 130));
        const QJsonObject v = kyProbeVideo(file);
        QCOMPARE(v.value("codec_name").toString(), QString("h264"));
        QCOMPARE(v.value("nb_read_frames").toString(), QString("130"));
        QFile video(file);
        QVERIFY(video.open(QIODevice::ReadOnly));
        const QByteArray bytes = video.readAll();
        QVERIFY(bytes.contains("crf=23.0") && bytes.contains("keyint=100 "));
        QFile kyx(path("h264.kyx"));
        QVERIFY(kyx.open(QIODevice::ReadOnly));
        const QStringList rec = python(KyxReader, {kyx.fileName()}).split('\n');
        QCOMPARE(rec.size(), 131);
        QVERIFY(rec[0].contains("|1|34363248|25|1280|720|0|0|0"));
        QCOMPARE(rec[101], QString("4000000 5000007 119 0 0 0"));
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        QCOMPARE(log->getFrameCount(), qint64(130));
        for (int k : {0, 1, 99, 100, 101, 129, 57}) {
            QVERIFY(log->seek(qint64(k) * 40000 + 100));
            QCOMPARE(log->getCurrentFrameIndex(), qint64(k));
            log->sync();
            QVERIFY(log->getVideoCapture()->grab());
            KyReference<KyIplImageData> f(new KyIplImageData());
            QVERIFY(log->readFrame(f, false));
            QCOMPARE(f->getTimeStampInUs(), qint64(k) * 40000);
            const QByteArray got = f->toByteArray();
            const QByteArray want = kyFfmpegFrame(file, k);
            const QByteArray neighbour = kyFfmpegFrame(file, k == 129 ? 128 : k + 1);
            QCOMPARE(got.size(), FrameBytes);
            auto mean = [](const QByteArray& a, const QByteArray& b) {
                qint64 sum = 0;
                for (int i = 0; i < a.size(); ++i)
                    sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
                return double(sum) / a.size();
            };
            const double own = mean(got, want);
            const double next = mean(got, neighbour);
            QVERIFY2(own <= 2.0, qPrintable(QString("frame %1: %2").arg(k).arg(own)));
            QVERIFY2(next > 4 * own + 1, qPrintable(QString("frame %1: own %2, neighbour %3").arg(k).arg(own).arg(next)));
        }
    }

    // Range copy for a clone: records from the seek position up to `to`,
    // times moved by `from`, time stamps kept.
    void copyRange()
    {
        const QString file = path("src.mkv");
        QFile::remove(file);
        QVERIFY(QFile::copy(m_small, file));
        writeRecords(path("src.kyx"), KyVideoYCaptureLog::MagicV2, 1, {100, 40100, 80100, 120100, 160100});
        TestHost host;
        KyReference<KyVideoYCaptureLog> src(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        KyReference<KyVideoYCaptureLog> clone(new KyVideoYCaptureLog(&host, path("clone.mkv"), 0x34363248, 25, cv::Size(64, 48),
                                                                   QString(), 40000, KyVideoYCaptureLog::MetadataOnly));
        QVERIFY(clone->isOpen());
        QVERIFY(src->seek(40100));
        QVERIFY(src->writeMetadataTo(clone.data(), 40000, 120100));
        clone->close();
        const QStringList out = python(KyxReader, {path("clone.kyx")}).split('\n');
        QVERIFY2(out.value(0).endsWith("|1|34363248|25|64|48|40000|0|0"), qPrintable(out.value(0)));
        QCOMPARE(out.mid(1), (QStringList {"100 40100 19 0 0 0", "40100 80100 19 0 0 0", "80100 120100 19 0 0 0"}));
    }

    // A video without index copied for a clone: the copy goes on past a
    // damaged packet, with one record for every frame ffmpeg decodes, and
    // says how many frames it skipped.
    void copyWithoutIndexPastDamage()
    {
        const QString file = path("damaged.mkv");
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "88", "-c:v", "libx264",
                          "-tune", "zerolatency", file}));
        QVERIFY(kyDamagePacket(file, 33));
        const int decodable = kyProbeVideo(file).value("nb_read_frames").toString().toInt();
        QVERIFY(decodable > 80 && decodable < 88);
        TestHost host;
        KyReference<KyVideoYCaptureLog> src(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QVERIFY(src->isOpen());
        QVERIFY(!src->hasIndex());
        KyReference<KyVideoYCaptureLog> clone(new KyVideoYCaptureLog(&host, path("undamaged.mkv"), 0x34363248, 25,
                                                                   cv::Size(64, 48), QString(), 0,
                                                                   KyVideoYCaptureLog::MetadataOnly));
        QVERIFY(src->seek(0));
        src->sync();
        QVERIFY(src->writeMetadataTo(clone.data(), 0, 100000000));
        clone->close();
        QCOMPARE(python(KyxReader, {path("undamaged.kyx")}).split('\n').size() - 1, decodable);
        QCOMPARE(host.lines.filter(QRegularExpression("^WARNING: [1-9][0-9]* damaged frames of damaged.mkv skipped$")).size(),
                 1);
    }

    // Each encoder's log: ffprobe sees the codec, counts the index's frames
    // and finds them 1/fps apart.
    void codecs_data()
    {
        QTest::addColumn<QString>("fourcc");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("codec");
        QTest::newRow("xvid") << "xvid" << "" << "mpeg4";
        QTest::newRow("vp8") << "VP80" << "crf=10,deadline=1,cpu-used=15" << "vp8";
    }
    void codecs()
    {
        QFETCH(QString, fourcc);
        QFETCH(QString, options);
        QFETCH(QString, codec);
        const QString file = path(codec + ".mkv");
        const QByteArray fc = fourcc.toLatin1();
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, kyvio::VideoWriter::fourcc(fc[0], fc[1], fc[2], fc[3]),
                                                                     25, cv::Size(W, H), options, 0, 0));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 12; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000, frameImage(k)).data(), 0));
        }
        QCOMPARE(kyProbeVideo(file).value("codec_name").toString(), codec);
        QCOMPARE(kyProbeVideo(file).value("nb_read_frames").toString(), QString("12"));
        const QJsonArray frames =
            kyFfprobe(file, {"-select_streams", "v:0", "-show_entries", "frame=pts_time"}).value("frames").toArray();
        QCOMPARE(frames.size(), 12);
        for (int k = 1; k < frames.size(); ++k)
            QVERIFY(qAbs(frames[k].toObject().value("pts_time").toString().toDouble()
                         - frames[k - 1].toObject().value("pts_time").toString().toDouble() - 0.04) < 0.0015);
        QCOMPARE(python(KyxReader, {path(codec + ".kyx")}).split('\n').size(), 13);
    }

    void recovery_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<bool>("counted"); // the video tells no frame count
        QTest::addColumn<bool>("damaged"); // frame 14's packet damaged
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("message");
        QList<qint64> ten;
        for (int i = 0; i < 10; ++i)
            ten << 100 + i * 40000;
        QList<qint64> twelve = ten;
        twelve << 400100 << 440100;
        QTest::newRow("whole") << ten.mid(0, 10) + QList<qint64> {400100, 440100, 480100, 520100, 560100, 600100, 640100, 680100, 720100, 760100}
                               << 0 << false << false << 20 << QString();
        QTest::newRow("partial record") << twelve + QList<qint64> {480100, 520100, 560100, 600100, 640100, 680100, 720100, 760100}
                                        << 24 << false << false << 20 << QString("WARNING: fixing trailing packets on: %1");
        QTest::newRow("zero times at the end") << ten + QList<qint64> {0, 0} << 0 << false << false << 20 << QString();
        QTest::newRow("10 records 20 frames") << ten << 0 << false << false << 20 << QString();
        QTest::newRow("10 records 20 frames, video without frame count") << ten << 0 << true << false << 20 << QString();
        // The frames are counted past a damaged packet (ffmpeg decodes 19).
        QTest::newRow("10 records, video without frame count, damaged packet") << ten << 0 << true << true << 19
                                                                                << QString("WARNING: 1 damaged frames of rec.mkv skipped");
        QTest::newRow("more records than frames")
            << twelve + QList<qint64> {480100, 520100, 560100, 600100, 640100, 680100, 720100, 760100, 800100, 840100}
            << 0 << false << false << 20 << QString();
        // A damaged index: the records from the first one out of order on
        // are dropped, the video's frames give the rest.
        auto unordered = [](int at, int of) {
            return QStringLiteral("WARNING: times in video index %1 do not increase from record ") + QString::number(at)
                   + QStringLiteral(" of ") + QString::number(of) + QStringLiteral(" on, index cut to ")
                   + QString::number(at) + QStringLiteral(" records");
        };
        QTest::newRow("time goes back at record 12") << twelve + QList<qint64> {100, 480100, 520100, 560100} << 0 << false << false << 20
                                                     << unordered(12, 16);
        QTest::newRow("garbage time at record 3") << ten.mid(0, 3) + QList<qint64> {-5000000000000000000LL} + ten.mid(4)
                                                  << 0 << false << false << 20 << unordered(3, 10);
        QTest::newRow("garbage first time") << QList<qint64> {std::numeric_limits<qint64>::max()} + ten.mid(1) << 0 << false
                                            << false << 20 << unordered(0, 10);
    }
    // 20 frames of video; the index is damaged in each row's way.
    void recovery()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(int, extraBytes);
        QFETCH(bool, counted);
        QFETCH(bool, damaged);
        QFETCH(int, records);
        QFETCH(QString, message);
        const QString file = path("rec.mkv");
        QFile::remove(file);
        if (counted) {
            // Written to a pipe, the Matroska file has neither duration nor
            // frame count.
            QByteArray bytes;
            QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "20", "-c:v", "libx264",
                              "-f", "matroska", "-"},
                             &bytes));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();
            if (damaged) {
                QVERIFY(kyDamagePacket(file, 14));
                QCOMPARE(kyProbeVideo(file).value("nb_read_frames").toString().toInt(), records);
            }
            kyvio::VideoCapture capture(file.toStdString(), kyvio::CAP_FFMPEG);
            QVERIFY(capture.isOpened());
            QVERIFY2(capture.get(kyvio::CAP_PROP_FRAME_COUNT) <= 0,
                     qPrintable(QString::number(capture.get(kyvio::CAP_PROP_FRAME_COUNT))));
        } else {
            QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "20", "-c:v", "libx264", file}));
        }
        writeRecords(path("rec.kyx"), KyVideoYCaptureLog::MagicV2, -1, times, extraBytes);
        TestHost host;
        QVERIFY(KyVideoYCaptureLog::checkAndRecoverLogFile(&host, file));
        QCOMPARE(host.lines.join('\n'), message.isEmpty() ? QString() : message.arg(path("rec.kyx")));
        const QStringList out = python(KyxReader, {path("rec.kyx")}).split('\n');
        QVERIFY2(out.value(0).endsWith("|1|34363248|25|64|48|0|0|0"), qPrintable(out.value(0)));
        QCOMPARE(out.size() - 1, records);
        qint64 last = -1;
        for (int i = 1; i < out.size(); ++i) {
            const qint64 t = out[i].section(' ', 0, 0).toLongLong();
            QVERIFY2(t > last, qPrintable(out[i]));
            last = t;
        }
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, file, QIODevice::ReadOnly));
        QCOMPARE(log->getFrameCount(), qint64(records));
        QVERIFY(!host.lines.join('\n').contains("not closed properly"));
    }

    // A writer killed while it records loses only the frames the encoder
    // still holds (x264's look-ahead) and those since the muxer's output
    // last reached the file: the killed video, as it lies, decodes to within
    // about half a second of its index. One key frame only, so that no key
    // frame helps.
    void killedWriterKeepsItsVideo()
    {
        const QString file = path("kept.mkv");
        const int written = 150;
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            TestHost host;
            auto* log = new KyVideoYCaptureLog(&host, file, kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25,
                                               cv::Size(W, H), "crf=23,gop_size=1000,preset=veryfast", 0, 0);
            for (int k = 0; k < written; ++k)
                log->writeFrame(frameAt(k, k * 40000, frameImage(k % 130)).data(), 0);
            QFile marker(file + ".go");
            marker.open(QIODevice::WriteOnly);
            marker.close();
            for (;;)
                ::pause();
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + ".go"), 120000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int decoded = kyProbeVideo(file).value("nb_read_frames").toString().toInt();
        const int indexed = python(KyxReader, {path("kept.kyx")}).split('\n').size() - 1;
        QCOMPARE(indexed, written);
        qInfo("%d of %d frames lost", written - decoded, written);
        QVERIFY2(written - decoded <= 14, qPrintable(QStringLiteral("%1 of %2 frames lost").arg(written - decoded).arg(written)));
    }

    // A writer killed mid-recording leaves closed flag -1; recovery makes
    // the index count what ffprobe decodes.
    void killedWriter()
    {
        const QString file = path("killed.mkv");
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            TestHost host;
            auto* log = new KyVideoYCaptureLog(&host, file, kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25, cv::Size(W, H),
                                               "crf=23,gop_size=10,preset=ultrafast", 0, 0);
            for (int k = 0;; ++k) {
                log->writeFrame(frameAt(k, k * 40000, frameImage(k % 130)).data(), 0);
                // Well past 60 frames: the encoder's frame threads hold
                // some frames back from the file for a while.
                if (k == 120) {
                    QFile marker(file + ".go");
                    marker.open(QIODevice::WriteOnly);
                }
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + ".go"), 60000);
        QTest::qWait(300);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const QString head = python(KyxReader, {path("killed.kyx")}).section('\n', 0, 0);
        QCOMPARE(head.section('|', 3, 3), QString("-1"));
        // Repair as the video source does: remux the video, then recover the index.
        const QString repaired = path("repaired.mkv");
        KyVideoRemuxThread remux(file, repaired);
        remux.start();
        QVERIFY(remux.wait(60000));
        QCOMPARE(remux.getResult(), 0);
        QVERIFY(QFile::copy(path("killed.kyx"), path("repaired.kyx")));
        TestHost host;
        QVERIFY(KyVideoYCaptureLog::checkAndRecoverLogFile(&host, repaired));
        const QStringList out = python(KyxReader, {path("repaired.kyx")}).split('\n');
        QCOMPARE(out[0].section('|', 3, 3), QString("1"));
        const QJsonObject v = kyProbeVideo(repaired);
        QVERIFY(out.size() > 60);
        QCOMPARE(v.value("nb_read_frames").toString().toInt(), out.size() - 1);
        for (int i = 2; i < out.size(); ++i)
            QVERIFY2(out[i].section(' ', 0, 0).toLongLong() > out[i - 1].section(' ', 0, 0).toLongLong(), qPrintable(out[i]));
    }
};

QTEST_GUILESS_MAIN(TestKyVideoYCaptureLog)
#include "tst_kyvideoycapturelog.moc"
