// Light curves: the per-pixel-column reduction, drawing into an image, the
// shared series store and the nearest-sample search.

#include "kygraphcolumnreducer.h"
#include "kygraphdatabuffer.h"
#include "kysignaldata.h"
#include "qwtplotlightcurve.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <qwt_clipper.h>
#include <qwt_plot.h>
#include <qwt_scale_map.h>

#include <random>

// Checks the curve's fast path against slow models written out here: reduced polylines against
// bruteForce(), drawn images against a full polyline or drawColumnsAlone(). The _data() slots
// choose point counts, time orders and pens. The random generators have fixed seeds, so repeated
// runs of one build see the same points.
class TestQwtPlotLightCurve : public QObject
{
    Q_OBJECT

private slots:
    void reductionMatchesBruteForce_data();
    void reductionMatchesBruteForce();
    void blockExtremesGiveTheSameReduction_data();
    void blockExtremesGiveTheSameReduction();
    void oneColumnGivesAtMostFourVertices();
    void drawsIntoAnImage();
    void samePixelsAsEveryColumnDrawnAlone_data();
    void samePixelsAsEveryColumnDrawnAlone();
    void rangesAndMarkers();
    void emptyStoreAndSharedBuffer();
    void closestPoint();
    void legendIcon();
};

namespace {

// Builds a linear map from scale values to pixels. The y maps built with it take the larger pixel
// first, so values grow upwards: map(0, 100, 200, 0) puts value 0 at pixel 200 and value 100 at
// pixel 0. The smallest mapped y therefore belongs to the largest value.
QwtScaleMap map(double s1, double s2, double p1, double p2)
{
    QwtScaleMap m;
    m.setScaleInterval(s1, s2);
    m.setPaintInterval(p1, p2);
    return m;
}

// The reduction written the slow, obvious way: map every point, cut the
// mapped sequence into runs of equal column and keep first, min-y, max-y,
// last of each run (one point for a run of one, two for a run of two).
QPolygonF bruteForce(const QwtScaleMap& xm, const QwtScaleMap& ym, const QVector<QPointF>& pts)
{
    QVector<QPointF> mapped;
    // Both coordinates are rounded to whole pixels before the runs are cut. This makes the exact
    // comparison of x below a comparison of pixel columns.
    for (const QPointF& p : pts)
        mapped << QPointF(qRound(xm.transform(p.x())), qRound(ym.transform(p.y())));
    QPolygonF out;
    int i = 0;
    while (i < mapped.size()) {
        // A run ends at the first neighbour in another column, so a column that the times return
        // to later starts a new run: columns 3, 3, 4, 3 give three runs, not two.
        int j = i;
        while (j + 1 < mapped.size() && mapped[j + 1].x() == mapped[i].x())
            ++j;
        const QVector<QPointF> run = mapped.mid(i, j - i + 1);
        if (run.size() <= 2) {
            out << run;
        } else {
            // The strict comparisons keep the earliest of equal extremes, and all four points are
            // written even where they coincide. A run with y = 3, 2, 1 becomes 3, 1, 3, 1. The
            // reducer's output is compared vertex by vertex, so this order and the repeats are
            // part of what it must deliver.
            QPointF lo = run[0], hi = run[0];
            for (const QPointF& p : run) {
                if (p.y() < lo.y())
                    lo = p;
                if (p.y() > hi.y())
                    hi = p;
            }
            out << run.first() << lo << hi << run.last();
        }
        i = j + 1;
    }
    return out;
}

// Fills a new store with a sine of height 30 around 50 plus normal noise, whose standard deviation
// is the amplitude, one sample per time unit from 0 on. The limit given to append() is n, so all
// samples stay. The caller owns the buffer; the tests hand it straight to a QSharedPointer.
KyGraphDataBuffer* noisyBuffer(int n, int seed, double amplitude)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, amplitude);
    auto* buffer = new KyGraphDataBuffer;
    for (int i = 0; i < n; ++i)
        buffer->append(new KySignalData(50.0 + 30.0 * std::sin(i * 1e-3) + noise(rng), i, 0), n);
    return buffer;
}

