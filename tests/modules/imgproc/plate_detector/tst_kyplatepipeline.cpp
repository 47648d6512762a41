// The number-plate character pipeline on drawn 184 x 46 plates and small
// fixtures: segments and text lines, sliding-window thresholds (uniform
// windows, NaN of a flat Wolf-Jolion image), contours, border mask, band
// vote, size and border filters, and the confidence of drawn plates;
// Sauvola and Niblack against scikit-image (plate_peer.py). Main thread.
#include "characteranalysis.h"
#include "kypipelinedata.h"
#include "linefinder.h"
#include "localthreshold.h"
#include "platemask.h"
#include "segment.h"
#include "textcontours.h"
#include "textline.h"

#include "kytestpaths.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

Q_DECLARE_METATYPE(cv::Point)
Q_DECLARE_METATYPE(cv::Vec4i)
Q_DECLARE_METATYPE(cv::Mat)

namespace {

const int PlateW = 184, PlateH = 46;

using Polygon = std::vector<cv::Point>;

// A bold condensed glyph: a Hershey simplex capital drawn large and thick, cropped to its
// ink and scaled to a box of height x (height x 11 / 20) pixels at topLeft,
// in grey value `value`.
void drawGlyph(cv::Mat& img, const std::string& s, cv::Point topLeft, int height, int value)
{
    cv::Mat probe = cv::Mat::zeros(140, 140, CV_8UC1);
    cv::putText(probe, s, cv::Point(20, 110), cv::FONT_HERSHEY_SIMPLEX, 3.0, cv::Scalar(255), 15, cv::LINE_8);
    cv::Mat glyph;
    cv::resize(probe(cv::boundingRect(probe)), glyph, cv::Size(height * 11 / 20, height), 0, 0, cv::INTER_AREA);
    img(cv::Rect(topLeft, glyph.size())).setTo(cv::Scalar(value), glyph > 127);
}

// A plate of `count` characters from "HKEXNZT" on one level line, `pitch`
// apart, dark on light (or light on dark), optionally with a border.
cv::Mat drawPlate(int count, bool lightOnDark = false, bool border = false, int height = 22)
{
    const int bg = lightOnDark ? 40 : 210, fg = lightOnDark ? 220 : 30;
    cv::Mat img(PlateH, PlateW, CV_8UC1, cv::Scalar(bg));
    if (border)
        cv::rectangle(img, cv::Rect(2, 2, PlateW - 4, PlateH - 4), cv::Scalar(fg), 2);
    const std::string letters = "HKEXNZT";
    const int pitch = 22;
    const int x0 = (PlateW - pitch * count) / 2 + 4;
    for (int i = 0; i < count; ++i)
        drawGlyph(img, letters.substr(size_t(i), 1), cv::Point(x0 + i * pitch, (PlateH - height) / 2), height, fg);
    return img;
}

TextContours ofRects(const std::vector<cv::Rect>& rects, const std::vector<int>& parents, int w = PlateW,
                     int h = PlateH)
{
    TextContours t;
    t.width = w;
    t.height = h;
    for (size_t i = 0; i < rects.size(); ++i) {
        const cv::Rect& r = rects[i];
        // Corners inclusive: the contour's bounding box is r.
        const int x2 = r.x + r.width - 1, y2 = r.y + r.height - 1;
        t.contours.push_back({r.tl(), cv::Point(r.x, y2), cv::Point(x2, y2), cv::Point(x2, r.y)});
        t.hierarchy.push_back(cv::Vec4i(-1, -1, -1, parents[i]));
    }
    t.accepted.assign(rects.size(), true);
    return t;
}

int analyse(const cv::Mat& plate, KyPipelineData* out = nullptr)
{
    cv::Mat frame(200, 300, CV_8UC1, cv::Scalar(0));
    KyPipelineData p(frame, cv::Rect(10, 10, PlateW, PlateH));
    p.plateImage = plate;
    CharacterAnalysis a(p);
    if (out) {
        out->inverted = p.inverted;
        out->borderFound = p.borderFound;
        out->lineList = p.lineList;
    }
    return a.confidence;
}

} // namespace

