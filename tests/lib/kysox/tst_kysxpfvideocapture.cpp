// Frame-grabber capture over the simulated kit: frames of Debian's ffmpeg
// (testsrc2) put into the card's slots in the frame header, decoded and
// compared with OpenCV's and ffmpeg's own conversions.
#include "kysxpfvideocapture.h"
#include "kytestsxpf.h"

#include <localcaptureopeners.h>
#include <videocapture.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

#include <thread>

namespace {
const int W = 64, H = 48;

QByteArray ffmpegFrame(const char* pixelFormat, int w = W, int h = H)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", QString("testsrc2=size=%1x%2").arg(w).arg(h), "-frames:v",
                          "1", "-pix_fmt", pixelFormat, "-f", "rawvideo", "-"});
    if (!p.waitForFinished(30000))
        return {};
    return p.readAllStandardOutput();
}

// A frame buffer: 32-byte header, then the payload.
QByteArray frameBuffer(const QByteArray& payload, int bitsPerContainer, int sampleBits, int rows, int columns,
    int extraFrameSize = 0)
{
    QByteArray f(32, 0);
    f += payload;
    const uint32_t size = uint32_t(f.size() + extraFrameSize);
    std::memcpy(f.data(), &size, 4);
    f[8] = 32;
    f[10] = char(bitsPerContainer);
    f[11] = char(sampleBits);
    f[12] = char(rows & 0xFF);
    f[13] = char(rows >> 8);
    f[14] = char(columns & 0xFF);
    f[15] = char(columns >> 8);
    return f;
}

// Every byte in a 16-bit slot (the card's container for YUV and RGB).
QByteArray spread(const QByteArray& bytes)
{
    QByteArray out(bytes.size() * 2, 0);
    for (int i = 0; i < bytes.size(); ++i)
        out[2 * i] = bytes[i];
    return out;
}

uint8_t reverse(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= uint8_t(0x80 >> i);
    return r;
}

// CSI-2 lines from 16-bit samples (values of `bits` bits).
QByteArray csi2Lines(const std::vector<std::vector<unsigned>>& rows, int type, int bits)
{
    QByteArray out;
    for (const auto& px : rows) {
        QByteArray payload;
        const size_t n = px.size();
        if (bits == 8)
            for (unsigned v : px)
                payload += char(v);
        if (bits == 10)
            for (size_t x = 0; x < n; x += 4) {
                uint8_t low = 0;
                for (int k = 0; k < 4; ++k) {
                    payload += char(px[x + k] >> 2);
                    low |= uint8_t((px[x + k] & 3) << (2 * k));
                }
                payload += char(low);
            }
        if (bits == 12)
            for (size_t x = 0; x < n; x += 2) {
                payload += char(px[x] >> 4);
                payload += char(px[x + 1] >> 4);
                payload += char((px[x] & 0xF) | ((px[x + 1] & 0xF) << 4));
            }
        if (bits == 14)
            for (size_t x = 0; x < n; x += 4) {
                for (int k = 0; k < 4; ++k)
                    payload += char(px[x + k] >> 6);
                payload += char((px[x] & 0x3F) | ((px[x + 1] & 0x03) << 6));
                payload += char(((px[x + 1] >> 2) & 0x0F) | ((px[x + 2] & 0x0F) << 4));
                payload += char(((px[x + 2] >> 4) & 0x03) | ((px[x + 3] & 0x3F) << 2));
            }
        if (bits == 6 || bits == 7) {
            const size_t group = bits == 6 ? 4 : 8;
            for (size_t x = 0; x < n; x += group) {
                uint64_t v = 0;
                for (size_t k = 0; k < group; ++k)
                    v |= uint64_t(px[x + k]) << (bits * k);
                for (int k = 0; k < bits * int(group) / 8; ++k)
                    payload += char(v >> (8 * k));
            }
        }
        const int wc = payload.size();
        QByteArray line("\xB8\xB8\xB8\xB8", 4);
        line += char(type);
        line += char(wc & 0xFF);
        line += char(wc >> 8);
        line += char(0);
        line += payload;
        line += QByteArray(4, '\x55');
        out += line;
    }
    return out;
}

