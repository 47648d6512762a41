// Video presenter speed: 1920 x 1080 frames of FFmpeg's testsrc2 (decoded
// once) dispatched by a source into the video stream presenter's listener
// queue and shown in a 960 x 540 view, the software view (frames painted
// per second, beside the floor of converting and drawing the same frames
// bare; frames dispatched as fast as the GUI thread takes them) and the
// OpenGL view on Mesa's llvmpipe (frames uploaded and drawn per second, with
// a camera thread dispatching 60 frames per second, and the frames dropped
// on the way, beside the floor of a bare texture upload and one draw with
// the same shader), each with ratio_to_floor. The OpenGL
// view needs a display: without one the program runs itself again under
// xvfb-run -a.
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kytestffmpegframes.h"
#include "kytestframesource.h"
#include "kytestproject.h"
#include "kytestvideoframe.h"
#include "kyvideoglslrenderthread.h"
#include "kyvideoglslwidget.h"
#include "kyvideopresenter.h"
#include "kyvideowidget.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFramebufferObject>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QOpenGLShaderProgram>
#include <QtGui/QOpenGLTexture>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int FrameCount = 25;
constexpr double Seconds = 3.0;

const QVector<cv::Mat>& frames()
{
    static const QVector<cv::Mat> decoded = KyTestFFmpeg::frames(1920, 1080, FrameCount);
    return decoded;
}