class TestKyPlatePipeline : public QObject
{
    Q_OBJECT
private slots:
    void segment_data();
    void segment();
    void parallelAt_data();
    void parallelAt();
    void textLine();
    void contours();
    void uniformStatistics_data();
    void uniformStatistics();
    void slidingStatistics();
    void thresholdImages();
    void thresholdsAgainstScikitImage_data();
    void thresholdsAgainstScikitImage();
    void plateMask_data();
    void plateMask();
    void lineFinder();
    void sizeFilter_data();
    void sizeFilter();
    void borderFilterJudgesEachContour();
    void lineBandFilter();
    void confidence_data();
    void confidence();
    void lightOnDarkIsInverted();
};

void TestKyPlatePipeline::segment_data()
{
    QTest::addColumn<cv::Point>("a");
    QTest::addColumn<cv::Point>("b");
    QTest::addColumn<float>("slope");
    QTest::addColumn<float>("length");
    QTest::addColumn<float>("angle");
    QTest::addColumn<float>("yAt50");
    QTest::newRow("vertical") << cv::Point(5, 0) << cv::Point(5, 10) << 1e-11f << 10.0f << 90.0f << 10.0f;
    QTest::newRow("horizontal") << cv::Point(0, 10) << cv::Point(184, 10) << 0.0f << 184.0f << 0.0f << 10.0f;
    QTest::newRow("rising 45") << cv::Point(0, 40) << cv::Point(30, 10) << -1.0f << float(std::sqrt(1800.0))
                               << -45.0f << -10.0f;
    QTest::newRow("default") << cv::Point(0, 0) << cv::Point(0, 0) << 1e-11f << 0.0f << 0.0f << 0.0f;
}

void TestKyPlatePipeline::segment()
{
    QFETCH(cv::Point, a);
    QFETCH(cv::Point, b);
    QFETCH(float, slope);
    QFETCH(float, length);
    QFETCH(float, angle);
    QFETCH(float, yAt50);
    const Segment s = a == b ? Segment() : Segment(a, b);
    QCOMPARE(s.slope, slope);
    QCOMPARE(s.length, length);
    QCOMPARE(s.angle, angle);
    if (a.x != b.x)
        QCOMPARE(s.yAt(50.0f), yAt50);
}

void TestKyPlatePipeline::parallelAt_data()
{
    QTest::addColumn<float>("d");
    QTest::addColumn<cv::Vec4i>("expected");
    QTest::newRow("down 20") << -20.0f << cv::Vec4i(0, 30, 184, 30);
    QTest::newRow("up 20") << 20.0f << cv::Vec4i(0, -10, 184, -10);
    QTest::newRow("half goes up") << 0.5f << cv::Vec4i(0, 10, 184, 10);
    QTest::newRow("minus half goes up") << -0.5f << cv::Vec4i(0, 11, 184, 11);
}

void TestKyPlatePipeline::parallelAt()
{
    QFETCH(float, d);
    QFETCH(cv::Vec4i, expected);
    const Segment s = Segment(0, 10, 184, 10).parallelAt(d);
    QCOMPARE(cv::Vec4i(s.x1, s.y1, s.x2, s.y2), expected);
    // Projection onto a slanted line, truncated toward zero.
    QCOMPARE(Segment(0, 0, 10, 10).closestPointTo(cv::Point(10, 0)), cv::Point(5, 5));
    QCOMPARE(pointDistance(cv::Point(0, 0), cv::Point(3, 4)), 5.0);
}

void TestKyPlatePipeline::textLine()
{
    const Polygon band{{0, 5}, {184, 5}, {184, 35}, {0, 35}};
    const TextLine l(Polygon{{20, 5}, {160, 5}, {160, 35}, {20, 35}}, band);
    QCOMPARE(l.lineHeight, 29.0f);
    QCOMPARE(l.topEdge.y1, 5);
    QCOMPARE(l.bottomEdge.y2, 35);
    QCOMPARE(l.bandPolygon, band);

    const TextLine empty(Polygon{}, band);
    QVERIFY(empty.bandPolygon.empty());
    QVERIFY(empty.characterPolygon.empty());
    QCOMPARE(empty.lineHeight, 0.0f);

    std::vector<TextLine> lines{TextLine(Polygon{{1, 1}}, {{0, 20}, {184, 20}, {184, 40}, {0, 40}}), l};
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines.front().topEdge.y1, 5);

    KyPipelineData p(cv::Mat(10, 10, CV_8UC1), cv::Rect(1, 2, 3, 4));
    p.thresholdImages.push_back(cv::Mat(4, 4, CV_8UC1));
    const cv::Mat shared = p.thresholdImages.front();
    p.clearThresholdImages();
    QVERIFY(p.thresholdImages.empty());
    QVERIFY(shared.u && shared.u->refcount == 1); // the record's reference is gone
}

