// Frame-grabber playback over the simulated kit: BGR images of Debian's
// ffmpeg (testsrc2) queued into the card's playback slots, read back from
// the slots and decoded again with OpenCV's and ffmpeg's own conversions.
#include "kysxpfplaybackbuffer.h"
#include "kysxpfvideoplayback.h"
#include "kytestsxpf.h"

#include <core/kyfixedtimer.h>
#include <core/kyreference.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

#include <thread>

namespace {
// A small frame keeps each test quick. Both sides are even, which 2x2 Bayer cells and YUV pixel
// pairs need, and the expected sizes below are computed from these two values.
const int W = 64, H = 48;

// Runs the ffmpeg command line for one frame and returns its raw bytes. A missing program or a
// timeout gives an empty array, and error output is not returned, so callers compare the byte
// count with what they expect before using the result.
QByteArray ffmpeg(const QStringList& input, const char* pixelFormat, const QByteArray& stdinBytes = {})
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error"} + input
            + QStringList{"-frames:v", "1", "-pix_fmt", pixelFormat, "-f", "rawvideo", "-"});
    if (!p.waitForStarted(30000))
        return {};
    if (!stdinBytes.isEmpty())
        p.write(stdinBytes);
    // Closing stdin gives ffmpeg its end of input. QProcess still delivers what was written before
    // the call, so the order write, then close keeps the data intact.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return {};
    return p.readAllStandardOutput();
}

// testsrc2 as an 8-bit BGR image.
cv::Mat sourceImage(int w = W, int h = H)
{
    // bgr24 is three bytes per pixel without row padding, so a 64x48 picture must be exactly 9216
    // bytes. Anything else is treated as a failed run and yields an empty Mat, which the tests
    // check for.
    const QByteArray bgr = ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=size=%1x%2").arg(w).arg(h)}, "bgr24");
    if (bgr.size() != w * h * 3)
        return {};
    // The Mat constructor only wraps the byte array's memory, and that array dies on return. The
    // clone gives the caller an image with its own pixels, which raw() also relies on when it
    // overwrites one.
    return cv::Mat(h, w, CV_8UC3, const_cast<char*>(bgr.constData())).clone();
}

// These three readers take an unaligned byte pointer and fix the byte order, so header fields can
// be read at any offset and on any host.
quint16 le16(const uint8_t* p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const uint8_t* p) { return qFromLittleEndian<quint32>(p); }
qint64 le64(const uint8_t* p) { return qFromLittleEndian<qint64>(p); }

// The low byte of every 16-bit slot of the payload (YUV and RGB carry one
// byte per slot); false when a high byte is set.
bool lowBytes(const uint8_t* payload, int count, QByteArray& out)
{
    // Here count is the number of slots, so 2 * count payload bytes are read. After a false return
    // the array has its full size but is filled only up to the offending slot.
    out.resize(count);
    for (int i = 0; i < count; ++i) {
        if (payload[2 * i + 1] != 0)
            return false;
        out[i] = char(payload[2 * i]);
    }
    return true;
}

int maxDifference(const cv::Mat& a, const cv::Mat& b)
{
    // A mismatch in size or type returns a value far above the 255 an 8-bit difference can reach,
    // so it fails any tolerance used here instead of making absdiff throw.
    if (a.size() != b.size() || a.type() != b.type())
        return 100000;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double m = 0;
    // minMaxLoc wants a single channel when it searches for extremes, so the three-channel
    // difference is viewed as one channel with three times the columns. The result is the worst
    // error over all colours.
    cv::minMaxLoc(diff.reshape(1), nullptr, &m);
    return int(m);
}
} // namespace

// Each test builds a playback from raw pointers to the device and settings, opens it, starts it
// with the timer, sends images and then inspects what the simulated card was handed. Playback
// objects are local to the tests, so they are gone before cleanup() drops the references.
class tst_KySXPFVideoPlayback : public QObject
{
    Q_OBJECT
private:
    KyTestSxpf fake;
    KyReference<KySolectrixDevice> device;
    KyReference<KySolectrixSettings> settings;
    KyReference<KyFixedTimer> timer;