std::vector<std::vector<unsigned>> grayRows(const QByteArray& gray16, int bits, int w, int h)
{
    std::vector<std::vector<unsigned>> rows{size_t(h), std::vector<unsigned>(size_t(w))};
    const auto* s = reinterpret_cast<const uint16_t*>(gray16.constData());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rows[size_t(y)][size_t(x)] = s[y * w + x] >> (16 - bits);
    return rows;
}

int maxDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return 100000;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double m = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &m);
    return int(m);
}
} // namespace

class tst_KySXPFVideoCapture : public QObject
{
    Q_OBJECT
private:
    KyTestSxpf fake;
    KyReference<KySolectrixDevice> device;

    KySolectrixSettings settings(int format, int code, int bits = 12, int depth = 0)
    {
        KySolectrixSettings s;
        s.sensorFormat = unsigned(format);
        s.bayerMethod = unsigned(code);
        s.sensorBits = unsigned(bits);
        s.outputDepth = unsigned(depth);
        return s;
    }
    // One frame through the card: put into slot 0, grab, retrieve.
    bool capture(KySXPFVideoCapture& cap, const QByteArray& frame, cv::Mat& out)
    {
        if (fake.fake_sxpf_put_frame(0, 0, frame.constData(), uint32_t(frame.size())) != 0)
            return false;
        if (!cap.grab())
            return false;
        return cap.retrieve(out);
    }

private slots:
    void initTestCase() { QVERIFY(fake.load()); }
    void init()
    {
        fake.fake_sxpf_reset();
        fake.fake_sxpf_add_card(1 << 20, 0, 0, 1, 4, 8);
        device = new KySolectrixDevice(0, 0, 1, 0, 0, 1 << 20, 4, 8, -1, -1, "d");
    }
    void cleanup() { device = nullptr; }