void TestKyPlatePipeline::contours()
{
    const TextContours black(cv::Mat::zeros(PlateH, PlateW, CV_8UC1));
    QCOMPARE(black.contourCount(), 0);
    QCOMPARE(black.acceptedCount(), 0);

    cv::Mat ring = cv::Mat::zeros(PlateH, PlateW, CV_8UC1);
    cv::circle(ring, cv::Point(90, 23), 15, cv::Scalar(255), 4);
    const cv::Mat before = ring.clone();
    TextContours t(ring);
    QCOMPARE(cv::countNonZero(ring != before), 0);
    QCOMPARE(t.contourCount(), 2);
    QCOMPARE(t.acceptedCount(), 2);
    QCOMPARE(t.width, PlateW);
    QCOMPARE(t.height, PlateH);
    const int hole = t.hierarchy[0][3] == -1 ? 1 : 0;
    QCOMPARE(t.hierarchy[size_t(hole)][3], 1 - hole);

    TextContours copy = t;
    t.setIndices({false, false});
    QCOMPARE(t.acceptedCount(), 0);
    QCOMPARE(t.contourCount(), 2);
    QCOMPARE(copy.acceptedCount(), 2); // copies keep their own flags
}

void TestKyPlatePipeline::uniformStatistics_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("window");
    QTest::newRow("200, 22x22 (S^2 over 2^32)") << 200 << 22;
    QTest::newRow("255, 18x18") << 255 << 18;
    QTest::newRow("1, 12x12") << 1 << 12;
}

void TestKyPlatePipeline::uniformStatistics()
{
    QFETCH(int, value);
    QFETCH(int, window);
    const cv::Mat img(PlateH, PlateW, CV_8UC1, cv::Scalar(value));
    cv::Mat mean, dev;
    QCOMPARE(localStatistics(img, mean, dev, window, window), 0.0f);
    const int wx = window / 2;
    QCOMPARE(mean.at<float>(window / 2, wx), float(value));
    QCOMPARE(mean.at<float>(PlateH - window / 2 - 1, wx + PlateW - window), float(value));
    QCOMPARE(mean.at<float>(0, 0), 0.0f); // outside the centres
    double maxDev = 0;
    cv::minMaxLoc(dev, nullptr, &maxDev);
    QCOMPARE(maxDev, 0.0);
}