// The reduced polyline drawn the plain way: every line between columns,
// then each column's vertical run as its own rectangle (the pixels a solid
// pen covers there).
void drawColumnsAlone(QPainter& p, const QPolygonF& polyline)
{
    const QPen pen = p.pen();
    const double w = pen.widthF();
    // A square cap lengthens a line by half the pen width at both ends, a flat cap by nothing.
    // With a square-capped pen of 2 pixels, a run at x = 10 from y = 20 to 30 becomes the
    // rectangle at (9, 19), 2 wide and 12 high.
    const double cap = pen.capStyle() == Qt::SquareCap ? w / 2 : 0.0;
    QVector<QLineF> lines;
    QVector<QRectF> runs;
    int i = 1;
    while (i < polyline.size()) {
        const QPointF a = polyline[i - 1];
        // Only vertices on a whole pixel column form a run. Clipping can leave vertices at a
        // fractional x, and those are joined by ordinary lines.
        if (polyline[i].x() == a.x() && a.x() == std::floor(a.x())) {
            double lo = a.y(), hi = a.y();
            for (; i < polyline.size() && polyline[i].x() == a.x(); ++i) {
                lo = qMin(lo, polyline[i].y());
                hi = qMax(hi, polyline[i].y());
            }
            runs << QRectF(a.x() - w / 2, lo - cap, w, hi - lo + 2 * cap);
            // i now stands on the first vertex after the run. The next pass starts from i - 1, the
            // run's last vertex, and so yields the line that leads to the next column.
            continue;
        }
        lines << QLineF(a, polyline[i]);
        ++i;
    }
    // The order matters for translucent and antialiased pens: where a rectangle overlaps a line
    // the colours blend, so drawing the rectangles first would give other pixels.
    p.drawLines(lines);
    for (const QRectF& r : runs)
        p.fillRect(r, pen.brush());
}

} // namespace

void TestQwtPlotLightCurve::reductionMatchesBruteForce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("disorder"); // 0 none, 1 random times, 2 one pair swapped late, 3 uneven

    QTest::newRow("dense: 20000 points on 300 columns") << 20000 << 300 << 0;
    // Points lie 5 pixels apart, so each run holds one point and the reduction has to hand back
    // the mapped points unchanged. The dense row has about 67 points per column instead.
    QTest::newRow("sparse: 200 points on 1000 columns") << 200 << 1000 << 0;
    QTest::newRow("times jump back and forth") << 5000 << 50 << 1;
    QTest::newRow("one step back after 90 % of the points") << 20000 << 300 << 2;
    QTest::newRow("uneven spacing, in time order") << 20000 << 300 << 3;
}

void TestQwtPlotLightCurve::reductionMatchesBruteForce()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, disorder);
    const bool sortedTimes = disorder == 0 || disorder == 3;

    std::mt19937 rng(42);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    std::uniform_real_distribution<double> time(0.0, 1000.0);
    QVector<QPointF> pts;
    for (int i = 0; i < count; ++i)
        pts << QPointF(disorder == 1 ? time(rng) : 1000.0 * i / count, value(rng));
    // With 20000 points this swaps indices 18000 and 17000, whose times are 50 apart, or 15 of the
    // 300 columns. Everything before index 17000 is in order, so looking only at the start would
    // take the times for sorted.
    if (disorder == 2) // a step back of many columns
        std::swap(pts[count * 9 / 10], pts[count * 9 / 10 - count / 20]);
    if (disorder == 3) { // dense and sparse stretches
        for (QPointF& p : pts)
            p.setX(time(rng));
        std::sort(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        // Cubing keeps the order but crowds the points to the left: time 500 moves to 125, so
        // about half of them share the first eighth of the axis and the columns thin out to the
        // right.
        for (int i = 0; i < count; ++i)
            pts[i].setX(1000.0 * std::pow(pts[i].x() / 1000.0, 3.0));
    }
    const QwtScaleMap xm = map(0, 1000, 0, width);
    const QwtScaleMap ym = map(-100, 100, 400, 0);

    const QPolygonF reduced = KyGraphColumnReducer::toReducedPolyline(xm, ym, pts.constData(), pts.size());
    QCOMPARE(reduced, bruteForce(xm, ym, pts));
    // With ordered times each column forms a single run of at most four vertices. Rounding gives
    // the columns 0 to width inclusive, so 300 pixels allow 301 * 4 = 1204 vertices. Times that
    // jump back visit columns again and have no such bound.
    if (sortedTimes)
        QVERIFY(reduced.size() <= 4 * (width + 1));
}

