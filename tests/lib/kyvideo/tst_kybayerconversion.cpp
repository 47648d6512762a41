// Bayer mosaics to 24-bit colour: the exported C names, the border rule on
// small hand-checked images, OpenCV's bilinear demosaicing on random
// mosaics (inside the outer rows and columns) and ffmpeg's Bayer input
// formats on flat colours and gentle gradients; arguments the functions
// must refuse. Main thread.
#include "kybayerconversion.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

namespace {

constexpr uint GR8 = 0x01080008, RG8 = 0x01080009, GB8 = 0x0108000A, BG8 = 0x0108000B;

using Convert = void (*)(const unsigned char*, unsigned char*, int, int, unsigned int);

QByteArray convert(Convert fn, const QByteArray& mosaic, int w, int h, uint format)
{
    QByteArray out(3 * w * h, '\0');
    fn(reinterpret_cast<const uchar*>(mosaic.constData()), reinterpret_cast<uchar*>(out.data()), w, h, format);
    return out;
}

QByteArray randomMosaic(int w, int h, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray m(w * h, '\0');
    for (char& c : m)
        c = char(rng.bounded(256));
    return m;
}

// Colour (0 red, 1 green, 2 blue) of a mosaic position.
int colourAt(uint format, int x, int y)
{
    int rx = 0, ry = 0;
    if (format == GR8) rx = 1;
    else if (format == GB8) ry = 1;
    else if (format == BG8) { rx = 1; ry = 1; }
    const bool redRow = (y & 1) == ry, redCol = (x & 1) == rx;
    if (redRow && redCol) return 0;
    if (!redRow && !redCol) return 2;
    return 1;
}

// The mosaic a camera would send of an RGB picture given per pixel.
template <class F>
QByteArray mosaicOf(uint format, int w, int h, F rgbAt)
{
    QByteArray m(w * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m[y * w + x] = char(rgbAt(x, y)[colourAt(format, x, y)]);
    return m;
}

QString ffmpegName(uint format)
{
    switch (format) {
    case GR8: return QStringLiteral("bayer_grbg8");
    case GB8: return QStringLiteral("bayer_gbrg8");
    case BG8: return QStringLiteral("bayer_bggr8");
    default: return QStringLiteral("bayer_rggb8");
    }
}

QByteArray ffmpegToRgb(const QByteArray& mosaic, int w, int h, uint format)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("mosaic.raw"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly))
        return QByteArray();
    f.write(mosaic);
    f.close();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
             QStringLiteral("-pix_fmt"), ffmpegName(format), QStringLiteral("-s"), QStringLiteral("%1x%2").arg(w).arg(h),
             QStringLiteral("-i"), in, QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

} // namespace

class TestKyBayerConversion : public QObject
{
    Q_OBJECT

private slots:
    void exportedWithCLinkage();
    void smallImages_data();
    void smallImages();
    void matchesOpenCVInside_data();
    void matchesOpenCVInside();
    void matchesFfmpeg_data();
    void matchesFfmpeg();
    void refusesWhatItCannotConvert_data();
    void refusesWhatItCannotConvert();
};

void TestKyBayerConversion::exportedWithCLinkage()
{
    QVERIFY(dlsym(RTLD_DEFAULT, "gvconvert_bayer_to_bgr24") == reinterpret_cast<void*>(&gvconvert_bayer_to_bgr24));
    QVERIFY(dlsym(RTLD_DEFAULT, "gvconvert_bayer_to_rgb24") == reinterpret_cast<void*>(&gvconvert_bayer_to_rgb24));
}