void TestKyPlatePipeline::slidingStatistics()
{
    // Random pixels: every centre's mean and deviation against a window
    // summed afresh.
    cv::Mat img(PlateH, PlateW, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    const int w = 18, h = 12;
    cv::Mat mean, dev;
    const float smax = localStatistics(img, mean, dev, w, h);
    float expectedMax = 0;
    for (int y = h / 2; y <= PlateH - h / 2 - 1; ++y)
        for (int i = 0; i <= PlateW - w; ++i) {
            cv::Scalar m, s;
            cv::meanStdDev(img(cv::Rect(i, y - h / 2, w, h)), m, s);
            QVERIFY(std::fabs(mean.at<float>(y, i + w / 2) - m[0]) < 1e-3);
            QVERIFY(std::fabs(dev.at<float>(y, i + w / 2) - s[0]) < 1e-2);
            expectedMax = std::max(expectedMax, float(s[0]));
        }
    QVERIFY(std::fabs(smax - expectedMax) < 1e-2);
}

void TestKyPlatePipeline::thresholdImages()
{
    // Flat plate: Sauvola's (1 - k) m keeps every pixel (0 after the
    // inversion); Wolf-Jolion's NaN keeps none (255 after it).
    const cv::Mat flat(PlateH, PlateW, CV_8UC1, cv::Scalar(120));
    std::vector<cv::Mat> out = produceThresholdImages(flat);
    QCOMPARE(int(out.size()), 3);
    QCOMPARE(cv::countNonZero(out[0]), PlateW * PlateH);
    QCOMPARE(cv::countNonZero(out[1]), PlateW * PlateH);
    QCOMPARE(cv::countNonZero(out[2]), 0);

    // A dark stroke on light comes out white in all three, the background
    // away from it black; also near the borders and corners.
    cv::Mat stroke(PlateH, PlateW, CV_8UC1, cv::Scalar(200));
    cv::rectangle(stroke, cv::Rect(2, 2, 4, 40), cv::Scalar(40), cv::FILLED);
    cv::rectangle(stroke, cv::Rect(178, 2, 4, 40), cv::Scalar(40), cv::FILLED);
    out = produceThresholdImages(stroke);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(out[size_t(i)].size(), stroke.size());
        QCOMPARE(int(out[size_t(i)].at<uchar>(20, 3)), 255);
        QCOMPARE(int(out[size_t(i)].at<uchar>(1, 4)), 0);  // background above the stroke
        QCOMPARE(int(out[size_t(i)].at<uchar>(44, 180)), 0);
        QCOMPARE(int(out[size_t(i)].at<uchar>(40, 180)), 255);
        QCOMPARE(int(out[size_t(i)].at<uchar>(23, 92)), 0);
    }

    // Niblack with k 0 thresholds at the window mean.
    cv::Mat half(20, 40, CV_8UC1, cv::Scalar(10));
    half(cv::Rect(20, 0, 20, 20)).setTo(250);
    cv::Mat bw;
    localThreshold(half, bw, Niblack, 5, 5, 0.0f);
    QCOMPARE(int(bw.at<uchar>(10, 19)), 0);
    QCOMPARE(int(bw.at<uchar>(10, 20)), 255);
    QCOMPARE(int(bw.at<uchar>(0, 0)), 255); // corner: the nearest threshold (10)
}

void TestKyPlatePipeline::thresholdsAgainstScikitImage_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("window");
    QTest::addColumn<float>("k"); // as this library takes it (Niblack: scikit-image's negated)
    QTest::newRow("Sauvola 11, k 0.18") << int(Sauvola) << 11 << 0.18f;
    QTest::newRow("Sauvola 13, k 0.34") << int(Sauvola) << 13 << 0.34f;
    QTest::newRow("Sauvola 25, k 0.5") << int(Sauvola) << 25 << 0.5f;
    QTest::newRow("Niblack 15, k -0.2") << int(Niblack) << 15 << -0.2f;
    QTest::newRow("Niblack 9, k 0.3") << int(Niblack) << 9 << 0.3f;
}

void TestKyPlatePipeline::thresholdsAgainstScikitImage()
{
    // A drawn plate, blurred and noisy, so that thresholds vary from window
    // to window; every pixel whose window lies inside the image must be on
    // the side of scikit-image's threshold that this library puts it.
    QFETCH(int, method);
    QFETCH(int, window);
    QFETCH(float, k);
    cv::Mat img = drawPlate(7, false, true);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 1.2);
    cv::Mat noise(img.size(), CV_16SC1);
    cv::RNG(11).fill(noise, cv::RNG::NORMAL, 0, 8);
    img.convertTo(img, CV_16SC1);
    img += noise;
    img.convertTo(img, CV_8UC1);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile in(dir.filePath(QStringLiteral("plate.raw")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(img.data), qint64(img.total()));
    in.close();
    const QString out = dir.filePath(QStringLiteral("threshold.raw"));
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {kyTestSourceDir() + QStringLiteral("/modules/imgproc/plate_detector/plate_peer.py"),
                QStringLiteral("threshold"), method == Sauvola ? QStringLiteral("sauvola") : QStringLiteral("niblack"),
                QString::number(window), QString::number(method == Sauvola ? double(k) : -double(k)),
                QString::number(img.rows), QString::number(img.cols), in.fileName(), out});
    QVERIFY2(peer.waitForFinished(60000) && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0,
             peer.readAllStandardError().constData());
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QByteArray bytes = result.readAll();
    QCOMPARE(bytes.size(), int(img.total() * sizeof(double)));
    const cv::Mat theirs(img.size(), CV_64FC1, const_cast<char*>(bytes.constData()));

    cv::Mat ours;
    localThreshold(img, ours, method, window, window, k);
    const int r = window / 2;
    int compared = 0, above = 0, close = 0, differ = 0;
    for (int y = r; y < img.rows - r; ++y)
        for (int x = r; x < img.cols - r; ++x) {
            const double g = img.at<uchar>(y, x), t = theirs.at<double>(y, x);
            if (std::fabs(g - t) < 0.01) {
                ++close;
                continue;
            }
            ++compared;
            above += g >= t;
            differ += (ours.at<uchar>(y, x) == 255) != (g >= t);
        }
    QCOMPARE(differ, 0);
    QVERIFY(close < compared / 100);
    // Both sides are well represented: strokes and background.
    QVERIFY(above > compared / 10);
    QVERIFY(above < compared * 9 / 10);
}

