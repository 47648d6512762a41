// The lidar canvas under a real display (xvfb, Mesa): points uploaded through
// its context (Canvas3DContextInterface, buffers by id) in an orthographic
// top view light the pixels the tests' own Python projection names.
#include "canvas3dcontextinterface.h"
#include "kylidarcanvas.h"
#include "kytestpaths.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtQuick/QQuickView>
#include <QtTest/QtTest>

// Shows a canvas built from inline QML in a real window, grabs the frame and judges it by its
// pixels. Each test creates its own view and canvas, sets the camera and feeds buffers or boxes,
// then passes the view to render() and probes the image it gets back. Expected positions come from
// a separate Python script for points and from the canvas's own matrix, through pixelOf(), for
// boxes. Camera settings must come before either is asked, since both work from the current view.
class TestKyLiDARCanvas : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test function, so helpers stay outside the class.
    void orthographicTopView();
    void placeholderUntilData();
    void solidBoxes();
};

namespace {

QImage render(QQuickView& view)
{
    // Nothing is drawn until the window is exposed. The wait that follows leaves time for frames
    // with the latest canvas state. A null image means the window never appeared.
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return QImage();
    QTest::qWait(200);
    return view.grabWindow();
}

bool lit(const QImage& img, int x, int y)
{
    // All three channels must be bright, so the black background and strongly coloured pixels
    // don't count.
    const QRgb c = img.pixel(x, y);
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

} // namespace

void TestKyLiDARCanvas::orthographicTopView()
{
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::black);
    view.resize(600, 440);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.15\nimport com.drevant.lidar 1.0\nLiDARCanvas { width: 600; height: 440 }", QUrl());
    // create() gives null when the QML fails to load, for example on an unknown import, and the
    // check below then prints the component's error.
    auto* canvas = qobject_cast<KyLiDARCanvas*>(component.create());
    QVERIFY2(canvas, qPrintable(component.errorString()));
    // This sets the visual parent, which puts the canvas in the window's scene but doesn't give
    // the window ownership. Hence the delete at the end.
    canvas->setParentItem(view.contentItem());
    canvas->setOrthographic(true);
    canvas->setGridVisible(false);
    canvas->setPointSize(5);
    canvas->setViewPreset(QStringLiteral("+Z"));

    const QList<QVector3D> points = {{3, 0, 0}, {0, 0, 4}, {-5, 0, -2}, {6, 1, 6}};
    QVector<float> pos, col;
    // Both arrays are flat, three floats per point in the same order. White makes each point pass
    // lit().
    for (const QVector3D& p : points) {
        pos << p.x() << p.y() << p.z();
        col << 1 << 1 << 1;
    }
    auto* ctx = qobject_cast<Canvas3DContextInterface*>(canvas->property("context").value<QObject*>());
    QVERIFY(ctx);
    // bufferData() writes to whichever buffer is bound to the target, so each upload needs its own
    // bind first.
    ctx->bindBuffer(0x8892, canvas->positionBufferId());
    ctx->bufferData(0x8892, pos);
    ctx->bindBuffer(0x8892, canvas->colourBufferId());
    ctx->bufferData(0x8892, col);

