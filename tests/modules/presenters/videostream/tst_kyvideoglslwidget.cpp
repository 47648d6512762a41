// The video stream presenter's OpenGL view on Mesa's software renderer
// (xcb under xvfb-run): the colour matrix, the render thread's textures
// (depths, channel counts, down-scaling, a frame before initializeGL), the
// picture and the adjustments against FFmpeg's frames and a numpy version
// of the shader, outlines, and texture replacement while painting. Main
// thread and the view's render thread.
#include "kyimageprocessorfactory.h"
#include "kytestffmpegframes.h"
#include "kytestframecompare.h"
#include "kytestframesource.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestredboxprocessor.h"
#include "kytestvideoframe.h"
#include "kyvideoglslrenderthread.h"
#include "kyvideoglslwidget.h"
#include "kyvideopresenter.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QOpenGLTexture>
#include <QtTest/QtTest>

#include <memory>

namespace {

const int W = 320;
const int H = 240;

using namespace KyTestFrameCompare;

} // namespace

class TestKyVideoGLSLWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestFrameSource> m_source;
    QVector<cv::Mat> m_frames;
    KyTestRedBoxDescriptor* m_redBox = nullptr;

    struct Shown
    {
        KyReference<KyVideoPresenter> presenter;
        std::unique_ptr<QWidget> view;
        KyVideoGLSLWidget* gl() const { return qobject_cast<KyVideoGLSLWidget*>(view.get()); }
    };

    // A presenter with its OpenGL view, w x h; shown unless told otherwise.
    Shown glPresenter(bool show = true, int w = W, int h = H)
    {
        Shown s;
        s.presenter = new KyVideoPresenter(m_project.data(), m_source.data());
        s.presenter->setUseOpenGLRendering(true);
        s.view.reset(qobject_cast<QWidget*>(s.presenter->createPresenterWidget()));
        s.view->resize(w, h);
        if (show) {
            s.view->show();
            if (!QTest::qWaitForWindowExposed(s.view.get()))
                qWarning("view not exposed");
        }
        return s;
    }

    // Hands frame to the view and waits until the render thread has taken it.
    static bool showAndWait(const Shown& s, const KyReference<KyVideoFrameData>& frame)
    {
        QSignalSpy updated(s.gl()->renderThread(), &KyVideoGLSLRenderThread::textureUpdated);
        s.gl()->setVideoFrame(frame, 2);
        // Polled: the signal may come before a wait() would begin.
        QElapsedTimer timer;
        timer.start();
        while (updated.isEmpty() && timer.elapsed() < 5000)
            QTest::qWait(2);
        return !updated.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QString error;
        m_frames = KyTestFFmpeg::frames(W, H, 3, false, 8, &error);
        QVERIFY2(m_frames.size() == 3, qPrintable(error));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
        m_project->setCurrentState(KyProject::Recording);
        m_source = new KyTestFrameSource(31);
        m_project->addDataSource(m_source.data());
        m_redBox = new KyTestRedBoxDescriptor;
        KyImageProcessorFactory::instance()->addPluginInstance(m_redBox);
    }

    void cleanupTestCase()
    {
        delete m_redBox;
        m_source.reset();
        m_project.reset();
    }

    void colorMatrix_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::newRow("identity") << 0 << 0 << 0 << 0;
        QTest::newRow("brightness 100") << 100 << 0 << 0 << 0;
        QTest::newRow("saturation -100") << 0 << 0 << 0 << -100;
        QTest::newRow("contrast 50") << 0 << 50 << 0 << 0;
    }
    void colorMatrix()
    {
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        const QMatrix4x4 m = KyVideoGLSLWidget::colorMatrixFor(brightness, contrast, hue, saturation);
        for (int j = 0; j < 4; ++j)
            QCOMPARE(m(3, j), j == 3 ? 1.0f : 0.0f);
        const double c = contrast / 100.0 + 1.0;
        for (int i = 0; i < 3; ++i) {
            if (saturation == -100) {
                // Every output channel the same weighting: grey.
                for (int j = 0; j < 3; ++j)
                    QVERIFY(qAbs(m(i, j) - m(0, j)) < 1e-6f);
                QVERIFY(qAbs(m(i, 0) + m(i, 1) + m(i, 2) - 1.0f) < 1e-3f);
            } else {
                // The hue matrix at 0 is the identity to its three decimals.
                for (int j = 0; j < 3; ++j)
                    QVERIFY2(qAbs(m(i, j) - (i == j ? c : 0.0)) < 2e-3, qPrintable(QString::number(m(i, j))));
            }
            QVERIFY(qAbs(m(i, 3) - float((0.5 - 0.5 * c + brightness / 200.0))) < 1e-6f);
        }
        if (brightness == 100)
            QCOMPARE(m(0, 3), 0.5f);
    }

    // A frame handed over before the view was first shown waits and is
    // uploaded once initializeGL made the shared context.
    void frameBeforeInitializeGL()
    {
        Shown s = glPresenter(false);
        s.gl()->setVideoFrame(frameOf(m_frames[0], 0), 2);
        s.gl()->setVideoFrame(frameOf(m_frames[1], 1), 2); // replaces the first
        QVERIFY(!s.gl()->textureSize().isValid());
        QCOMPARE(s.gl()->renderThread()->uploadedFrames(), 0);
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        QTRY_COMPARE(s.gl()->renderThread()->uploadedFrames(), 1);
        QCOMPARE(s.gl()->renderThread()->droppedFrames(), 1);
        QCOMPARE(s.gl()->textureSize(), QSize(W, H));
    }

    void textures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("factor");
        QTest::addColumn<QSize>("texture");
        QTest::addColumn<int>("format");
        QTest::newRow("8 bit") << 320 << 240 << CV_8UC3 << 1 << QSize(320, 240) << int(QOpenGLTexture::RGB8_UNorm);
        QTest::newRow("16 bit") << 320 << 240 << CV_16UC3 << 1 << QSize(320, 240) << int(QOpenGLTexture::RGB16_UNorm);
        QTest::newRow("odd width") << 251 << 97 << CV_8UC3 << 1 << QSize(251, 97) << int(QOpenGLTexture::RGB8_UNorm);
        QTest::newRow("down scale 2") << 1920 << 1080 << CV_8UC3 << 2 << QSize(960, 540)
                                      << int(QOpenGLTexture::RGB8_UNorm);
    }
    void textures()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, type);
        QFETCH(int, factor);
        QFETCH(QSize, texture);
        QFETCH(int, format);
        Shown s = glPresenter();
        s.presenter->setDownScaleFactor(factor);
        // From an 8-bit frame of another size first, so that the texture changes.
        QVERIFY(showAndWait(s, frameOf(cv::Mat(60, 80, CV_8UC3, cv::Scalar(1, 2, 3)), 0)));
        QCOMPARE(s.gl()->textureFormat(), int(QOpenGLTexture::RGB8_UNorm));
        cv::Mat image(height, width, type, cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 30000 : 120));
        QVERIFY(showAndWait(s, frameOf(image, 1)));
        QCOMPARE(s.gl()->textureSize(), texture);
        QCOMPARE(s.gl()->textureFormat(), format);
        // The video size and the window stay the frame's.
        QCOMPARE(s.gl()->common().videoSize(), QSize(width, height));
        QCOMPARE(s.view->minimumSize(), QSize(qRound(width / 5.0), qRound(height / 5.0)));
        QCOMPARE(s.gl()->renderThread()->uploadedFrames(), 2);

        // Back to 8 bit: a new RGB8 texture.
        QVERIFY(showAndWait(s, frameOf(m_frames[0], 2)));
        QCOMPARE(s.gl()->textureFormat(), int(QOpenGLTexture::RGB8_UNorm));
        QCOMPARE(s.gl()->textureSize(), QSize(W / factor, H / factor));
    }

    void unsupportedFramesKeepTheTexture()
    {
        Shown s = glPresenter();
        QVERIFY(showAndWait(s, frameOf(m_frames[0], 0)));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: number of channels is not supported 1");
        QVERIFY(showAndWait(s, frameOf(cv::Mat(H, W, CV_8UC1, cv::Scalar(9)), 1)));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: This type of cv::Mat is not supported # 5");
        QVERIFY(showAndWait(s, frameOf(cv::Mat(H, W, CV_32FC3, cv::Scalar::all(0.5)), 2)));
        QCOMPARE(s.gl()->renderThread()->uploadedFrames(), 1);
        QCOMPARE(s.gl()->textureSize(), QSize(W, H));
        // A frame without image changes nothing.
        s.gl()->setVideoFrame(frameOf(cv::Mat(), 3), 2);
        QCOMPARE(s.gl()->common().videoSize(), QSize(W, H));
    }

    void pictureMatchesTheFrame()
    {
        Shown s = glPresenter();
        s.presenter->setDisplayValue(QStringLiteral("speed"), QStringLiteral("Speed 88 km/h"));
        m_source->setCurrent(frameOf(m_frames[1], 1));
        s.presenter->onImageProcessorToggled(QStringLiteral("red-box-finder"));
        QVERIFY(showAndWait(s, frameOf(m_frames[1], 1)));
        QTRY_VERIFY(!s.presenter->getObjectList().isEmpty());
        QCOMPARE(s.view->size(), QSize(W, H));

        const QString shot = m_dir.filePath("gl.png");
        const QString ref = m_dir.filePath("gl-ref.png");
        QVERIFY(s.gl()->grabFramebuffer().save(shot));
        QVERIFY(bgrImage(m_frames[1]).save(ref));
        const QFontMetrics metrics(s.view->font());
        const QRect text(0, 0, W, 5 + 2 * metrics.height());
        const QRect box = KyTestFFmpeg::boxRect(W, H, 1);
        const QRect outline = box.adjusted(-3, -3, 3, 3 + 2 * metrics.height());
        QString out;
        QVERIFY2(compare({"diff", shot, ref, rectArg(text), rectArg(outline)}, &out), qPrintable(out));
        QVERIFY2(compare({"outline", shot, rectArg(box), "0,255,0"}, &out), qPrintable(out));

        // Idle lays translucent grey over it; Armed clears it again.
        m_project->setCurrentState(KyProject::Idle);
        QVERIFY(s.gl()->grabFramebuffer().save(shot));
        QVERIFY(!compare({"diff", shot, ref, rectArg(text), rectArg(outline)}, &out));
        m_project->setCurrentState(KyProject::Armed);
        QVERIFY(s.gl()->grabFramebuffer().save(shot));
        QVERIFY2(compare({"diff", shot, ref, rectArg(text), rectArg(outline)}, &out), qPrintable(out));
        m_project->setCurrentState(KyProject::Recording);
    }

    // Rows of 251 BGR pixels are 753 bytes, no multiple of 4: they must
    // still be read as the matrix lays them out.
    void oddRowLengthPicture()
    {
        const cv::Mat odd = m_frames[2](cv::Rect(13, 70, 251, 121)).clone();
        Shown s = glPresenter(true, 251, 121);
        QVERIFY(showAndWait(s, frameOf(odd, 0)));
        QCOMPARE(s.view->size(), QSize(251, 121));
        const QString shot = m_dir.filePath("odd.png");
        const QString ref = m_dir.filePath("odd-ref.png");
        QVERIFY(s.gl()->grabFramebuffer().save(shot));
        QVERIFY(bgrImage(odd).save(ref));
        QString out;
        QVERIFY2(compare({"diff", shot, ref}, &out), qPrintable(out));
    }

    // The shader against a numpy version of the colour matrix, the YIQ tint
    // and the warm filter. The adjustments are set before the view exists:
    // the new view must take them.
    void adjustments_data()
    {
        QTest::addColumn<QList<int>>("values"); // brightness, contrast, hue, saturation, temperature, tint
        QTest::newRow("brightness 40") << QList<int>{40, 0, 0, 0, 0, 0};
        QTest::newRow("saturation -100") << QList<int>{0, 0, 0, -100, 0, 0};
        QTest::newRow("contrast hue") << QList<int>{0, 30, 25, 20, 0, 0};
        // Contrast -50 brings testsrc2's saturated colours to mid levels,
        // where the warm filter and the tint move them most.
        QTest::newRow("temperature 100") << QList<int>{0, -50, 0, 0, 100, 0};
        QTest::newRow("tint 80") << QList<int>{0, -50, 0, 0, 0, 80};
        QTest::newRow("temperature -100 tint 80") << QList<int>{0, -50, 0, 0, -100, 80};
    }
    void adjustments()
    {
        QFETCH(QList<int>, values);
        Shown s;
        s.presenter = new KyVideoPresenter(m_project.data(), m_source.data());
        s.presenter->setUseOpenGLRendering(true);
        s.presenter->setBrightness(values[0]);
        s.presenter->setContrast(values[1]);
        s.presenter->setHue(values[2]);
        s.presenter->setSaturation(values[3]);
        s.presenter->setTemperature(values[4]);
        s.presenter->setTint(values[5]);
        s.view.reset(qobject_cast<QWidget*>(s.presenter->createPresenterWidget()));
        s.view->resize(W, H);
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
        QCOMPARE(s.gl()->colorMatrix(), KyVideoGLSLWidget::colorMatrixFor(values[0], values[1], values[2], values[3]));
        QVERIFY(showAndWait(s, frameOf(m_frames[0], 0)));

        const QString shot = m_dir.filePath("adjusted.png");
        const QString ref = m_dir.filePath("adjusted-ref.png");
        QVERIFY(s.gl()->grabFramebuffer().save(shot));
        QVERIFY(bgrImage(m_frames[0]).save(ref));
        QStringList args{"adjust", shot, ref};
        for (int v : values)
            args << QString::number(v);
        QString out;
        QVERIFY2(compare(args, &out), qPrintable(out));
        // Not the plain frame (the adjustment took effect).
        QVERIFY(!compare({"diff", shot, ref}, &out));
    }

    // Frames that change size replace the texture on the render thread
    // while the view paints: painting holds the mutex, so it never draws a
    // deleted texture.
    void textureReplacedWhilePainting()
    {
        Shown s = glPresenter();
        const cv::Mat small(120, 160, CV_8UC3, cv::Scalar(0, 0, 255));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 200 && timer.elapsed() < 20000; ++i) {
            s.gl()->setVideoFrame(frameOf(i % 2 ? small : m_frames[i % 3], i), 2);
            s.gl()->grabFramebuffer();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(s.gl()->renderThread()->uploadedFrames() > 10);
    }
};

QTEST_MAIN(TestKyVideoGLSLWidget)
#include "tst_kyvideoglslwidget.moc"
