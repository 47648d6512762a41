// The lidar presenters' QML views as the program shows them: each plug-in's
// presenter on a UDP socket source builds its view with the program's QML
// types (ProjectStateEventListener) and the lidar canvas, logs no QML error,
// and (for the point-cloud presenters) connects the canvas to the presenter.
// Needs a display with OpenGL (xvfb).
#include "kyexternalquickpresenter.h"
#include "kylidarcanvas.h"
#include "kylidarpresenter.h"
#include "kypresenterdescriptor.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtQuickWidgets/QQuickWidget>
#include <QtTest/QtTest>

namespace {

// QML warnings of the views (a missing type or module leaves no root object,
// a script error only a warning).
QStringList g_qmlWarnings;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && message.contains(QLatin1String("qrc:/")))
        g_qmlWarnings << message;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

class TestLidarViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KyExternalQuickPresenterDescriptor::instance()->registerGlobalResources();
        g_previous = qInstallMessageHandler(collect);
    }
    void view_data();
    void view();
    void rightButtonPans();
    void robosenseBoxes();
};

void TestLidarViews::view_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("pointCloud");
    QTest::newRow("velodyne") << "libvelodyne_presenter.so" << true;
    QTest::newRow("pandar") << "libpandarlidar_presenter.so" << true;
    QTest::newRow("robosense") << "librobosense_presenter.so" << true;
    QTest::newRow("ibeo") << "libibeo_presenter.so" << false;
}

void TestLidarViews::view()
{
    QFETCH(QString, library);
    QFETCH(bool, pointCloud);
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/") + library);
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(nullptr));
    KyReference<KyPresenter> p(descriptor->create(nullptr, udp.data()));
    QVERIFY(p);
    g_qmlWarnings.clear();
    QStringList log;
    connect(p.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
    QScopedPointer<QObject> view(p->createPresenterWidget());
    QVERIFY(p->showPresenterWindow(nullptr));
    auto* widget = qobject_cast<QQuickWidget*>(view.data());
    QVERIFY(widget);
    widget->resize(600, 440);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTRY_VERIFY(widget->rootObject());
    QTest::qWait(200);
    QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(widget->status(), QQuickWidget::Ready);
    QVERIFY2(g_qmlWarnings.isEmpty(), qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    if (pointCloud) {
        auto* lidar = qobject_cast<KyLiDARPresenter*>(p.data());
        QVERIFY(lidar);
        QTRY_VERIFY(lidar->canvasContext());
        const QImage shot = widget->grabFramebuffer();
        if (!qEnvironmentVariableIsEmpty("KY_LIDAR_VIEW_SHOT"))
            shot.save(qEnvironmentVariable("KY_LIDAR_VIEW_SHOT") + QLatin1Char('-') + QTest::currentDataTag() + ".png");
    }
    p->disposePresenterWidget();
    view.take();
}

// The right button pans: camera and target move together (the view
// direction stays), and the scene follows the mouse.
void TestLidarViews::rightButtonPans()
{
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/libvelodyne_presenter.so"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(nullptr));
    KyReference<KyPresenter> p(descriptor->create(nullptr, udp.data()));
    QScopedPointer<QObject> view(p->createPresenterWidget());
    QVERIFY(p->showPresenterWindow(nullptr));
    auto* widget = qobject_cast<QQuickWidget*>(view.data());
    QVERIFY(widget);
    widget->resize(600, 440);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTRY_VERIFY(widget->rootObject());
    auto* canvas = widget->rootObject()->findChild<KyLiDARCanvas*>();
    QVERIFY(canvas);
    const QVector3D target = canvas->cameraTarget(), direction = canvas->cameraPosition() - canvas->cameraTarget();
    const auto screenX = [canvas](const QVector3D& p) {
        const QVector4D c = canvas->viewProjection(float(canvas->width()), float(canvas->height())) * QVector4D(p, 1.0f);
        return (c.x() / c.w() + 1.0f) / 2.0f * float(canvas->width());
    };
    const float before = screenX(target);
    const auto send = [widget](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, 200), widget->mapToGlobal(QPoint(x, 200)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, 200, Qt::RightButton, Qt::RightButton);
    for (int x = 210; x <= 300; x += 10)
        send(QEvent::MouseMove, x, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, 300, Qt::RightButton, Qt::NoButton);
    QVERIFY(canvas->cameraTarget() != target);
    const QVector3D after = canvas->cameraPosition() - canvas->cameraTarget();
    QVERIFY((after - direction).length() < 1e-3f * direction.length());
    // The old target moved right on the screen, with the mouse.
    QVERIFY2(screenX(target) > before + 20, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(screenX(target))));
    p->disposePresenterWidget();
    view.take();
}