    // The script takes its arguments by position: width, height, zoom, camera position, target,
    // up, then the points. The camera values are read back from the canvas, so both sides project
    // from the same view.
    QStringList args{kyTestSourceDir() + QStringLiteral("/lib/kylidarhdl/canvas_projection.py"), QStringLiteral("600"),
                     QStringLiteral("440"), QString::number(canvas->zoom())};
    const auto v = [](const QVector3D& p) { return QStringLiteral("%1,%2,%3").arg(p.x()).arg(p.y()).arg(p.z()); };
    args << v(canvas->cameraPosition()) << v(canvas->cameraTarget()) << v(canvas->cameraUp());
    for (const QVector3D& p : points)
        args << v(p);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    // A missing interpreter, a timeout or a non-zero exit fails here, before any output is parsed.
    QVERIFY(py.waitForFinished(30000) && py.exitCode() == 0);
    const QStringList lines = QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), points.size());

    const QImage img = render(view);
    QVERIFY(!img.isNull());
    // Saved ahead of the pixel checks, so a failing run still leaves its picture.
    if (!qEnvironmentVariableIsEmpty("KY_LIDAR_CANVAS_SHOT"))
        img.save(qEnvironmentVariable("KY_LIDAR_CANVAS_SHOT"));
    QCOMPARE(img.size(), QSize(600, 440) * view.devicePixelRatio());
    int litTotal = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            litTotal += lit(img, x, y) ? 1 : 0;
    int litNear = 0;
    for (const QString& l : lines) {
        const QStringList xy = l.split(QLatin1Char(' '));
        const double ex = xy.at(0).toDouble(), ey = xy.at(1).toDouble();
        // The centre of the lit pixels around the expected spot.
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = int(ey) - 8; y <= int(ey) + 8; ++y)
            for (int x = int(ex) - 8; x <= int(ex) + 8; ++x)
                if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && lit(img, x, y)) {
                    // Half a pixel is added to measure from pixel centres: lit columns 298 to 302
                    // average 300.5.
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
        QVERIFY2(n > 0, qPrintable(QStringLiteral("nothing lit near %1").arg(l)));
        QVERIFY2(std::hypot(sx / n - ex, sy / n - ey) <= 2.0,
                 qPrintable(QStringLiteral("lit at %1 %2, expected %3").arg(sx / n).arg(sy / n).arg(l)));
        // Pixels shared by two search windows would be counted twice and break the final total, so
        // test points must project well apart.
        litNear += n;
    }
    // Nothing else is drawn.
    QCOMPARE(litTotal, litNear);
    delete canvas;
}

namespace {

// Whether a pixel within 2 px of p has colour c (each channel within 14).
bool colourNear(const QImage& img, const QPoint& p, const QColor& c)
{
    for (int y = p.y() - 2; y <= p.y() + 2; ++y)
        for (int x = p.x() - 2; x <= p.x() + 2; ++x) {
            // Probes near the border skip what lies outside the image; one entirely outside finds
            // no match.
            if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
                continue;
            const QRgb v = img.pixel(x, y);
            if (std::abs(qRed(v) - c.red()) <= 14 && std::abs(qGreen(v) - c.green()) <= 14
                && std::abs(qBlue(v) - c.blue()) <= 14)
                return true;
        }
    return false;
}

QPoint pixelOf(KyLiDARCanvas* canvas, const QVector3D& p)
{
    // Clip coordinates are divided by w, then mapped from -1..1 to pixels, with y flipped because
    // image rows run downwards. At height 440, a y of 0.5 gives row 110.
    const QVector4D c = canvas->viewProjection(float(canvas->width()), float(canvas->height())) * QVector4D(p, 1.0f);
    return QPoint(int((c.x() / c.w() + 1.0f) / 2.0f * float(canvas->width())),
                  int((1.0f - c.y() / c.w()) / 2.0f * float(canvas->height())));
}

} // namespace