void TestKyPlatePipeline::plateMask_data()
{
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<QVector<QRect>>("parents");
    QTest::addColumn<int>("winner"); // -1: no border
    QTest::newRow("no parent anywhere") << QVector<int>{0, 0} << QVector<QRect>{} << -1;
    QTest::newRow("two children are not enough") << QVector<int>{2} << QVector<QRect>{{10, 3, 160, 40}} << -1;
    QTest::newRow("equal counts: smaller area wins")
        << QVector<int>{4, 4} << QVector<QRect>{{10, 3, 50, 40}, {100, 6, 50, 30}} << 1;
    QTest::newRow("more children beat smaller area")
        << QVector<int>{4, 4, 5} << QVector<QRect>{{10, 3, 50, 40}, {100, 6, 50, 30}, {20, 1, 125, 40}} << 2;
    QTest::newRow("area 846 is never chosen")
        << QVector<int>{9, 3} << QVector<QRect>{{10, 10, 47, 18}, {100, 5, 50, 30}} << 1;
}

void TestKyPlatePipeline::plateMask()
{
    QFETCH(QVector<int>, counts);
    QFETCH(QVector<QRect>, parents);
    QFETCH(int, winner);
    std::vector<TextContours> all;
    KyPipelineData p{cv::Mat(), cv::Rect()};
    p.plateImage = cv::Mat(PlateH, PlateW, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < counts.size(); ++i) {
        p.thresholdImages.push_back(cv::Mat(PlateH, PlateW, CV_8UC1, cv::Scalar(0)));
        std::vector<cv::Rect> rects;
        std::vector<int> par;
        if (i < parents.size()) {
            const QRect& q = parents[i];
            rects.push_back(cv::Rect(q.x(), q.y(), q.width(), q.height()));
            par.push_back(-1);
        }
        for (int c = 0; c < counts[i]; ++c) {
            rects.push_back(cv::Rect(20 + c, 12, 2, 2));
            par.push_back(i < parents.size() ? 0 : -1);
        }
        TextContours t = ofRects(rects, par);
        if (i < parents.size())
            t.accepted[0] = false; // the border itself is not a character
        all.push_back(t);
    }
    PlateMask m(p);
    m.findBorder(all);
    QCOMPARE(m.borderFound, winner >= 0);
    QCOMPARE(m.mask().size(), cv::Size(PlateW, PlateH));
    QCOMPARE(m.mask().data, m.borderMask.data);
    if (winner < 0) {
        QCOMPARE(cv::countNonZero(m.mask()), PlateW * PlateH);
        return;
    }
    const QRect& q = parents[winner];
    // The winning rectangle filled (the opening only cuts its corners):
    // nothing outside it, its middle row across its whole width.
    const cv::Rect r(q.x(), q.y(), q.width(), q.height());
    cv::Mat outside = m.mask().clone();
    outside(r).setTo(0);
    QCOMPARE(cv::countNonZero(outside), 0);
    const int mid = q.y() + q.height() / 2;
    QCOMPARE(cv::countNonZero(m.mask().row(mid)), q.width());
    QVERIFY(cv::countNonZero(m.mask()) > r.area() * 8 / 10);
}