void TestQwtPlotLightCurve::blockExtremesGiveTheSameReduction_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<bool>("blocks"); // the buffer offers block extremes

    QTest::newRow("appended") << "append" << true;
    QTest::newRow("oldest dropped, storage compacted") << "trim" << true;
    QTest::newRow("prepended by the backtrace") << "prepend" << true;
    QTest::newRow("rescaled") << "scale" << true;
    // A sample at time n / 2 after the one at n - 1 breaks the time order. The buffer then offers
    // no block extremes and the reducer has to read every point.
    QTest::newRow("a time before the one stored before it") << "back" << false;
}

void TestQwtPlotLightCurve::blockExtremesGiveTheSameReduction()
{
    // Columns of a few hundred points each: the whole blocks inside a column
    // stand for their points; the result is the one of reading every point.
    QFETCH(QString, history);
    QFETCH(bool, blocks);
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 20.0);
    const int n = 100000;
    KyGraphDataBuffer buffer;
    auto value = [&](int i) { return 50.0 + 30.0 * std::sin(i * 1e-4) + noise(rng); };
    // Prepending goes from the newest time down to 0, so the store ends in ascending time order
    // like an appended one.
    if (history == QLatin1String("prepend")) {
        for (int i = n - 1; i >= 0; --i)
            buffer.prepend(new KySignalData(value(i), i, 0), n);
    } else {
        // In the trim case 300777 samples pass through a store that keeps 100000, so the live
        // samples need not begin at the start of the storage.
        const int total = history == QLatin1String("trim") ? 3 * n + 777 : n;
        for (int i = 0; i < total; ++i)
            buffer.append(i, value(i), 0, n - 1); // keeps n
    }
    if (history == QLatin1String("scale"))
        buffer.setScale(2.0, 3.0, 10.0, 5.0);
    if (history == QLatin1String("back"))
        buffer.append(n / 2, 0.0, 0, n);
    QVector<QPointF> storage;
    QVector<double> minimum, maximum;
    int first = 0, count = 0;
    // The snapshot hands out the whole storage; the live samples are the count entries from first
    // on. Empty extremes are the buffer's way of saying that it has none.
    buffer.pointsAndBlocksSnapshot(storage, first, count, minimum, maximum);
    QCOMPARE(!minimum.isEmpty(), blocks);
    QCOMPARE(storage.mid(first, count), buffer.points());

    const double t0 = storage.at(first).x();
    // In the "back" case the last time is n / 2, not the largest. The map then spreads half of the
    // times over 300 columns, and the later ones land beyond, up to about column 600.
    const double t1 = storage.at(first + count - 1).x();
    const QwtScaleMap xm = map(t0, t1, 0, 300);
    const QwtScaleMap ym = map(-100, 200, 400, 0);
    // b only points into minimum and maximum, so both vectors must stay alive and unchanged until
    // the reduction has returned.
    KyGraphPointBlocks b;
    b.minimum = minimum.constData();
    b.maximum = maximum.constData();
    // From an odd point on, so that neither end lies on a block boundary.
    const int skip = 13;
    // The offset counts from the start of the storage, not from the first point handed over, so
    // that points and blocks stay aligned although the reduction starts 13 points late.
    b.offset = first + skip;
    const QVector<QPointF> pts = storage.mid(first + skip, count - skip);
    const QPolygonF reduced = KyGraphColumnReducer::toReducedPolyline(xm, ym, storage.constData() + first + skip,
                                                                      count - skip, blocks ? &b : nullptr);
    QCOMPARE(reduced, bruteForce(xm, ym, pts));
}

void TestQwtPlotLightCurve::oneColumnGivesAtMostFourVertices()
{
    QVector<QPointF> pts;
    // The times end at 0.099, which maps to about 0.05 pixels, so every point rounds to column 0.
    // As 101 is prime, the values are 100 different numbers from 0 to 100; only 64 is missing, and
    // both extremes occur.
    for (int i = 0; i < 100; ++i)
        pts << QPointF(i * 1e-3, (i * 37) % 101);
    const QPolygonF reduced =
        KyGraphColumnReducer::toReducedPolyline(map(0, 1000, 0, 500), map(0, 100, 100, 0), pts.constData(), 100);
    QCOMPARE(reduced.size(), 4);
    QCOMPARE(reduced[1].y(), 0.0);   // the smallest y: value 100
    QCOMPARE(reduced[2].y(), 100.0); // the largest y: value 0
}