void TestKyBayerConversion::smallImages_data()
{
    QTest::addColumn<uint>("format");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<QByteArray>("mosaic"); // 4 columns
    const QByteArray small = QByteArray::fromHex("0a141e28323c4650");
    // Rows (10, 200, 30, 40), (50, 60, 7, 90), (90, 1, 110, 120): interior pixels.
    const QByteArray three = QByteArray::fromHex("0ac81e28323c075a5a016e78");
    QTest::newRow("RG8 interior blue") << RG8 << 1 << 1 << (10 + 30 + 90 + 110 + 2) / 4 << (200 + 1 + 50 + 7 + 2) / 4
                                       << 60 << three;
    QTest::newRow("RG8 interior green of a blue row") << RG8 << 2 << 1 << (30 + 110 + 1) / 2 << 7
                                                      << (60 + 90 + 1) / 2 << three;
    // Rows (10, 20, 30, 40) and (50, 60, 70, 80).
    QTest::newRow("RG8 corner red") << RG8 << 0 << 0 << 10 << 35 << 60 << small;
    // Green of a red row: red from left and right, blue from below.
    QTest::newRow("RG8 green, top row") << RG8 << 1 << 0 << 20 << 20 << 60 << small;
    // Blue pixel at the bottom edge: green from three, red from two diagonals.
    QTest::newRow("RG8 blue, bottom row") << RG8 << 1 << 1 << 20 << (50 + 70 + 20 + 1) / 3 << 60 << small;
    QTest::newRow("RG8 corner blue") << RG8 << 3 << 1 << 30 << (70 + 40 + 1) / 2 << 80 << small;
    QTest::newRow("unknown code is RG8") << 0x12345678u << 0 << 0 << 10 << 35 << 60 << small;
    // An even row's green (30, between 20 and 40): GR8 takes red from left and right and
    // blue from below (70), GB8 blue from left and right and red from below.
    QTest::newRow("GR8 green of an even row") << GR8 << 2 << 0 << 30 << 30 << 70 << small;
    QTest::newRow("GB8 green of an even row") << GB8 << 2 << 0 << 70 << 30 << 30 << small;
    QTest::newRow("BG8 corner blue") << BG8 << 0 << 0 << 60 << 35 << 10 << small;
}

void TestKyBayerConversion::smallImages()
{
    QFETCH(uint, format);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(QByteArray, mosaic);
    const int h = mosaic.size() / 4;
    const QByteArray bgr = convert(gvconvert_bayer_to_bgr24, mosaic, 4, h, format);
    const QByteArray rgb = convert(gvconvert_bayer_to_rgb24, mosaic, 4, h, format);
    const int i = 3 * (y * 4 + x);
    QCOMPARE(QVector<int>({uchar(bgr[i]), uchar(bgr[i + 1]), uchar(bgr[i + 2])}), QVector<int>({blue, green, red}));
    QCOMPARE(QVector<int>({uchar(rgb[i]), uchar(rgb[i + 1]), uchar(rgb[i + 2])}), QVector<int>({red, green, blue}));
}

void TestKyBayerConversion::matchesOpenCVInside_data()
{
    QTest::addColumn<uint>("format");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("RG8 64x48") << RG8 << int(cv::COLOR_BayerBG2BGR) << 64 << 48;
    QTest::newRow("GR8 63x47") << GR8 << int(cv::COLOR_BayerGB2BGR) << 63 << 47;
    QTest::newRow("GB8 31x20") << GB8 << int(cv::COLOR_BayerGR2BGR) << 31 << 20;
    QTest::newRow("BG8 17x33") << BG8 << int(cv::COLOR_BayerRG2BGR) << 17 << 33;
    QTest::newRow("RG8 3x3") << RG8 << int(cv::COLOR_BayerBG2BGR) << 3 << 3;
    QTest::newRow("BG8 1280x720") << BG8 << int(cv::COLOR_BayerRG2BGR) << 1280 << 720;
}

