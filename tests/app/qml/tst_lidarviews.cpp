// The lidar presenters' QML views as the program shows them: each plug-in's
// presenter on a UDP socket source builds its view with the program's QML
// types (ProjectStateEventListener) and the lidar canvas, logs no QML error,
// and (for the point-cloud presenters) connects the canvas to the presenter.
// Needs a display with OpenGL (xvfb).
#include "kyexternalquickpresenter.h"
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

QTEST_MAIN(TestLidarViews)
#include "tst_lidarviews.moc"