void TestQwtPlotLightCurve::drawsIntoAnImage()
{
    // 1,000,000 noisy points reduced to columns draw the same band of pixels
    // as the polyline through every point.
    const int n = 1000000;
    QSharedPointer<KyGraphDataBuffer> buffer(noisyBuffer(n, 7, 5.0));
    QwtPlotLightCurve curve(QStringLiteral("noise"));
    curve.setPen(QPen(Qt::black, 1));
    curve.setSharedData(buffer);
    const QwtScaleMap xm = map(0, n, 0, 400);
    const QwtScaleMap ym = map(0, 100, 200, 0);
    const QRectF canvas(0, 0, 400, 200);

    QImage light(400, 200, QImage::Format_ARGB32);
    light.fill(Qt::white);
    {
        // The painter has a block of its own so that it has finished before the image's pixels are
        // read.
        QPainter p(&light);
        curve.drawSeries(&p, xm, ym, canvas, 0, -1);
    }
    QImage full(light.size(), QImage::Format_ARGB32);
    full.fill(Qt::white);
    {
        QPainter p(&full);
        p.setPen(QPen(Qt::black, 1));
        QPolygonF all;
        // Rounded like the reducer's vertices, so that a difference between the images comes from
        // the points left out and not from subpixel positions.
        for (const QPointF& pt : buffer->points())
            all << QPointF(qRound(xm.transform(pt.x())), qRound(ym.transform(pt.y())));
        p.drawPolyline(all);
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < light.height(); ++y) {
        for (int x = 0; x < light.width(); ++x) {
            inked += light.pixel(x, y) != qRgb(255, 255, 255);
            differing += light.pixel(x, y) != full.pixel(x, y);
        }
    }
    QVERIFY(inked > 400 * 10); // a band, not a thin line
    // The differing pixels are set against the inked ones, since the white area would make the
    // share look smaller than it is.
    QVERIFY2(differing <= inked / 100, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
}

void TestQwtPlotLightCurve::samePixelsAsEveryColumnDrawnAlone_data()
{
    QTest::addColumn<double>("noise");
    QTest::addColumn<QPen>("pen");
    QTest::addColumn<double>("ratio"); // device pixels per pixel of the image
    QTest::addColumn<double>("top");   // value at the top of the image (the curve spans 20 .. 80)
    QTest::addColumn<bool>("antialiased");

    const QPen blue(QColor(Qt::blue), 2);
    QTest::newRow("noisy, 2 pixels") << 6.0 << blue << 1.0 << 100.0 << true;
    QTest::newRow("smooth, 2 pixels") << 0.01 << blue << 1.0 << 100.0 << true;
    // Lines between the columns partly outside the columns' rectangles.
    QTest::newRow("calm, 2 pixels") << 0.3 << blue << 1.0 << 100.0 << true;
    QTest::newRow("calm, 4 pixels") << 0.3 << QPen(QColor(Qt::blue), 4) << 1.0 << 100.0 << true;
    QTest::newRow("calm, not antialiased") << 0.3 << blue << 1.0 << 100.0 << false;
    // The curve reaches 80 even without noise, so with 60 at the top edge its crests are clipped.
    QTest::newRow("noisy, beyond the top") << 6.0 << blue << 1.0 << 60.0 << true;
    QTest::newRow("noisy, flat cap") << 6.0 << QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::FlatCap) << 1.0 << 100.0
                                     << true;
    // An odd width puts the rectangles' edges on half pixels: x = 10 gives 8.5 to 11.5, which
    // antialiasing blends on both sides.
    QTest::newRow("noisy, 3 pixels (half pixels)") << 6.0 << QPen(QColor(Qt::blue), 3) << 1.0 << 100.0 << true;
    QTest::newRow("noisy, translucent") << 6.0 << QPen(QColor(0, 0, 255, 128), 2) << 1.0 << 100.0 << true;
    QTest::newRow("noisy, device pixel ratio 2.5") << 6.0 << blue << 2.5 << 100.0 << true;
}