void TestKyPlatePipeline::lineFinder()
{
    KyPipelineData p{cv::Mat(), cv::Rect()};
    LineFinder f(p);
    // One box: no band.
    TextContours one = ofRects({cv::Rect(20, 10, 10, 20)}, {-1});
    QVERIFY(f.findTextBands(one).empty());

    // Two boxes at the same height, 20 high: the band runs through their
    // top and bottom points across the whole width.
    TextContours two = ofRects({cv::Rect(20, 10, 10, 20), cv::Rect(100, 10, 10, 20)}, {-1, -1});
    auto bands = f.findTextBands(two);
    QCOMPARE(int(bands.size()), 1);
    QCOMPARE(bands[0], (Polygon{{0, 10}, {184, 10}, {184, 30}, {0, 30}}));

    // A pair whose top points rise at over 30 degrees proposes nothing;
    // the band then comes from the level pair.
    TextContours steep =
        ofRects({cv::Rect(20, 20, 10, 20), cv::Rect(30, 2, 10, 20), cv::Rect(120, 20, 10, 20)}, {-1, -1, -1});
    steep.accepted = {true, true, false};
    QVERIFY(f.findTextBands(steep).empty());
    steep.accepted = {true, true, true};
    bands = f.findTextBands(steep);
    QCOMPARE(int(bands.size()), 1);
    QCOMPARE(bands[0], (Polygon{{0, 20}, {184, 20}, {184, 40}, {0, 40}}));

    // Even count: the median is the mean of the two middle heights (14, 16:
    // 15). Tops on y = 20; the band's bottom 15 below lets the 14 and 16
    // high boxes count (within 3% of 34 and 36), the lower or upper middle
    // alone would not.
    TextContours even = ofRects({cv::Rect(10, 20, 8, 12), cv::Rect(50, 20, 8, 14), cv::Rect(90, 20, 8, 16),
                                 cv::Rect(130, 20, 8, 30)},
                                {-1, -1, -1, -1});
    bands = f.findTextBands(even);
    QCOMPARE(int(bands.size()), 1);
    QCOMPARE(bands[0], (Polygon{{0, 20}, {184, 20}, {184, 35}, {0, 35}}));
}

void TestKyPlatePipeline::sizeFilter_data()
{
    QTest::addColumn<QVector<int>>("heights");
    QTest::addColumn<QVector<bool>>("accepted");
    QTest::newRow("one pixel over the step value") << QVector<int>{17, 17, 17} << QVector<bool>{true, true, true};
    QTest::newRow("last of a step") << QVector<int>{20, 20} << QVector<bool>{true, true};
    QTest::newRow("best step wins") << QVector<int>{16, 22, 25, 21} << QVector<bool>{false, true, true, true};
    QTest::newRow("too small and too large") << QVector<int>{15, 41} << QVector<bool>{false, false};
    QTest::newRow("first step on a tie") << QVector<int>{18, 28} << QVector<bool>{true, false};
}

void TestKyPlatePipeline::sizeFilter()
{
    QFETCH(QVector<int>, heights);
    QFETCH(QVector<bool>, accepted);
    KyPipelineData p{cv::Mat(), cv::Rect()};
    p.plateImage = cv::Mat(PlateH, PlateW, CV_8UC1, cv::Scalar(128)); // a blank plate
    CharacterAnalysis a(p);
    QCOMPARE(a.confidence, 0);
    std::vector<cv::Rect> rects;
    std::vector<int> parents;
    for (int i = 0; i < heights.size(); ++i) {
        rects.push_back(cv::Rect(5 + 25 * i, 2, heights[i] / 2, heights[i]));
        parents.push_back(-1);
    }
    TextContours t = ofRects(rects, parents);
    a.filterBySize(p.plateImage, t);
    QCOMPARE(QVector<bool>(t.accepted.begin(), t.accepted.end()), accepted);

    // A hole inside an accepted character is dropped; too narrow and too
    // wide boxes are never characters.
    TextContours holes = ofRects({cv::Rect(10, 5, 10, 19), cv::Rect(12, 7, 6, 16), cv::Rect(40, 5, 3, 19),
                                  cv::Rect(60, 5, 16, 19)},
                                 {-1, 0, -1, -1});
    a.filterBySize(p.plateImage, holes);
    QCOMPARE(holes.accepted, (std::vector<bool>{true, false, false, false}));
}

