// BGR frames to RGB32 pictures at a display size: pixel for pixel what
// converting the frame to RGB888, QImage::scaled with Qt::FastTransformation
// and converting to RGB32 give, for down and up scales, odd ratios, sizes of
// a few pixels, a frame inside a larger buffer and the frame's own size; the
// picture handed back for reuse.
#include "kyframescaler.h"

#include <QtTest/QtTest>

#include <random>

namespace {

// A frame of random pixels (seeded by its size).
cv::Mat noise(const QSize& size)
{
    cv::Mat image(size.height(), size.width(), CV_8UC3);
    std::mt19937 random(uint(size.width() * 7919 + size.height()));
    for (int y = 0; y < image.rows; ++y) {
        uchar* line = image.ptr(y);
        for (int x = 0; x < image.cols * 3; ++x)
            line[x] = uchar(random());
    }
    return image;
}

// The picture by way of Qt: RGB888, fast scale (when the size differs), RGB32.
QImage byQt(const cv::Mat& bgr, const QSize& size, Qt::AspectRatioMode mode)
{
    const QImage rgb = QImage(bgr.data, bgr.cols, bgr.rows, int(bgr.step), QImage::Format_RGB888).rgbSwapped();
    const QImage shown = rgb.size() == size ? rgb : rgb.scaled(size, mode, Qt::FastTransformation);
    return shown.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestKyFrameScaler : public QObject
{
    Q_OBJECT

private slots:
    void picksThePixelsQtPicks_data();
    void picksThePixelsQtPicks();
    void reusesOnlyAnUnsharedPicture();
    void refusesWhatItCannotShow();
};

void TestKyFrameScaler::picksThePixelsQtPicks_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("keepAspect");
    // Columns of the larger buffer left of and right of the frame (0: none).
    QTest::addColumn<int>("margin");

    QTest::newRow("half") << QSize(1280, 720) << QSize(640, 360) << true << 0;
    QTest::newRow("into a square, aspect kept") << QSize(1280, 720) << QSize(640, 640) << true << 0;
    QTest::newRow("into a square, stretched") << QSize(1280, 720) << QSize(640, 640) << false << 0;
    QTest::newRow("odd ratio") << QSize(1280, 720) << QSize(637, 358) << false << 0;
    QTest::newRow("full HD to 100") << QSize(1920, 1080) << QSize(100, 100) << true << 0;
    QTest::newRow("up") << QSize(64, 48) << QSize(100, 100) << true << 0;
    QTest::newRow("up, odd") << QSize(7, 5) << QSize(640, 457) << false << 0;
    QTest::newRow("three rows high") << QSize(969, 637) << QSize(522, 3) << false << 0;
    QTest::newRow("one row high") << QSize(926, 372) << QSize(1050, 1) << false << 0;
    QTest::newRow("from three rows") << QSize(731, 3) << QSize(880, 780) << false << 0;
    QTest::newRow("one pixel") << QSize(1, 1) << QSize(5, 3) << false << 0;
    QTest::newRow("own size") << QSize(320, 240) << QSize(320, 240) << true << 0;
    QTest::newRow("wider than 4096") << QSize(5000, 9) << QSize(1250, 20) << false << 0;
    QTest::newRow("inside a larger buffer") << QSize(300, 200) << QSize(150, 100) << true << 5;
}

void TestKyFrameScaler::picksThePixelsQtPicks()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, size);
    QFETCH(bool, keepAspect);
    QFETCH(int, margin);

    const cv::Mat buffer = noise(QSize(frame.width() + 2 * margin, frame.height()));
    const cv::Mat image = buffer.colRange(margin, margin + frame.width());
    const Qt::AspectRatioMode mode = keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio;
    const QImage expected = byQt(image, size, mode);

    KyFrameScaler scaler;
    const QImage picture = scaler.toRgb32(image, size, mode);
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    QCOMPARE(picture.size(), expected.size());
    QVERIFY(picture == expected);
    // The same sizes again (kept maps), then another frame of the same size.
    QVERIFY(scaler.toRgb32(image, size, mode) == expected);
    const cv::Mat other = noise(frame + QSize(1, 0)).colRange(1, frame.width() + 1);
    QVERIFY(scaler.toRgb32(other, size, mode) == byQt(other, size, mode));
}

void TestKyFrameScaler::reusesOnlyAnUnsharedPicture()
{
    const cv::Mat first = noise(QSize(160, 120));
    const cv::Mat second = noise(QSize(160, 121)).rowRange(0, 120);
    KyFrameScaler scaler;
    QImage picture = scaler.toRgb32(first, QSize(80, 60), Qt::KeepAspectRatio);
    const uchar* pixels = picture.constBits();

    // Nobody else holds it: written in place.
    picture = scaler.toRgb32(second, QSize(80, 60), Qt::KeepAspectRatio, std::move(picture));
    QCOMPARE(picture.constBits(), pixels);
    QVERIFY(picture == byQt(second, QSize(80, 60), Qt::KeepAspectRatio));

    // A copy held elsewhere keeps its pixels.
    const QImage held = picture;
    const QImage next = scaler.toRgb32(first, QSize(80, 60), Qt::KeepAspectRatio, picture);
    QVERIFY(held == byQt(second, QSize(80, 60), Qt::KeepAspectRatio));
    QVERIFY(next == byQt(first, QSize(80, 60), Qt::KeepAspectRatio));
}

void TestKyFrameScaler::refusesWhatItCannotShow()
{
    KyFrameScaler scaler;
    QVERIFY(scaler.toRgb32(cv::Mat(), QSize(10, 10), Qt::KeepAspectRatio).isNull());
    QVERIFY(scaler.toRgb32(cv::Mat(10, 10, CV_8UC1, cv::Scalar(1)), QSize(10, 10), Qt::KeepAspectRatio).isNull());
    QVERIFY(scaler.toRgb32(cv::Mat(10, 10, CV_16UC3, cv::Scalar(1)), QSize(5, 5), Qt::KeepAspectRatio).isNull());
    QVERIFY(scaler.toRgb32(noise(QSize(10, 10)), QSize(0, 10), Qt::KeepAspectRatio).isNull());
}

QTEST_MAIN(TestKyFrameScaler)
#include "tst_kyframescaler.moc"