void TestQwtPlotLightCurve::samePixelsAsEveryColumnDrawnAlone()
{
    // However the columns are filled and whichever lines between them are
    // left out as hidden, the picture is the one of every line drawn, then
    // each column filled on its own.
    QFETCH(double, noise);
    QFETCH(QPen, pen);
    QFETCH(double, ratio);
    QFETCH(double, top);
    QFETCH(bool, antialiased);
    const int n = 200000;
    QSharedPointer<KyGraphDataBuffer> buffer(noisyBuffer(n, 11, noise));
    QwtPlotLightCurve curve(QStringLiteral("noise"));
    curve.setPen(pen);
    curve.setSharedData(buffer);
    const QwtScaleMap xm = map(0, n, 0, 600);
    const QwtScaleMap ym = map(0, top, 300, 0);
    const QRectF canvas(0, 0, 600, 300);

    // The size is in device pixels: a ratio of 2.5 gives 1500 x 750 of them, while the maps and
    // the canvas stay at 600 x 300.
    QImage drawn(int(600 * ratio), int(300 * ratio), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::white);
    // Copied after the ratio and the white fill are set, so both images start out identical.
    // Painting on one detaches it from the other.
    QImage expected = drawn;
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing, antialiased);
        curve.drawSeries(&p, xm, ym, canvas, 0, -1);
    }
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing, antialiased);
        p.setPen(pen);
        const QVector<QPointF> pts = buffer->points();
        // A stroke centred just outside the canvas still reaches into it. Widening the clip
        // rectangle by the pen width keeps those strokes and moves the cut ends out of sight.
        const double margin = qMax(1.0, pen.widthF());
        const QPolygonF reduced = QwtClipper::clipPolygonF(
            canvas.adjusted(-margin, -margin, margin, margin),
            KyGraphColumnReducer::toReducedPolyline(xm, ym, pts.constData(), pts.size()), false);
        drawColumnsAlone(p, reduced);
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            inked += expected.pixel(x, y) != qRgb(255, 255, 255);
            differing += drawn.pixel(x, y) != expected.pixel(x, y);
        }
    }
    // Guards the comparison below, because two blank images would agree as well.
    QVERIFY(inked > 600);
    QCOMPARE(differing, 0);
}

void TestQwtPlotLightCurve::rangesAndMarkers()
{
    QSharedPointer<KyGraphDataBuffer> buffer(new KyGraphDataBuffer);
    buffer->append(new KySignalData(10, 0, 0), 100);
    buffer->append(new KySignalData(90, 50, 0x200), 100);
    buffer->append(new KySignalData(90, 51, 0x200), 100); // same pixel: one circle
    buffer->append(new KySignalData(10, 100, 0), 100);
    buffer->append(new KySignalData(50, 500, 0x200), 100); // outside the canvas: no circle
    QwtPlotLightCurve curve;
    curve.setPen(QPen(Qt::black, 1));
    curve.setSharedData(buffer);
    const QwtScaleMap xm = map(0, 100, 0, 100);
    const QwtScaleMap ym = map(0, 100, 100, 0);

    // Draws the samples from .. to into a fresh image. All calls share one curve, so the marker
    // setting is set anew each time.
    auto render = [&](int from, int to, bool markers) {
        QImage image(120, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setClipRect(0, 0, 101, 101);
        curve.setShowDataMarkers(markers);
        curve.drawSeries(&p, xm, ym, QRectF(0, 0, 100, 100), from, to);
        return image;
    };
    // to = -1 is the last sample; a swapped pair draws the same.
    QCOMPARE(render(0, -1, false), render(0, 4, false));
    QCOMPARE(render(3, 1, false), render(1, 3, false));

    const QImage image = render(0, -1, false);
    const QRgb red = qRgb(255, 51, 51);
    // The circle around (50, 10) in pixels: red at radius 6.
    QCOMPARE(image.pixel(50, 10 - 6), red);
    QCOMPARE(image.pixel(50 - 6, 10), red);
    // Nothing red beyond the canvas' right edge.
    for (int y = 0; y < 120; ++y)
        QVERIFY(image.pixel(110, y) != red);
    // Data markers: a 6 x 6 square around the first sample (0, 90).
    const QImage marked = render(0, 3, true);
    // (3, 87) is the square's upper right corner. The line to (50, 10) rises 1.6 pixels per column
    // and is at about y = 85 there, so without markers the pixel stays white.
    QCOMPARE(marked.pixel(3, 87), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(3, 87), qRgb(255, 255, 255));
}

void TestQwtPlotLightCurve::emptyStoreAndSharedBuffer()
{
    auto* curve = new QwtPlotLightCurve(QStringLiteral("c"));
    QCOMPARE(curve->rtti(), int(QwtPlotItem::Rtti_PlotCurve));
    QCOMPARE(curve->z(), 20.0);
    QCOMPARE(curve->dataSize(), size_t(0));
    curve->setData(nullptr);
    // The negative width and height make the rectangle invalid, which is Qwt's answer for a series
    // without samples.
    QCOMPARE(curve->dataRect(), QRectF(1, 1, -2, -2));
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        curve->drawSeries(&p, map(0, 1, 0, 10), map(0, 1, 10, 0), QRectF(0, 0, 10, 10), 0, -1);
    }
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));

    QSharedPointer<KyGraphDataBuffer> buffer(new KyGraphDataBuffer);
    buffer->append(new KySignalData(1, 1, 0), 10);
    curve->setSharedData(buffer);
    QCOMPARE(curve->dataSize(), size_t(1));
    // The curve holds just a share of the buffer, so deleting it leaves the test's own pointer and
    // the sample intact.
    delete curve;
    QCOMPARE(int(buffer->size()), 1);
}

