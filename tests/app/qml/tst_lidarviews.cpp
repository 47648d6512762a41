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

QTEST_MAIN(TestLidarViews)
#include "tst_lidarviews.moc"