    // A playback card 0 (buffer size `bufferSize`, four slots) and its
    // port `port`.
    void addCard(uint32_t bufferSize = 1 << 20, int port = 0, int cardIndex = 0, unsigned capabilities = 2)
    {
        fake.fake_sxpf_reset();
        for (int i = 0; i <= cardIndex; ++i)
            fake.fake_sxpf_add_card(bufferSize, 0, 0, capabilities, 4, 8);
        device = new KySolectrixDevice(cardIndex, port, capabilities, 0, 0, int(bufferSize), 4, 8, -1, -1, "p");
    }
    // The defaults are a valid pattern and bit depth, so a test that only cares about the format
    // is not refused for the other two. Changes reach a playback already started, since it was
    // given a pointer to this same record.
    void setFormat(int format, int bayer = 46, int bits = 12)
    {
        settings->replaySensorFormat = unsigned(format);
        settings->replayBayerMethod = unsigned(bayer);
        settings->replaySensorBits = unsigned(bits);
    }
    // The n-th slot the card was handed and its bytes.
    const uint8_t* queued(int card, int n, int* slot = nullptr, uint32_t* sizeWord = nullptr)
    {
        int s = -1;
        uint32_t w = 0;
        if (fake.fake_sxpf_queued(card, n, &s, &w) != 0)
            return nullptr;
        if (slot)
            *slot = s;
        if (sizeWord)
            *sizeWord = w;
        return fake.fake_sxpf_slot_data(card, s);
    }

private slots:
    void initTestCase()
    {
        // Without the simulated kit no test can run, and a failure here makes Qt Test skip them
        // all.
        QVERIFY(fake.load());
        QLoggingCategory::setFilterRules("pelkora.sxpf.warning=false");
    }
    // Runs before each data row as well as each plain test, so no slot, setting or clock value
    // carries over. Tests needing another card call addCard() again, which resets the kit once
    // more.
    void init()
    {
        settings = new KySolectrixSettings;
        settings->replayBayerMethod = 46; // a new record's 0 is no pattern
        timer = new KyFixedTimer;
        addCard();
    }
    void cleanup()
    {
        device = nullptr;
        settings = nullptr;
        timer = nullptr;
    }