void TestQwtPlotLightCurve::closestPoint()
{
    QSharedPointer<KyGraphDataBuffer> buffer(new KyGraphDataBuffer);
    buffer->append(new KySignalData(0, 0, 0), 10);
    buffer->append(new KySignalData(0, 20, 0), 10);
    auto* curve = new QwtPlotLightCurve;
    curve->setSharedData(buffer);
    double d = -1;
    QCOMPARE(curve->closestPoint(QPoint(0, 0), &d), -1); // not attached

    QwtPlot plot;
    plot.setAutoReplot(false);
    plot.resize(400, 300);
    plot.setAxisScale(QwtPlot::xBottom, 0, 20);
    plot.setAxisScale(QwtPlot::yLeft, 0, 1);
    curve->attach(&plot);
    // Automatic replotting is off, so the axis scales take effect here; the canvas maps must be
    // read afterwards. The plot deletes its attached items, which is why the curve is created with
    // new and not deleted by the test.
    plot.replot();
    const QwtScaleMap xm = plot.canvasMap(QwtPlot::xBottom);
    const QwtScaleMap ym = plot.canvasMap(QwtPlot::yLeft);
    const QPoint middle(qRound(xm.transform(10)), qRound(ym.transform(0)));
    QCOMPARE(curve->closestPoint(middle, &d), 0); // a tie: the lower index
    QPoint nearSecond(qRound(xm.transform(20)) - 1, qRound(ym.transform(0)));
    QCOMPARE(curve->closestPoint(nearSecond, &d), 1);
    QVERIFY(d < 1.5);
    // Both samples are more than 100000 pixels away from this position. The search does not look
    // further than that: it reports no sample and leaves the limit itself as the distance.
    QCOMPARE(curve->closestPoint(QPoint(100000 + middle.x() + 1000, 0), &d), -1);
    QCOMPARE(d, 100000.0);
}

void TestQwtPlotLightCurve::legendIcon()
{
    QwtPlotLightCurve curve;
    curve.setPen(QPen(QColor(10, 200, 30), 2));
    // An empty size yields a null graphic, not an empty box.
    QVERIFY(curve.legendIcon(0, QSizeF()).isNull());
    const QImage icon = curve.legendIcon(0, QSizeF(8, 8)).toImage();
    QCOMPARE(icon.pixel(4, 4), qRgb(10, 200, 30)); // a box of the pen colour
}

QTEST_MAIN(TestQwtPlotLightCurve)
#include "tst_qwtplotlightcurve.moc"