KyReference<KyVideoFrameData> frameOf(int i)
{
    return KyReference<KyVideoFrameData>(
        new KyTestVideoFrame(i, 1000 + qint64(i) * 40000, frames()[i % FrameCount]));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Fixture
{
    QTemporaryDir dir;
    KyReference<KyTestProject> project;
    KyReference<KyTestFrameSource> source;
    KyReference<KyVideoPresenter> presenter;
    std::unique_ptr<QWidget> view;
    PaintCounter counter;

    explicit Fixture(bool openGL)
    {
        project = new KyTestProject(QStringLiteral("bench"), dir.path());
        project->setCurrentState(KyProject::Recording);
        source = new KyTestFrameSource(31);
        project->addDataSource(source.data());
        presenter = new KyVideoPresenter(project.data(), source.data());
        presenter->setUseOpenGLRendering(openGL);
        presenter->setAdjustWindowSizeToVideo(false);
        view.reset(qobject_cast<QWidget*>(presenter->createPresenterWidget()));
        view->resize(960, 540);
        view->installEventFilter(&counter);
        view->show();
        QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        view.reset();
        presenter.reset();
        source.reset();
        project.reset();
    }
};

void BM_VideoSoftwareView(benchmark::State& state)
{
    if (frames().size() != FrameCount) {
        state.SkipWithError("ffmpeg gave no frames");
        return;
    }
    Fixture f(false);
    auto* view = qobject_cast<KyVideoWidget*>(f.view.get());
    int painted = 0;
    double elapsed = 0.0;
    for (auto _ : state) {
        f.counter.paints = 0;
        QElapsedTimer timer;
        timer.start();
        int i = 0;
        while (timer.elapsed() < Seconds * 1000) {
            f.source->dispatch(frameOf(i++));
            QCoreApplication::processEvents(); // the queued drain
            view->repaint();
        }
        elapsed = timer.nsecsElapsed() / 1e9;
        painted = f.counter.paints;
    }
    // The floor: the same frames converted and drawn bare.
    QImage target(960, 540, QImage::Format_RGB32);
    cv::Mat rgb;
    QElapsedTimer floorTimer;
    floorTimer.start();
    int bare = 0;
    while (floorTimer.elapsed() < Seconds * 1000) {
        const cv::Mat& bgr = frames()[bare++ % FrameCount];
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        QPainter painter(&target);
        painter.drawImage(QRect(0, 0, 960, 540), QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888));
    }
    state.counters["frames_per_s"] = painted / elapsed;
    benchReportFloor(state, "frames_per_s", painted / elapsed, bare / (floorTimer.nsecsElapsed() / 1e9));
}
BENCHMARK(BM_VideoSoftwareView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A bare upload and one draw per frame into a 960 x 540 framebuffer, with
// the view's shader.
double glFloorFramesPerSecond()
{
    QOpenGLContext context;
    if (!context.create())
        return 0.0;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return 0.0;
    QOpenGLFunctions* gl = context.functions();
    double result = 0.0;
    {
        QOpenGLFramebufferObject fbo(960, 540);
        QOpenGLShaderProgram program;
        program.addShaderFromSourceCode(QOpenGLShader::Vertex, KyVideoGLSLWidget::vertexShaderSource());
        program.addShaderFromSourceCode(QOpenGLShader::Fragment, KyVideoGLSLWidget::fragmentShaderSource());
        program.link();
        QOpenGLTexture texture(QOpenGLTexture::Target2D);
        texture.setSize(1920, 1080, 1);
        texture.setFormat(QOpenGLTexture::RGB8_UNorm);
        texture.setMinificationFilter(QOpenGLTexture::Linear);
        texture.setMagnificationFilter(QOpenGLTexture::Linear);
        texture.allocateStorage();
        QOpenGLPixelTransferOptions options;
        options.setAlignment(1);
        const GLfloat vertices[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        const GLfloat coords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
        QElapsedTimer timer;
        timer.start();
        int drawn = 0;
        while (timer.elapsed() < Seconds * 1000) {
            const cv::Mat& bgr = frames()[drawn++ % FrameCount];
            texture.bind();
            options.setRowLength(int(bgr.step / 3));
            texture.setData(QOpenGLTexture::BGR, QOpenGLTexture::UInt8, static_cast<const void*>(bgr.data), &options);
            fbo.bind();
            gl->glViewport(0, 0, 960, 540);
            program.bind();
            program.enableAttributeArray("vertexCoordArray");
            program.enableAttributeArray("textureCoordArray");
            program.setAttributeArray("vertexCoordArray", vertices, 2);
            program.setAttributeArray("textureCoordArray", coords, 2);
            program.setUniformValue("positionMatrix", QMatrix4x4());
            program.setUniformValue("texRgb", 0);
            program.setUniformValue("colorMatrix", QMatrix4x4());
            program.setUniformValue("temperature", 0.0f);
            program.setUniformValue("tint", 0.0f);
            gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            program.release();
            gl->glFinish();
        }
        result = drawn / (timer.nsecsElapsed() / 1e9);
    }
    context.doneCurrent();
    return result;
}

void BM_VideoGLView(benchmark::State& state)
{
    if (frames().size() != FrameCount) {
        state.SkipWithError("ffmpeg gave no frames");
        return;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("the OpenGL view needs the xcb platform");
        return;
    }
    Fixture f(true);
    auto* view = qobject_cast<KyVideoGLSLWidget*>(f.view.get());
    KyVideoGLSLRenderThread* thread = view->renderThread();
    double elapsed = 0.0;
    int uploaded = 0;
    int dispatched = 0;
    int painted = 0;
    for (auto _ : state) {
        const int uploadedBefore = thread->uploadedFrames();
        f.counter.paints = 0;
        // A camera at 60 frames per second on its capture thread; the GUI
        // thread runs its event loop meanwhile.
        std::atomic<bool> running{true};
        std::atomic<int> sent{0};
        std::thread camera([&]() {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; running.load(); ++i) {
                f.source->dispatch(frameOf(i));
                ++sent;
                const qint64 due = qint64(i + 1) * 1000000000LL / 60;
                while (running.load() && clock.nsecsElapsed() < due)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        QTimer::singleShot(int(Seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        running = false;
        camera.join();
        elapsed = timer.nsecsElapsed() / 1e9;
        dispatched = sent.load();
        uploaded = thread->uploadedFrames() - uploadedBefore;
        painted = f.counter.paints;
    }
    const int dropped = dispatched - uploaded;
    state.counters["frames_per_s"] = qMin(uploaded, painted) / elapsed;
    state.counters["dropped_frames"] = dropped;
    state.counters["dispatched_frames"] = dispatched;
    benchReportFloor(state, "frames_per_s", qMin(uploaded, painted) / elapsed, glFloorFramesPerSecond());
}
BENCHMARK(BM_VideoGLView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The OpenGL view needs an X display: run again under xvfb-run, with
    // Mesa's software renderer.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("KY_BENCH_UNDER_XVFB")) {
        QStringList args{QStringLiteral("-a"), QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        qputenv("KY_BENCH_UNDER_XVFB", "1");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        qputenv("QT_QPA_PLATFORM", "xcb");
        QProcess xvfb;
        xvfb.setProcessChannelMode(QProcess::ForwardedChannels);
        xvfb.start(QStringLiteral("xvfb-run"), args);
        if (xvfb.waitForStarted(10000)) {
            xvfb.waitForFinished(-1);
            return xvfb.exitCode();
        }
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return kyRunQtBenchmarks(argc, argv);
}