// A filled box: two faces over each other at 40 % over black, edges
// "#e7e7e7", its size and height in space from above and from the side; a
// box of another kind: edges only, in its colour.
void TestKyLiDARCanvas::solidBoxes()
{
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(600, 440);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.15\nimport com.drevant.lidar 1.0\nLiDARCanvas { width: 600; height: 440 }", QUrl());
    auto* canvas = qobject_cast<KyLiDARCanvas*>(component.create());
    QVERIFY2(canvas, qPrintable(component.errorString()));
    canvas->setParentItem(view.contentItem());
    canvas->setOrthographic(true);
    canvas->setGridVisible(false);
    auto* ctx = qobject_cast<Canvas3DContextInterface*>(canvas->context());
    ctx->bindBuffer(0x8892, canvas->positionBufferId());
    ctx->bufferData(0x8892, {});
    // Position is the box's centre: x 2 with width 4 spans 0 to 4, y 1 with height 2 spans 0 to 2,
    // and z spans -1 to 1.
    QVariantMap car{{"x", 2}, {"y", 1}, {"z", 0}, {"width", 4}, {"height", 2}, {"depth", 2}, {"angle", 0},
                    {"color", "#1aecb8"}, {"filled", true}};
    QVariantMap other{{"x", -4}, {"y", 1}, {"z", 3}, {"width", 1}, {"height", 1}, {"depth", 1}, {"angle", 0},
                      {"color", "#10f420"}, {"filled", false}};
    canvas->setSolidBoxes({car, other});
    // Two 40 % layers over black leave 1 - 0.6 * 0.6 = 0.64 of the colour. Green 236 becomes 151;
    // a single face would give about 94, well outside the tolerance of 14.
    const QColor twice(int(0x1a * 0.64), int(0xec * 0.64), int(0xb8 * 0.64));

    canvas->setViewPreset(QStringLiteral("+Z"));
    QImage img = render(view);
    QVERIFY(colourNear(img, pixelOf(canvas, {3.5f, 1, 0}), twice));
    // x 4.6 lies past the box's right side at 4, so a box drawn too wide fails here.
    QVERIFY(colourNear(img, pixelOf(canvas, {4.6f, 1, 0}), Qt::black));
    QVERIFY(colourNear(img, pixelOf(canvas, {0, 2, 0}), QColor(0xe7, 0xe7, 0xe7)));
    // The centre of the unfilled box must stay black, while its left edge at -4 - 0.5 = -4.5 shows
    // its own colour.
    QVERIFY(colourNear(img, pixelOf(canvas, {-4, 1, 3}), Qt::black));
    QVERIFY(colourNear(img, pixelOf(canvas, {-4.5f, 1, 3}), QColor(0x10, 0xf4, 0x20)));

    // From the side: the box stands from height 0 to 2.
    canvas->setViewPreset(QStringLiteral("+X"));
    // The second grab is needed because pixelOf() already follows the new preset, while the old
    // image still shows the top view.
    img = render(view);
    QVERIFY(colourNear(img, pixelOf(canvas, {2, 1.7f, 0}), twice));
    QVERIFY(colourNear(img, pixelOf(canvas, {2, 2.4f, 0}), Qt::black));
    QVERIFY(colourNear(img, pixelOf(canvas, {2, 0, 1}), QColor(0xe7, 0xe7, 0xe7)));
    delete canvas;
}

void TestKyLiDARCanvas::placeholderUntilData()
{
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(300, 220);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.15\nimport com.drevant.lidar 1.0\nLiDARCanvas { width: 300; height: 220 }", QUrl());
    auto* canvas = qobject_cast<KyLiDARCanvas*>(component.create());
    QVERIFY(canvas);
    canvas->setParentItem(view.contentItem());
    canvas->setGridVisible(false);
    QVERIFY(canvas->placeholder());
    QImage img = render(view);
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red += (qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 50) ? 1 : 0;
    // Before any upload the placeholder must show clearly red pixels, so the zero count later
    // proves that it went away.
    QVERIFY(red > 50);
    // Black points are see-through: nothing but the (black) window shows.
    QVector<float> pos{1, 0, 1}, col{0, 0, 0};
    auto* ctx = qobject_cast<Canvas3DContextInterface*>(canvas->canvasContext());
    // Here the ids are written out as 1 for positions and 2 for colours, so this test also depends
    // on that numbering.
    ctx->bindBuffer(0x8892, 1);
    ctx->bufferData(0x8892, pos);
    ctx->bindBuffer(0x8892, 2);
    ctx->bufferData(0x8892, col);
    // The window is already exposed, so a short wait for the redraw is enough before grabbing
    // again.
    QTest::qWait(200);
    img = view.grabWindow();
    QVERIFY(!canvas->placeholder());
    red = 0;
    // This count is stricter than the first: red above 50 counts whatever the green, so faint
    // remains fail too.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red += qRed(img.pixel(x, y)) > 50 ? 1 : 0;
    QCOMPARE(red, 0);
    delete canvas;
}

// These tests need a GUI application object for their windows, which this macro creates.
QTEST_MAIN(TestKyLiDARCanvas)
#include "tst_kylidarcanvas.moc"