void TestKyPlatePipeline::borderFilterJudgesEachContour()
{
    // Border mask over the left half. Contours 0 and 1 lie inside it, 2
    // lies outside: 2 must lose its flag although F would still hold 0 and 1
    // if it were not cleared between contours (2/3 inside keeps the filter on).
    KyPipelineData p{cv::Mat(), cv::Rect()};
    p.plateImage = cv::Mat(PlateH, PlateW, CV_8UC1, cv::Scalar(128));
    CharacterAnalysis a(p);
    p.borderMask = cv::Mat::zeros(PlateH, PlateW, CV_8UC1);
    p.borderMask(cv::Rect(0, 0, 92, PlateH)).setTo(255);
    TextContours t = ofRects({cv::Rect(10, 10, 10, 20), cv::Rect(40, 10, 10, 20), cv::Rect(140, 10, 10, 20)},
                             {-1, -1, -1});
    a.filterByBorderMask(t);
    QCOMPARE(t.accepted, (std::vector<bool>{true, true, false}));

    // Fewer than 60% inside: the border is unreliable, flags stay.
    TextContours out = ofRects({cv::Rect(10, 10, 10, 20), cv::Rect(110, 10, 10, 20), cv::Rect(140, 10, 10, 20)},
                               {-1, -1, -1});
    a.filterByBorderMask(out);
    QCOMPARE(out.accepted, (std::vector<bool>{true, true, true}));
}

void TestKyPlatePipeline::lineBandFilter()
{
    KyPipelineData p{cv::Mat(), cv::Rect()};
    p.plateImage = cv::Mat(PlateH, PlateW, CV_8UC1, cv::Scalar(128));
    CharacterAnalysis a(p);
    const Polygon band{{0, 10}, {184, 10}, {184, 31}, {0, 31}}; // lineHeight 20, tolerance 3
    const std::vector<TextLine> lines{TextLine(Polygon{{0, 0}}, band)};
    QCOMPARE(lines[0].lineHeight, 20.0f);
    TextContours t = ofRects({cv::Rect(10, 10, 10, 20), cv::Rect(40, 10, 10, 17), cv::Rect(70, 12, 10, 19),
                              cv::Rect(100, 0, 10, 30)},
                             {-1, -1, -1, -1});
    a.filterByLineBand(cv::Mat(PlateH, PlateW, CV_8UC1), t, lines);
    // Bottom 4 above the band's edge: out; 2 below the top: kept; a third
    // outside the band: out.
    QCOMPARE(t.accepted, (std::vector<bool>{true, false, true, false}));
    TextContours unchanged = t;
    a.filterByLineBand(cv::Mat(PlateH, PlateW, CV_8UC1), unchanged, {});
    QCOMPARE(unchanged.accepted, t.accepted);
}

void TestKyPlatePipeline::confidence_data()
{
    QTest::addColumn<cv::Mat>("plate");
    QTest::addColumn<int>("expected");
    QTest::newRow("7 level") << drawPlate(7) << 100;
    QTest::newRow("7 level with border") << drawPlate(7, false, true) << 100;
    QTest::newRow("4 level") << drawPlate(4) << 90;
    QTest::newRow("3 level") << drawPlate(3) << 80;
    QTest::newRow("2 level") << drawPlate(2) << 70;
    QTest::newRow("one character") << drawPlate(1) << 0;
    QTest::newRow("blank") << cv::Mat(PlateH, PlateW, CV_8UC1, cv::Scalar(200)) << 0;
    // 5 upright glyphs stepping (18, -5): a baseline of atan(5/18) = 15.5
    // degrees, truncated to 15.
    cv::Mat tilted(PlateH, PlateW, CV_8UC1, cv::Scalar(210));
    for (int i = 0; i < 5; ++i)
        drawGlyph(tilted, "E", cv::Point(40 + 18 * i, 24 - 5 * i), 19, 30);
    QTest::newRow("5 along 15 degrees") << tilted << 85;
}

void TestKyPlatePipeline::confidence()
{
    QFETCH(cv::Mat, plate);
    QFETCH(int, expected);
    KyPipelineData p{cv::Mat(), cv::Rect()};
    QCOMPARE(analyse(plate, &p), expected);
    QCOMPARE(p.inverted, false);
    QCOMPARE(p.lineList.empty(), expected == 0);
}

void TestKyPlatePipeline::lightOnDarkIsInverted()
{
    KyPipelineData p{cv::Mat(), cv::Rect()};
    QCOMPARE(analyse(drawPlate(7, true), &p), 100);
    QVERIFY(p.inverted);
}

QTEST_GUILESS_MAIN(TestKyPlatePipeline)
#include "tst_kyplatepipeline.moc"