    void header_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("container");
        QTest::addColumn<int>("sampleBits");
        QTest::addColumn<int>("columns");
        QTest::addColumn<quint32>("frameSize");
        QTest::addColumn<quint32>("sizeWord");
        // Sizes include the 64-byte header. RAW uses one 16-bit slot per pixel, 64 * 48 * 2 + 64 =
        // 6208 bytes; YUV and RGB565 use two, 12352 bytes.
        const quint32 raw = W * H * 2 + 64, four = W * H * 4 + 64;
        QTest::newRow("RAW port 0") << 0 << 0 << 16 << 10 << W << raw << raw;
        // The size word carries the port in its top two bits and the frame size below them: port 2
        // gives 2 << 30 = 0x80000000, port 3 gives 0xC0000000. The column count is 128 because
        // each pixel takes two slots.
        QTest::newRow("UYVY port 2") << 1 << 2 << 32 << 32 << 2 * W << four << (0x80000000u | four);
        QTest::newRow("RGB565 port 3") << 5 << 3 << 16 << 32 << 2 * W << four << (0xC0000000u | four);
        // Formats whose pixels are not converted still send a frame, but it is just the header:
        // size 64, with container and sample bits 0. The columns stay at the image width.
        QTest::newRow("CSI-2 port 1: header only") << 6 << 1 << 0 << 0 << W << 64u << (0x40000000u | 64u);
        QTest::newRow("CSI-2 port 0") << 6 << 0 << 0 << 0 << W << 64u << 64u;
        QTest::newRow("inverted UYVY: header only") << 4 << 0 << 0 << 0 << W << 64u << 64u;
    }
    void header()
    {
        QFETCH(int, format);
        QFETCH(int, port);
        QFETCH(int, container);
        QFETCH(int, sampleBits);
        QFETCH(int, columns);
        QFETCH(quint32, frameSize);
        QFETCH(quint32, sizeWord);
        // Card 1 rather than 0 makes a mix-up of card indexes visible, both in the kit calls and
        // in the header's card field.
        addCard(1 << 20, port, 1);
        setFormat(format, 46, 10);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open());
        QVERIFY(playback.start(timer.data()));
        // The playback stream of port 0 is bit 2 of the mask, so port 3 is 4 << 3 = 32.
        QCOMPARE(fake.fake_sxpf_stream_mask(1), 4u << port);
        QCOMPARE(fake.fake_sxpf_alloc_value(1), 2500u);
        QVERIFY(playback.playbackFrame(cv::Mat(H, W, CV_8UC3, cv::Scalar(1, 2, 3)), 10, 20));
        int slot = -1;
        uint32_t word = 0;
        const uint8_t* f = queued(1, 0, &slot, &word);
        QVERIFY(f);
        QCOMPARE(word, sizeWord);
        QCOMPARE(le32(f), frameSize);
        QCOMPARE(int(f[4]), 0);
        QCOMPARE(int(f[5]), 1);
        // Card index in the high nibble, port in the low one: card 1, port 2 reads 0x12.
        QCOMPARE(int(f[6]), 0x10 | port); // card 1, port
        QCOMPARE(int(le16(f + 8)), 64);
        QCOMPARE(int(f[10]), container);
        QCOMPARE(int(f[11]), sampleBits);
        QCOMPARE(int(le16(f + 12)), H);
        QCOMPARE(int(le16(f + 14)), columns);
        // The times 10 and 20 passed above must not show up: with synchronous playback off, both
        // time fields hold -1.
        QCOMPARE(le64(f + 16), qint64(-1)); // no synchronous playback
        QCOMPARE(le64(f + 24), qint64(-1));
        QCOMPARE(le32(f + 36), 162u);
        // The 162 stored just before is added to the image width, not to the slot columns, so the
        // value is (64 + 162) * 220 = 49720 for the two-slot formats as well.
        QCOMPARE(le32(f + 40), quint32((W + 162) * 220));
        QCOMPARE(le32(f + 32), 0u);
        // Bytes 44 to 63 fill the header up to its 64 bytes and must be zero, so nothing of the
        // slot's earlier content is left in them.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(f + 44), 20), QByteArray(20, 0));
        playback.release();
    }

    // Frame times are on the timer's clock in microseconds and must be converted to card ticks, 40
    // per microsecond here. The start lies 500000 - 200000 = 300000 us ahead, so 40000000 +
    // 12000000 = 52000000; the end lies 340000 us ahead, giving 53600000.
    void synchronousTicks()
    {
        settings->synchronousPlayback = true;
        fake.fake_sxpf_set_ticks(0, 40000000); // card clock 1 s
        timer->setCurrentTimeInUs(200000);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        QVERIFY(playback.playbackFrame(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), 500000, 540000));
        const uint8_t* f = queued(0, 0);
        QVERIFY(f);
        QCOMPARE(le64(f + 16), qint64(52000000));
        QCOMPARE(le64(f + 24), qint64(53600000));
    }

    // The limit is strict: a 1920x1080 frame takes 4147264 bytes with its header and fits a buffer
    // of 4147265, but not one of 4147264.
    void frameSizeBelowCapacity_data()
    {
        QTest::addColumn<quint32>("bufferSize");
        QTest::addColumn<bool>("sent");
        const quint32 size = 1920 * 1080 * 2 + 64;
        QTest::newRow("buffer one byte larger") << size + 1 << true;
        QTest::newRow("buffer equal to the frame") << size << false;
    }
    void frameSizeBelowCapacity()
    {
        QFETCH(quint32, bufferSize);
        QFETCH(bool, sent);
        addCard(bufferSize);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        const cv::Mat image(1080, 1920, CV_8UC3, cv::Scalar::all(7));
        QCOMPARE(playback.playbackFrame(image, 0, 0), sent);
        // A refused frame must not reach the card at all, not even as a bare header.
        QCOMPARE(fake.fake_sxpf_queued_count(0), sent ? 1 : 0);
        if (sent) {
            const uint8_t* f = queued(0, 0);
            QCOMPARE(le32(f), 1920u * 1080 * 2 + 64);
            QCOMPARE(le32(f + 40), (1920u + 162) * 220);
        } else {
            QCOMPARE(playback.getLastErrorText(),
                QStringLiteral("SXPF: frame size exceeds maximum buffer size: 4147264"));
        }
    }

    // Samples are the 8-bit channel value shifted to the sensor depth. White shows the scaling: 12
    // bits gives 255 << 4 = 0x0FF0, 16 bits gives 0xFF00, 6 bits gives 255 >> 2 = 63 and 1 bit
    // gives 1.
    void raw_data()
    {
        QTest::addColumn<int>("bayer");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("white"); // the sample of channel value 255
        // [row parity][column parity] -> channel 0 blue, 1 green, 2 red
        QTest::addColumn<QVector<int>>("pattern");
        QTest::newRow("46 BG, 12 bits") << 46 << 12 << 0x0FF0 << QVector<int>{0, 1, 1, 2};
        QTest::newRow("47 GB, 8 bits") << 47 << 8 << 255 << QVector<int>{1, 0, 2, 1};
        QTest::newRow("48 RG, 16 bits") << 48 << 16 << 0xFF00 << QVector<int>{2, 1, 1, 0};
        QTest::newRow("49 GR, 6 bits") << 49 << 6 << 63 << QVector<int>{1, 2, 0, 1};
        QTest::newRow("46 BG, 1 bit") << 46 << 1 << 1 << QVector<int>{0, 1, 1, 2};
    }
    void raw()
    {
        QFETCH(int, bayer);
        QFETCH(int, bits);
        QFETCH(int, white);
        QFETCH(QVector<int>, pattern);
        cv::Mat image = sourceImage();
        QVERIFY(!image.empty());
        // All three channels are 255 here, so the first sample is the same for any pattern and
        // checks the bit scaling on its own.
        image.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 255, 255);
        setFormat(0, bayer, bits);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        QVERIFY(playback.playbackFrame(image, 0, 0));
        const uint8_t* f = queued(0, 0);
        QVERIFY(f);
        const uint8_t* s = f + 64;
        QCOMPARE(int(le16(s)), white);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The parities of row and column pick one of four entries. With code 46, pixel (1,
                // 0) has index 1 and takes green, while (1, 1) has index 3 and takes red.
                const int v = image.at<cv::Vec3b>(y, x)[pattern[(y & 1) * 2 + (x & 1)]];
                const int expected = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
                const int got = le16(s + 2 * (y * W + x));
                if (got != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2: %3, expected %4").arg(x).arg(y).arg(got).arg(expected)));
            }
    }

    void yuv_data()
    {
        QTest::addColumn<int>("format");
        // The list is indexed by component and gives the slot. For Y-U-Y-V, U sits in slot 1, the
        // first Y in slot 0, V in slot 3 and the second Y in slot 2.
        QTest::addColumn<QVector<int>>("order"); // positions of U0, Y0, V0, Y1 in the four slots
        QTest::newRow("1 U-Y-V-Y") << 1 << QVector<int>{0, 1, 2, 3};
        QTest::newRow("2 Y-U-Y-V") << 2 << QVector<int>{1, 0, 3, 2};
        QTest::newRow("3 Y-V-Y-U") << 3 << QVector<int>{3, 0, 1, 2};
    }
    void yuv()
    {
        QFETCH(int, format);
        QFETCH(QVector<int>, order);
        const cv::Mat image = sourceImage();
        QVERIFY(!image.empty());
        setFormat(format);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        QVERIFY(playback.playbackFrame(image, 0, 0));
        const uint8_t* f = queued(0, 0);
        QVERIFY(f);
        QByteArray bytes;
        QVERIFY2(lowBytes(f + 64, W * H * 2, bytes), "a slot's high byte is set");
        // Back to full-resolution YUV, each pair sharing the first pixel's
        // chroma, and through OpenCV's inverse (code 84).
        cv::Mat yuv(H, W, CV_8UC3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += 2) {
                // Two payload bytes per pixel, so a pair spans four. The pair at x = 2, y = 1
                // starts at (64 + 2) * 2 = 132.
                const char* q = bytes.constData() + (y * W + x) * 2;
                const uchar u = uchar(q[order[0]]), y0 = uchar(q[order[1]]), v = uchar(q[order[2]]),
                            y1 = uchar(q[order[3]]);
                yuv.at<cv::Vec3b>(y, x) = cv::Vec3b(y0, u, v);
                yuv.at<cv::Vec3b>(y, x + 1) = cv::Vec3b(y1, u, v);
            }
        cv::Mat back;
        cv::cvtColor(yuv, back, 84);
        // The 4:2:2 loss alone: the source's own YUV with the second
        // pixel's chroma replaced by the first's.
        cv::Mat model;
        cv::cvtColor(image, model, 82);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += 2) {
                model.at<cv::Vec3b>(y, x + 1)[1] = model.at<cv::Vec3b>(y, x)[1];
                model.at<cv::Vec3b>(y, x + 1)[2] = model.at<cv::Vec3b>(y, x)[2];
            }
        cv::Mat expected;
        cv::cvtColor(model, expected, 84);
        // An exact match can be demanded because both images go through the same inverse
        // conversion, so its rounding is identical on both sides. A chroma average over the pair,
        // or swapped U and V, would show up here.
        QCOMPARE(maxDifference(back, expected), 0);
    }

    // Each 16-bit pixel is sent as two slots with one byte in each. Joining the low bytes gives
    // back a plain 565 image, which ffmpeg decodes independently of the code under test.
    void rgb565()
    {
        const cv::Mat image = sourceImage();
        QVERIFY(!image.empty());
        setFormat(5);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        QVERIFY(playback.playbackFrame(image, 0, 0));
        const uint8_t* f = queued(0, 0);
        QVERIFY(f);
        QByteArray bytes;
        QVERIFY2(lowBytes(f + 64, W * H * 2, bytes), "a slot's high byte is set");
        // bgr565le has blue in the top five bits and the low byte first, so this name fixes both
        // the channel order and the byte order expected in the slots.
        const QByteArray bgr = ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgr565le", "-s", QString("%1x%2").arg(W).arg(H),
                                          "-i", "-"},
            "bgr24", bytes);
        QCOMPARE(bgr.size(), W * H * 3);
        const cv::Mat decoded(H, W, CV_8UC3, const_cast<char*>(bgr.constData()));
        // Five bits per channel drop the lowest three, an error of up to 7. A swapped channel or
        // byte order in this colourful picture would go far beyond that.
        QVERIFY2(maxDifference(decoded, image) <= 7, qPrintable(QString::number(maxDifference(decoded, image))));
    }

    // Each row breaks one precondition and leaves the others valid, so the message tells which
    // check fired. In the last row 32768 pixels need 65536 slot columns, one more than a 16-bit
    // header field can hold.
    void refused_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bayer");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("error");
        QTest::newRow("Bayer code 50") << 0 << 50 << 12 << CV_8UC3 << 8 << "SXPF: unsupported bayer methodh: 50";
        QTest::newRow("17 sensor bits") << 0 << 46 << 17 << CV_8UC3 << 8 << "SXPF: BPP setting overflows: 17";
        QTest::newRow("grey image") << 0 << 46 << 12 << CV_8UC1 << 8 << "SXPF: playback image is not an 8-bit BGR image";
        QTest::newRow("odd YUV width") << 1 << 46 << 12 << CV_8UC3 << 7
                                       << "SXPF: odd image width for YUV 4:2:2 playback: 7";
        QTest::newRow("YUV columns beyond the header") << 1 << 46 << 12 << CV_8UC3 << 32768
                                                       << "SXPF: image too large for the frame header: 32768x1";
    }
    void refused()
    {
        QFETCH(int, format);
        QFETCH(int, bayer);
        QFETCH(int, bits);
        QFETCH(int, type);
        QFETCH(int, width);
        QFETCH(QString, error);
        setFormat(format, bayer, bits);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        // The very wide image gets a single row, which keeps it small; its height plays no part in
        // the refusal.
        QVERIFY(!playback.playbackFrame(cv::Mat(width > 1000 ? 1 : 4, width, type, cv::Scalar::all(9)), 0, 0));
        QCOMPARE(playback.getLastErrorText(), error);
        QCOMPARE(fake.fake_sxpf_queued_count(0), 0);
        // Both slots are still free.
        setFormat(0);
        // Two good frames in a row prove that the refusal kept no slot: with only two slots, a
        // lost one would make the second call fail.
        const cv::Mat good(4, 8, CV_8UC3, cv::Scalar::all(9));
        QVERIFY(playback.playbackFrame(good, 0, 0));
        QVERIFY(playback.playbackFrame(good, 0, 0));
        QCOMPARE(fake.fake_sxpf_queued_count(0), 2);
    }

    // A slot is taken before the kit is asked to queue it, so a failed release must put it back.
    // Both frames after the failure go through only if that happened.
    void queueRefusedByTheKit()
    {
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        fake.fake_sxpf_fail_release(0, 1);
        const cv::Mat image(4, 8, CV_8UC3, cv::Scalar::all(9));
        QVERIFY(!playback.playbackFrame(image, 0, 0));
        QCOMPARE(playback.getLastErrorText(), QStringLiteral("ERROR: sxpf_release_frame failed: -5"));
        fake.fake_sxpf_fail_release(0, 0);
        QVERIFY(playback.playbackFrame(image, 0, 0));
        QVERIFY(playback.playbackFrame(image, 0, 0));
    }

    void slotsTakeTurns()
    {
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        const cv::Mat image(4, 8, CV_8UC3, cv::Scalar::all(9));
        QVERIFY(playback.playbackFrame(image, 0, 0));
        QVERIFY(playback.playbackFrame(image, 0, 0));
        // Playback owns two slots even though the card has four, so a third frame is refused until
        // the card reports one of them done.
        QVERIFY(!playback.playbackFrame(image, 0, 0));
        QCOMPARE(playback.getLastErrorText(), QStringLiteral("SXPF - No free buffer for playback available"));
        int first = -1, second = -1;
        QVERIFY(queued(0, 0, &first) && queued(0, 1, &second));
        QVERIFY(first != second);
        // A frame event of a slot not ours, a capture error and then the
        // card done with the second slot: that one is used next.
        volatile bool running = true;
        // The slot index travels in the top byte of the event data, so slot 1 arrives as
        // 0x01000000. Neither of these two events may free a slot, hence the refused frame after
        // them.
        fake.fake_sxpf_push_event(0, 1, 3u << 24);
        fake.fake_sxpf_push_event(0, 3, 0x42);
        playback.processEvents(30000, running);
        QVERIFY(!playback.playbackFrame(image, 0, 0));
        fake.fake_sxpf_push_event(0, 1, uint32_t(second) << 24);
        playback.processEvents(30000, running);
        QVERIFY(playback.playbackFrame(image, 0, 0));
        int third = -1;
        QVERIFY(queued(0, 2, &third));
        QCOMPARE(third, second);
    }

    void processEventsStopsWhenToldTo()
    {
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        volatile bool running = true;
        std::thread stopper([&running] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            running = false;
        });
        QElapsedTimer clock;
        clock.start();
        // The time allowed is far longer than the test accepts, so the cleared flag has to end the
        // loop, without any event arriving to wake it.
        playback.processEvents(10000000, running);
        // Join before the checks: a failing QVERIFY returns at once, and destroying a std::thread
        // that is still joinable terminates the program.
        stopper.join();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // The lower bound shows that the call really waited. It is below 50 because the thread may
        // begin its sleep before the clock starts.
        QVERIFY(clock.elapsed() >= 40);
    }

    void startFailures_data()
    {
        QTest::addColumn<unsigned>("capabilities");
        // The limit is the number of slots the card grants: 0 refuses the first and 1 the second,
        // while -1 sets no limit.
        QTest::addColumn<int>("allocLimit");
        QTest::addColumn<QString>("error");
        QTest::newRow("no playback on the card") << 1u << -1 << "SXPF - ERROR: failed to start playback: "
                                                                 "Failed to start playback SXPF stream, index: 0";
        QTest::newRow("slot 0 refused") << 2u << 0 << "SXPF - failed to allocate playback buffer 0";
        QTest::newRow("slot 1 refused") << 2u << 1 << "SXPF - failed to allocate playback buffer 1";
    }
    void startFailures()
    {
        QFETCH(unsigned, capabilities);
        QFETCH(int, allocLimit);
        QFETCH(QString, error);
        addCard(1 << 20, 0, 0, capabilities);
        fake.fake_sxpf_alloc_limit(0, allocLimit);
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open());
        QVERIFY(!playback.start(timer.data()));
        QCOMPARE(playback.getLastErrorText(), error);
        // A refused slot comes after the stream was started, so start() has to undo its own work.
        // With limit 1 that includes a state where one slot was already granted.
        if (allocLimit >= 0) {
            // The stream is stopped and the port closed again.
            QVERIFY(!playback.isOpened());
            QCOMPARE(fake.fake_sxpf_stream_mask(0), 0u);
            QCOMPARE(fake.fake_sxpf_open_count(), 0);
        }
        // Without slots frames are refused and events ignored.
        QVERIFY(!playback.playbackFrame(cv::Mat(4, 8, CV_8UC3), 0, 0));
        volatile bool running = true;
        // The event names slot 0, which in the last row had been granted before the failure; it
        // must not bring that slot back into use.
        fake.fake_sxpf_push_event(0, 1, 0);
        playback.processEvents(20000, running);
        QVERIFY(!playback.start(nullptr));
    }

    void releaseHandsFreeSlotsBack()
    {
        KySXPFVideoPlayback playback(device.data(), settings.data());
        QVERIFY(playback.open() && playback.start(timer.data()));
        QVERIFY(playback.playbackFrame(cv::Mat(4, 8, CV_8UC3, cv::Scalar::all(1)), 0, 0));
        int sent = -1;
        QVERIFY(queued(0, 0, &sent));
        playback.release();
        QVERIFY(!playback.isOpened());
        QCOMPARE(fake.fake_sxpf_stream_mask(0), 0u);
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
        // Only the slot that was never queued goes back, with size 0; the
        // queued one belongs to the card.
        QCOMPARE(fake.fake_sxpf_queued_count(0), 2);
        int slot = -1;
        // Starts at 1 so that the zero checked below must have come from the kit.
        uint32_t word = 1;
        QVERIFY(queued(0, 1, &slot, &word));
        QVERIFY(slot != sent);
        QCOMPARE(word, 0u);
    }

    // No release() is called here, so dropping the objects has to stop the stream and close the
    // port. The copy counts as open as well, yet after both are gone the open count must be
    // exactly 0.
    void droppedWhilePlaying()
    {
        {
            KySXPFVideoPlayback playback(device.data(), settings.data());
            QVERIFY(playback.open() && playback.start(timer.data()));
            KySXPFVideoPlayback copy(playback);
            QVERIFY(copy.isOpened());
        }
        QCOMPARE(fake.fake_sxpf_stream_mask(0), 0u);
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
    }
};

// The main function runs without a GUI, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_KySXPFVideoPlayback)
#include "tst_kysxpfvideoplayback.moc"