    void yuv_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("UYVY") << 1 << "uyvy422" << int(cv::COLOR_YUV2BGR_UYVY) << false;
        QTest::newRow("YUYV") << 2 << "yuyv422" << int(cv::COLOR_YUV2BGR_YUY2) << false;
        QTest::newRow("YVYU") << 3 << "yvyu422" << int(cv::COLOR_YUV2BGR_YVYU) << false;
        QTest::newRow("UYVY bit-reversed") << 4 << "uyvy422" << int(cv::COLOR_YUV2BGR_UYVY) << true;
    }
    void yuv()
    {
        QFETCH(int, format);
        QFETCH(QString, pixelFormat);
        QFETCH(int, code);
        QFETCH(bool, reversed);
        const QByteArray yuv = ffmpegFrame(pixelFormat.toLatin1().constData());
        QCOMPARE(yuv.size(), W * H * 2);
        QByteArray onCard = yuv;
        if (reversed)
            for (char& c : onCard)
                c = char(reverse(uint8_t(c)));
        KySolectrixSettings s = settings(format, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0));
        QVERIFY(cap.start());
        cv::Mat out;
        QVERIFY(capture(cap, frameBuffer(spread(onCard), 16, 8, H, W * 2), out));
        cv::Mat expected;
        cv::cvtColor(cv::Mat(H, W, CV_8UC2, const_cast<char*>(yuv.constData())), expected, code);
        QCOMPARE(maxDifference(out, expected), 0);
        QCOMPARE(cap.get(3), double(W));
        QCOMPARE(cap.get(4), double(H));
        QCOMPARE(cap.get(5), 0.0);
        QCOMPARE(fake.fake_sxpf_released_count(0), 1);
        cap.release();
        QVERIFY(!cap.isOpened());
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
    }

    void yuvSizes()
    {
        // 1280 x 720 in 2560 columns of 16-bit containers: 3686400 input bytes.
        fake.fake_sxpf_reset();
        fake.fake_sxpf_add_card(8 << 20, 0, 0, 1, 2, 8);
        device = new KySolectrixDevice(0, 0, 1, 0, 0, 8 << 20, 2, 8, -1, -1, "d");
        KySolectrixSettings s = settings(1, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        cv::Mat out;
        QVERIFY(capture(cap, frameBuffer(QByteArray(3686400, '\x80'), 16, 8, 720, 2560), out));
        QCOMPARE(out.cols, 1280);
        QCOMPARE(out.rows, 720);
        cap.release();
    }

    void rgb565()
    {
        const QByteArray rgb = ffmpegFrame("bgr565le");
        // ffmpeg's own reading of those bgr565le bytes.
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr565le", "-s", QString("%1x%2").arg(W).arg(H),
                              "-i", "-", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
        QVERIFY(p.waitForStarted());
        p.write(rgb);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        const QByteArray bgr24 = p.readAllStandardOutput();
        QCOMPARE(bgr24.size(), W * H * 3);
        QCOMPARE(rgb.size(), W * H * 2);
        QByteArray cells;
        for (int i = 0; i < W * H; ++i) {
            cells += rgb[2 * i];
            cells += char(0);
            cells += rgb[2 * i + 1];
            cells += char(0);
        }
        KySolectrixSettings s = settings(5, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        cv::Mat out;
        QVERIFY(capture(cap, frameBuffer(cells, 16, 8, H, W * 2), out));
        QVERIFY(maxDifference(out, cv::Mat(H, W, CV_8UC3, const_cast<char*>(bgr24.constData()))) <= 7);
        cap.release();
    }

    void rgb565FullScale_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("red");
        QTest::newRow("white 8") << 0 << 0xFFFF << 248 << 252 << 248;
        QTest::newRow("green 8") << 0 << 0x07E0 << 0 << 252 << 0;
        QTest::newRow("green low bit 8") << 0 << 0x0020 << 0 << 4 << 0;
        QTest::newRow("white 16") << 2 << 0xFFFF << 0xF800 << 0xFC00 << 0xF800;
        QTest::newRow("green 16") << 2 << 0x07E0 << 0 << 0xFC00 << 0;
    }
    void rgb565FullScale()
    {
        QFETCH(int, depth);
        QFETCH(int, value);
        QFETCH(int, blue);
        QFETCH(int, green);
        QFETCH(int, red);
        // v: blue field in bits 11-15 here is what the card calls the high
        // bits; the pixel's channels follow the decoder's byte order.
        QByteArray cells;
        for (int i = 0; i < 4; ++i)
            cells += QByteArray(1, char(value & 0xFF)) + char(0) + char(value >> 8) + char(0);
        KySolectrixSettings s = settings(5, 0, 12, depth);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.parseRAWFrame(frameBuffer(cells, 16, 8, 2, 4).data()));
        cv::Mat out;
        QVERIFY(cap.retrieve(out));
        const int b = depth ? out.at<cv::Vec3w>(1, 1)[0] : out.at<cv::Vec3b>(1, 1)[0];
        const int g = depth ? out.at<cv::Vec3w>(1, 1)[1] : out.at<cv::Vec3b>(1, 1)[1];
        const int r = depth ? out.at<cv::Vec3w>(1, 1)[2] : out.at<cv::Vec3b>(1, 1)[2];
        QCOMPARE(b, blue);
        QCOMPARE(g, green);
        QCOMPARE(r, red);
    }

    void raw16_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("value");
        QTest::newRow("12 bits 16-bit out") << 12 << 2 << 0x0ABC << 0xABC0;
        QTest::newRow("12 bits 8-bit out") << 12 << 0 << 0x0ABC << 0xAB;
        QTest::newRow("12 bits high bits masked") << 12 << 2 << 0xFABC << 0xABC0;
        QTest::newRow("12 bits high bits masked 8") << 12 << 0 << 0xFABC << 0xAB;
        QTest::newRow("16 bits") << 16 << 2 << 0xFABC << 0xFABC;
        QTest::newRow("20 bits") << 20 << 2 << 0x1234 << 0x1234;
        QTest::newRow("10 bits") << 10 << 2 << 0x03FF << 0xFFC0;
    }
    void raw16()
    {
        QFETCH(int, bits);
        QFETCH(int, depth);
        QFETCH(int, sample);
        QFETCH(int, value);
        QByteArray payload;
        for (int i = 0; i < 16; ++i)
            payload += char(sample & 0xFF) + QByteArray(1, char(sample >> 8));
        KySolectrixSettings s = settings(0, cv::COLOR_GRAY2BGR, bits, depth);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        cv::Mat out;
        QVERIFY(capture(cap, frameBuffer(payload, 16, bits, 4, 4), out));
        const int got = depth ? out.at<cv::Vec3w>(3, 3)[1] : out.at<cv::Vec3b>(3, 3)[1];
        QCOMPARE(got, value);
        cap.release();
    }

    void raw16Bayer()
    {
        const QByteArray gray = ffmpegFrame("gray16le");
        QCOMPARE(gray.size(), W * H * 2);
        KySolectrixSettings s = settings(0, cv::COLOR_BayerBG2BGR, 16, 2);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        cv::Mat out, expected;
        QVERIFY(capture(cap, frameBuffer(gray, 16, 16, H, W), out));
        cv::cvtColor(cv::Mat(H, W, CV_16UC1, const_cast<char*>(gray.constData())), expected, cv::COLOR_BayerBG2BGR);
        QCOMPARE(maxDifference(out, expected), 0);
        cap.release();
    }

    // Frames the decoder must not read: each is rejected and the next
    // good frame comes out.
    void rejected_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QByteArray>("frame");
        // 32-bit containers: 4 bytes a pixel, twice what the image holds.
        QTest::newRow("RAW16 depth 2 too long") << 0 << 2 << frameBuffer(QByteArray(4 * 16, 1), 32, 16, 4, 4);
        QTest::newRow("RAW16 depth 0 too long") << 0 << 0 << frameBuffer(QByteArray(4 * 16, 1), 32, 16, 4, 4);
        QTest::newRow("header past frame size") << 0 << 0 << frameBuffer(QByteArray(16, 1), 16, 16, 4, 4);
        QTest::newRow("larger than a slot") << 0 << 0 << frameBuffer(QByteArray(32, 1), 16, 16, 4, 4, 1 << 20);
    }
    void rejected()
    {
        QFETCH(int, format);
        QFETCH(int, depth);
        QFETCH(QByteArray, frame);
        KySolectrixSettings s = settings(format, cv::COLOR_GRAY2BGR, 16, depth);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        QCOMPARE(fake.fake_sxpf_put_frame(0, 1, frame.constData(), uint32_t(qMin(frame.size(), 1 << 20))), 0);
        QByteArray good(32, '\x10');
        cv::Mat out;
        QVERIFY(capture(cap, frameBuffer(good, 16, 16, 4, 4), out));
        QCOMPARE(fake.fake_sxpf_released_count(0), 2);
        QCOMPARE(out.rows, 4);
        QCOMPARE(out.cols, 4);
        QCOMPARE(int(depth ? out.at<cv::Vec3w>(0, 0)[0] : out.at<cv::Vec3b>(0, 0)[0]), depth ? 0x1010 : 0x10);
        cap.release();
    }

    void csi2_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("depth");
        for (int depth : {0, 2}) {
            const QByteArray d = depth ? " 16" : " 8";
            QTest::newRow("RAW6" + d) << 0x28 << 6 << depth;
            QTest::newRow("RAW7" + d) << 0x29 << 7 << depth;
            QTest::newRow("RAW8" + d) << 0x2A << 8 << depth;
            QTest::newRow("RAW10" + d) << 0x2B << 10 << depth;
            QTest::newRow("RAW12" + d) << 0x2C << 12 << depth;
            QTest::newRow("RAW14" + d) << 0x2D << 14 << depth;
        }
    }
    void csi2()
    {
        QFETCH(int, type);
        QFETCH(int, bits);
        QFETCH(int, depth);
        const QByteArray gray = ffmpegFrame("gray16le");
        const auto rows = grayRows(gray, bits, W, H);
        const QByteArray lines = csi2Lines(rows, type, bits);
        const int lineLength = lines.size() / H;
        KySolectrixSettings s = settings(6, cv::COLOR_GRAY2BGR, bits, depth);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        cv::Mat out;
        QVERIFY(capture(cap, frameBuffer(lines, 8, bits, H, lineLength), out));
        QCOMPARE(out.cols, W);
        QCOMPARE(out.rows, H);
        QCOMPARE(cap.get(3), double(W));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const unsigned v = rows[size_t(y)][size_t(x)];
                const int expected = depth ? int(v << (16 - bits)) : int(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
                const int got = depth ? out.at<cv::Vec3w>(y, x)[2] : out.at<cv::Vec3b>(y, x)[2];
                if (got != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2: %3 != %4").arg(x).arg(y).arg(got).arg(expected)));
            }
        cap.release();
    }

    void csi2Raw10WordCount()
    {
        // Word count 1600: 1280 pixels a line, 1612 bytes a line.
        std::vector<std::vector<unsigned>> rows(2, std::vector<unsigned>(1280, 0x2AA));
        const QByteArray lines = csi2Lines(rows, 0x2B, 10);
        QCOMPARE(lines.size(), 2 * 1612);
        KySolectrixSettings s = settings(6, cv::COLOR_GRAY2BGR, 10, 2);
        KySXPFVideoCapture cap(device.data(), &s);
        // parseRAWFrame divides the columns by 2; the packets give the width.
        QByteArray frame = frameBuffer(lines, 8, 10, 2, 1612);
        QVERIFY(cap.parseRAWFrame(frame.data()));
        cv::Mat out;
        QVERIFY(cap.retrieve(out));
        QCOMPARE(out.cols, 1280);
        QCOMPARE(out.at<cv::Vec3w>(1, 1279)[0], uint16_t(0x2AA << 6));
    }

    void csi2Errors()
    {
        // 16 RAW12 pixels a line: word count 24, 36-byte lines.
        std::vector<std::vector<unsigned>> rows(3, std::vector<unsigned>(16, 0x800));
        KySolectrixSettings s = settings(6, cv::COLOR_GRAY2BGR, 12, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        const QByteArray lines = csi2Lines(rows, 0x2C, 12);
        const int lineLength = lines.size() / 3;
        QCOMPARE(lineLength, 36);
        QByteArray good = frameBuffer(lines, 8, 12, 3, lineLength);
        // Second line without its marker: nothing of the frame is decoded.
        QByteArray badEot = good;
        badEot[32 + lineLength] = 0;
        QVERIFY(!cap.parseRAWFrame(badEot.data()));
        QByteArray badSot = good;
        badSot[32] = 0;
        QVERIFY(!cap.parseRAWFrame(badSot.data()));
        QByteArray badType = good;
        badType[32 + 4] = 0x2E;
        QVERIFY(!cap.parseRAWFrame(badType.data()));
        // Lines that would reach past the frame.
        QByteArray longLines = good;
        longLines[32 + 5] = 40;
        QVERIFY(!cap.parseRAWFrame(longLines.data()));
        QVERIFY(cap.parseRAWFrame(good.data()));
        cv::Mat first;
        QVERIFY(cap.retrieve(first));
        QCOMPARE(first.cols, 16);
        // Same header (columns, rows), 32 RAW6 pixels a line instead of 16
        // RAW12 ones: a new image size, never decoded into the old image.
        std::vector<std::vector<unsigned>> rows6(3, std::vector<unsigned>(32, 0x3F));
        const QByteArray lines6 = csi2Lines(rows6, 0x28, 6);
        QCOMPARE(lines6.size(), lines.size());
        QByteArray raw6 = frameBuffer(lines6, 8, 6, 3, lineLength);
        QVERIFY(cap.parseRAWFrame(raw6.data()));
        cv::Mat second;
        QVERIFY(cap.retrieve(second));
        QCOMPARE(second.cols, 32);
        QCOMPARE(int(second.at<cv::Vec3b>(2, 31)[0]), 0x3F << 2);
        QCOMPARE(cap.get(3), 32.0);
        // The first image is the caller's: untouched.
        QCOMPARE(int(first.at<cv::Vec3b>(2, 15)[0]), 0x80);
    }

    void sizeLock()
    {
        KySolectrixSettings s = settings(1, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        // 16-bit containers, two columns a pixel: 4 x 4 and 8 x 4 pixels.
        QByteArray small = frameBuffer(QByteArray(64, '\x80'), 16, 8, 4, 8);
        QByteArray large = frameBuffer(QByteArray(128, '\x80'), 16, 8, 4, 16);
        for (int i = 0; i < 16; ++i)
            QVERIFY(cap.parseRAWFrame(small.data()));
        QVERIFY(cap.parseRAWFrame(small.data())); // 17th: not locked yet
        QVERIFY(cap.parseRAWFrame(large.data()));
        for (int i = 0; i < 16; ++i)
            QVERIFY(cap.parseRAWFrame(large.data()));
        QVERIFY(cap.parseRAWFrame(large.data())); // 18th of one size locks
        QVERIFY(!cap.parseRAWFrame(small.data()));
        QVERIFY(cap.parseRAWFrame(large.data()));
        cv::Mat out;
        QVERIFY(cap.retrieve(out));
        QCOMPARE(out.cols, 8);
        // start unlocks.
        QVERIFY(cap.open(0, 0) && cap.start());
        QVERIFY(capture(cap, small, out));
        QCOMPARE(out.cols, 4);
        cap.release();
    }

    void keptFrameStaysIntact()
    {
        KySolectrixSettings s = settings(0, cv::COLOR_GRAY2BGR, 16, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0) && cap.start());
        cv::Mat first, second;
        QVERIFY(capture(cap, frameBuffer(QByteArray(32, '\x11'), 16, 16, 4, 4), first));
        QVERIFY(capture(cap, frameBuffer(QByteArray(32, '\x22'), 16, 16, 4, 4), second));
        QCOMPARE(int(first.at<cv::Vec3b>(0, 0)[0]), 0x11);
        QCOMPARE(int(second.at<cv::Vec3b>(0, 0)[0]), 0x22);
        cap.release();
    }

    void cancelFromAnotherThread()
    {
        KySolectrixSettings s = settings(0, cv::COLOR_GRAY2BGR, 16, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(!cap.grab()); // never started
        QVERIFY(cap.open(0, 0) && cap.start());
        fake.fake_sxpf_push_event(0, 5, 0); // a trigger is no frame
        QElapsedTimer timer;
        timer.start();
        bool result = true;
        std::thread grabber([&] { result = cap.grab(); });
        QThread::msleep(150);
        QVERIFY(!cap.set(kyvio::CAP_PROP_CANCEL, 0));
        grabber.join();
        QVERIFY(!result);
        QVERIFY(timer.elapsed() < 400);
        QVERIFY(!cap.set(3, 10));
        cap.release();
        QCOMPARE(fake.fake_sxpf_stream_mask(0), 0u);
    }

    void unsupportedFormat()
    {
        KySolectrixSettings s = settings(7, 0);
        KySXPFVideoCapture cap(device.data(), &s);
        QVERIFY(cap.open(0, 0));
        QVERIFY(!cap.start());
        QCOMPARE(fake.fake_sxpf_stream_mask(0), 0u);
        cap.release();
    }

    void localIndexOpener()
    {
        // The layer's local device table opens the claimed index as this port.
        const QByteArray yuv = ffmpegFrame("uyvy422");
        KySolectrixSettings s = settings(1, 0);
        QVERIFY(kySxpfClaimLocalIndex(1700, device, s));
        QVERIFY(!kySxpfClaimLocalIndex(1700, device, s));
        kyvio::VideoCapture cap;
        QVERIFY(cap.open(1700, kyvio::CAP_ANY));
        QVERIFY(cap.start());
        QByteArray frame = frameBuffer(spread(yuv), 16, 8, H, W * 2);
        QCOMPARE(fake.fake_sxpf_put_frame(0, 2, frame.constData(), uint32_t(frame.size())), 0);
        QVERIFY(cap.grab());
        cv::Mat out, expected;
        QVERIFY(cap.retrieve(out));
        cv::cvtColor(cv::Mat(H, W, CV_8UC2, const_cast<char*>(yuv.constData())), expected, cv::COLOR_YUV2BGR_UYVY);
        QCOMPARE(maxDifference(out, expected), 0);
        // Cancel from another thread ends a waiting grab.
        std::thread canceller([&] {
            QThread::msleep(100);
            cap.set(kyvio::CAP_PROP_CANCEL, 0);
        });
        QVERIFY(!cap.grab());
        canceller.join();
        cap.release();
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
        kyvio::LocalCaptureOpeners::unclaim(1700);
    }
};

QTEST_GUILESS_MAIN(tst_KySXPFVideoCapture)
#include "tst_kysxpfvideocapture.moc"