void TestKyBayerConversion::matchesOpenCVInside()
{
    QFETCH(uint, format);
    QFETCH(int, code);
    QFETCH(int, w);
    QFETCH(int, h);
    QByteArray mosaic = randomMosaic(w, h, quint32(w * 1000 + h));
    const QByteArray ours = convert(gvconvert_bayer_to_bgr24, mosaic, w, h, format);
    const QByteArray rgb = convert(gvconvert_bayer_to_rgb24, mosaic, w, h, format);
    cv::Mat theirs;
    cv::cvtColor(cv::Mat(h, w, CV_8UC1, mosaic.data()), theirs, code);
    int mismatches = 0;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            const cv::Vec3b t = theirs.at<cv::Vec3b>(y, x);
            const int i = 3 * (y * w + x);
            for (int c = 0; c < 3; ++c) {
                if (uchar(ours[i + c]) != t[c] && mismatches++ < 5)
                    qWarning("(%d, %d) channel %d: %d, OpenCV %d", x, y, c, uchar(ours[i + c]), t[c]);
            }
        }
    }
    QCOMPARE(mismatches, 0);
    // The RGB form is the same pixels in the other byte order, everywhere.
    for (int i = 0; i < w * h; ++i) {
        QCOMPARE(rgb[3 * i], ours[3 * i + 2]);
        QCOMPARE(rgb[3 * i + 1], ours[3 * i + 1]);
        QCOMPARE(rgb[3 * i + 2], ours[3 * i]);
    }
}

void TestKyBayerConversion::matchesFfmpeg_data()
{
    QTest::addColumn<uint>("format");
    QTest::addColumn<bool>("gradient");
    for (uint f : {RG8, GR8, GB8, BG8}) {
        QTest::addRow("%s flat", qPrintable(ffmpegName(f))) << f << false;
        QTest::addRow("%s gradient", qPrintable(ffmpegName(f))) << f << true;
    }
}

void TestKyBayerConversion::matchesFfmpeg()
{
    QFETCH(uint, format);
    QFETCH(bool, gradient);
    const int w = 40, h = 30;
    const QByteArray mosaic = mosaicOf(format, w, h, [&](int x, int y) {
        if (!gradient)
            return std::array<int, 3>{200, 120, 30};
        // At most 8 per pixel in any direction.
        return std::array<int, 3>{qMin(255, 4 * x + 2 * y), qMin(255, 10 + 3 * x + 5 * y), qMax(0, 250 - 6 * x - y)};
    });
    const QByteArray ours = convert(gvconvert_bayer_to_rgb24, mosaic, w, h, format);
    const QByteArray bgr = convert(gvconvert_bayer_to_bgr24, mosaic, w, h, format);
    const QByteArray theirs = ffmpegToRgb(mosaic, w, h, format);
    QCOMPARE(theirs.size(), ours.size());
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 1 && y >= 1 && x + 1 < w && y + 1 < h;
            if (gradient && !inside)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int i = 3 * (y * w + x);
                worst = qMax(worst, qAbs(int(uchar(ours[i + c])) - int(uchar(theirs[i + c]))));
                if (!gradient)
                    QCOMPARE(int(uchar(bgr[i + 2 - c])), int(uchar(theirs[i + c])));
            }
        }
    }
    QVERIFY2(worst <= (gradient ? 8 : 0), qPrintable(QStringLiteral("largest difference %1").arg(worst)));
}

void TestKyBayerConversion::refusesWhatItCannotConvert_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("nullInput");
    QTest::addColumn<bool>("nullOutput");
    QTest::newRow("2 columns") << 2 << 4 << false << false;
    QTest::newRow("1 row") << 5 << 1 << false << false;
    QTest::newRow("empty") << 0 << 0 << false << false;
    QTest::newRow("negative") << -4 << 3 << false << false;
    QTest::newRow("null input") << 4 << 4 << true << false;
    QTest::newRow("null output") << 4 << 4 << false << true;
}

void TestKyBayerConversion::refusesWhatItCannotConvert()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, nullInput);
    QFETCH(bool, nullOutput);
    const QByteArray mosaic(64, char(77));
    for (Convert fn : {&gvconvert_bayer_to_bgr24, &gvconvert_bayer_to_rgb24}) {
        QByteArray out(3 * 64, char(0x5A));
        fn(nullInput ? nullptr : reinterpret_cast<const uchar*>(mosaic.constData()),
           nullOutput ? nullptr : reinterpret_cast<uchar*>(out.data()), w, h, RG8);
        QCOMPARE(out, QByteArray(3 * 64, char(0x5A)));
    }
}

QTEST_MAIN(TestKyBayerConversion)
#include "tst_kybayerconversion.moc"
