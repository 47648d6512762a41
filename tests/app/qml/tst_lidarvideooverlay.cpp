// The video behind the points of the lidar view: the "Video overlay" combo
// offers the project's video sources (by their long text, sources of other
// kinds left out, a source added later listed), the chosen source's frames
// show between the points, black points are see-through, and "None" hides
// the video again. The VideoView type comes from the video source plug-in as
// the program loads it. Needs a display with OpenGL (xvfb).
#include "kyexternalquickpresenter.h"
#include "kylidarcanvas.h"
#include "kylidarpresenter.h"
#include "kypresenterdescriptor.h"
#include "kysourcedescriptor.h"
#include "kytestframesource.h"
#include "kytestproject.h"
#include "kytestvideoframe.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtQuickWidgets/QQuickWidget>
#include <QtTest/QtTest>

namespace {

// Frames of a video source: the view lists sources of type "VideoSource".
class KyTestOverlayVideoSource : public KyTestFrameSource
{
    Q_OBJECT
public:
    using KyTestFrameSource::KyTestFrameSource;

protected:
    QString getTypeString() override { return QStringLiteral("VideoSource"); }
};

bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 && std::abs(qBlue(a) - b.blue()) < 40;
}

// The widget pixel of a point of the canvas (at the widget's origin).
QPoint screenPoint(KyLiDARCanvas* canvas, const QVector3D& p)
{
    const QVector4D clip = canvas->viewProjection(float(canvas->width()), float(canvas->height())) * QVector4D(p, 1.0f);
    return QPoint(int((clip.x() / clip.w() + 1.0f) / 2.0f * float(canvas->width())),
                  int((1.0f - clip.y() / clip.w()) / 2.0f * float(canvas->height())));
}

} // namespace

class TestLidarVideoOverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KyExternalQuickPresenterDescriptor::instance()->registerGlobalResources();
        m_video.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libvideo_source.so"));
        auto* video = qobject_cast<KySourceDescriptor*>(m_video.instance());
        QVERIFY2(video, qPrintable(m_video.errorString()));
        video->registerGlobalResources();
    }
    void videoBehindPoints();

private:
    QPluginLoader m_video;
};

void TestLidarVideoOverlay::videoBehindPoints()
{
    QTemporaryDir dir;
    KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
    KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(project.data()));
    project->addDataSource(udp.data());
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/libvelodyne_presenter.so"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    KyReference<KyPresenter> p(descriptor->create(project.data(), udp.data()));
    QVERIFY(p);
    QStringList log;
    connect(project.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
    connect(p.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
    QScopedPointer<QObject> view(p->createPresenterWidget());
    QVERIFY(p->showPresenterWindow(nullptr));
    auto* widget = qobject_cast<QQuickWidget*>(view.data());
    QVERIFY(widget);
    widget->resize(600, 440);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTRY_VERIFY(widget->rootObject());
    QObject* panel = widget->rootObject()->findChild<QObject*>(QStringLiteral("settingsPanel"));
    QVERIFY(panel);
    auto* canvas = widget->rootObject()->findChild<KyLiDARCanvas*>();
    QVERIFY(canvas);
    auto* lidar = qobject_cast<KyLiDARPresenter*>(p.data());
    QTRY_VERIFY(lidar->canvasContext());
    // A UDP source is no video source.
    QCOMPARE(panel->property("overlayModel").toStringList(), QStringList{QStringLiteral("None")});

    // A video source added to the project is offered by its long text.
    KyReference<KyTestOverlayVideoSource> camera(new KyTestOverlayVideoSource(41));
    project->addDataSource(camera.data());
    QTRY_COMPARE(panel->property("overlayModel").toStringList(),
                 (QStringList{QStringLiteral("None"), camera->getObjectText()}));

    // One black and one red point, large, without the grid.
    canvas->setGridVisible(false);
    canvas->setPointSize(16);
    const QVector3D black(3, 1, 0), red(-3, 1, 0);
    auto* ctx = qobject_cast<Canvas3DContextInterface*>(canvas->context());
    ctx->bindBuffer(0x8892, canvas->positionBufferId());
    ctx->bufferData(0x8892, {black.x(), black.y(), black.z(), red.x(), red.y(), red.z()});
    ctx->bindBuffer(0x8892, canvas->colourBufferId());
    ctx->bufferData(0x8892, {0, 0, 0, 1, 0, 0});
    canvas->requestRender();
    const QPoint blackAt = screenPoint(canvas, black), redAt = screenPoint(canvas, red);
    const QPoint emptyAt(300, 380);
    QVERIFY(QRect(0, 0, 600, 396).contains(blackAt) && QRect(0, 0, 600, 396).contains(redAt));

    const QColor green(0, 200, 0);
    const auto shot = [&]() {
        QTest::qWait(100);
        return widget->grabFramebuffer();
    };
    // "None": the gradient behind the points.
    QImage img = shot();
    QVERIFY(near(img.pixel(redAt), Qt::red));
    QVERIFY(!near(img.pixel(emptyAt), green));

    // The camera chosen: its frame behind the canvas and through the black point.
    panel->setProperty("overlayIndex", 1);
    QObject* video = widget->rootObject()->findChild<QObject*>(QStringLiteral("lidarVideoOverlay"));
    QVERIFY(video);
    QSignalSpy frames(video, SIGNAL(frameNumberUpdated()));
    QVERIFY(camera->dispatch(KyReference<KyData>(
            new KyTestVideoFrame(7, 1000, cv::Mat(396, 600, CV_8UC3, cv::Scalar(green.blue(), green.green(), green.red()))))));
    QTRY_VERIFY(frames.count() > 0);
    QTRY_VERIFY(near(shot().pixel(emptyAt), green));
    img = shot();
    QVERIFY2(near(img.pixel(blackAt), green), qPrintable(QColor(img.pixel(blackAt)).name()));
    QVERIFY(near(img.pixel(redAt), Qt::red));

    // "None" again hides the video.
    panel->setProperty("overlayIndex", 0);
    img = shot();
    QVERIFY(!near(img.pixel(emptyAt), green));
    QVERIFY(!near(img.pixel(blackAt), green));
    QVERIFY(near(img.pixel(redAt), Qt::red));
    QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));

    p->disposePresenterWidget();
    view.take();
    camera.reset();
    udp.reset();
    project.reset();
}

QTEST_MAIN(TestLidarVideoOverlay)
#include "tst_lidarvideooverlay.moc"