namespace {

// An RS-Cube datagram of one object: tracker id, centre, size, direction
// (1, 0, 0: angle 0) and type, as protobuf encodes them (floats unpacked).
// The parser turns (a, b, c) into (-a, b, c).
// frameId and total (0: the datagram's own size) give the frame the
// datagram belongs to; a completed frame drops the objects not seen since
// the frame completed before it.
QByteArray cubeObject(int tracker, const QVector3D& centre, const QVector3D& size, int type, quint32 frameId = 9,
                      quint32 total = 0)
{
    const auto point = [](char tag, const QVector3D& v) {
        QByteArray b;
        b.append(tag).append(char(15));
        for (float f : {v.x(), v.y(), v.z()}) {
            QByteArray le(4, '\0');
            qToLittleEndian<float>(f, le.data());
            b.append(char(0x0D)).append(le);
        }
        return b;
    };
    QByteArray core;
    core.append(char(0x70)).append(char(tracker));
    core += point(0x22, centre) + point(0x32, size) + point(0x42, QVector3D(1, 0, 0));
    core.append(char(0x50)).append(char(type));
    const QByteArray object = QByteArray(1, char(0x12)) + QByteArray(1, char(core.size())) + core;
    QByteArray h(40, '\0');
    qToLittleEndian<quint32>(frameId, h.data() + 16);
    qToLittleEndian<quint32>(total ? total : quint32(object.size()), h.data() + 20);
    qToLittleEndian<quint32>(quint32(object.size()), h.data() + 24);
    return h + object;
}

// The extent of the box lines along each axis.
QPair<QVector3D, QVector3D> extent(const QVector<float>& lines)
{
    QVector3D lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i + 2 < lines.size(); i += 3)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], lines[i + a]);
            hi[a] = std::max(hi[a], lines[i + a]);
        }
    return {lo, hi};
}

} // namespace

// The RoboSense view draws an RS-Cube object as a box in space: view x =
// centre x, height = centre z, depth = centre y; its size stays as first
// seen while its centre follows; an object gone loses its box.
void TestLidarViews::robosenseBoxes()
{
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/librobosense_presenter.so"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(nullptr));
    KyReference<KyPresenter> p(descriptor->create(nullptr, udp.data()));
    QVERIFY(p->setProperty("rsDevice", 2));
    auto* lidar = qobject_cast<KyLiDARPresenter*>(p.data());
    QVERIFY(lidar);
    QScopedPointer<QObject> view(p->createPresenterWidget());
    QVERIFY(p->showPresenterWindow(nullptr));
    auto* widget = qobject_cast<QQuickWidget*>(view.data());
    QVERIFY(widget);
    widget->resize(600, 440);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTRY_VERIFY(widget->rootObject());
    auto* canvas = widget->rootObject()->findChild<KyLiDARCanvas*>();
    QVERIFY(canvas);

    lidar->getHDLParser()->processData(cubeObject(7, {2, 3, 1}, {4, 2, 1.5f}, 4));
    QVERIFY(QMetaObject::invokeMethod(canvas, "updatePlotData"));
    auto e = extent(canvas->boxLines());
    QCOMPARE(canvas->boxLines().size(), 12 * 2 * 3);
    const auto same = [](const QVector3D& a, const QVector3D& b) { return (a - b).length() < 1e-4f; };
    const auto text = [](const QPair<QVector3D, QVector3D>& x) {
        return QStringLiteral("(%1 %2 %3) (%4 %5 %6)").arg(x.first.x()).arg(x.first.y()).arg(x.first.z())
            .arg(x.second.x()).arg(x.second.y()).arg(x.second.z());
    };
    // Centre x -2, height 1, depth 3; 4 along x, 1.5 high, 2 deep.
    QVERIFY2(same(e.first, QVector3D(-4, 0.25f, 2)) && same(e.second, QVector3D(0, 1.75f, 4)), qPrintable(text(e)));

    // Moved and grown: the box moves, its size stays.
    lidar->getHDLParser()->processData(cubeObject(7, {-1, 0, 2}, {8, 8, 8}, 4));
    QVERIFY(QMetaObject::invokeMethod(canvas, "updatePlotData"));
    e = extent(canvas->boxLines());
    QVERIFY2(same(e.first, QVector3D(-1, 1.25f, -1)) && same(e.second, QVector3D(3, 2.75f, 1)), qPrintable(text(e)));

    // Two frames of two datagrams each, holding another tracker only: the
    // first box goes.
    const quint32 n = quint32(cubeObject(8, {0, 0, 0}, {1, 1, 1}, 1).size() - 40);
    for (quint32 frame : {5u, 6u})
        for (int k = 0; k < 2; ++k)
            lidar->getHDLParser()->processData(cubeObject(8, {0, 0, 0}, {1, 1, 1}, 1, frame, 2 * n));
    QVERIFY(QMetaObject::invokeMethod(canvas, "updatePlotData"));
    e = extent(canvas->boxLines());
    QVERIFY2(same(e.first, QVector3D(-0.5f, -0.5f, -0.5f)) && same(e.second, QVector3D(0.5f, 0.5f, 0.5f)),
             qPrintable(text(e)));
    p->disposePresenterWidget();
    view.take();
}

QTEST_MAIN(TestLidarViews)
#include "tst_lidarviews.moc"
