// The OpenGL video view: shader, colour matrix, texture drawing. GUI thread.
#include "kyvideoglslwidget.h"

#include "kyvideoglslrenderthread.h"
#include "kyvideopresenter.h"
#include "kyvideopresenterlog.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLShaderProgram>
#include <QtGui/QOpenGLTexture>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QSurfaceFormat>

#include <cmath>

namespace {

// Shows the video picture as one textured quad in a QOpenGLWidget and leaves the colour work to a
// shader. setVideoFrame() notes the picture size and queues the frame; the render thread's
// textureUpdated signal then schedules a repaint, in which paintGL() draws the texture, the
// overlay colour and what m_common adds. The texture is shared with that thread under its mutex,
// which is also held across Qt's compose and resize spans; m_composeLocked marks such a span so
// that the GUI thread does not lock twice. Colour adjustments are stored as a matrix and two
// factors, which the next paint hands to the shader.
const char* const VertexShader =
    "attribute highp vec4 vertexCoordArray;\n"
    "attribute highp vec2 textureCoordArray;\n"
    "uniform highp mat4 positionMatrix;\n"
    "varying highp vec2 textureCoord;\n"
    "void main(void)\n"
    "{\n"
    "    gl_Position = positionMatrix * vertexCoordArray;\n"
    "    textureCoord = textureCoordArray;\n"
    "}\n";

// Colour matrix, then the tint on the I-Q plane's third component (YIQ),
// then the warm filter blended by temperature.
const char* const FragmentShader =
    "uniform sampler2D texRgb;\n"
    "uniform mediump mat4 colorMatrix;\n"
    "uniform float temperature;\n"
    "uniform float tint;\n"
    "varying highp vec2 textureCoord;\n"
    "const mediump vec3 warmFilter = vec3(0.93, 0.54, 0.0);\n"
    "const mediump mat3 RGBtoYIQ = mat3(0.299, 0.587, 0.114, 0.596, -0.274, -0.322, 0.212, -0.523, 0.311);\n"
    "const mediump mat3 YIQtoRGB = mat3(1.0, 0.956, 0.621, 1.0, -0.272, -0.647, 1.0, -1.105, 1.702);\n"
    "void main(void)\n"
    "{\n"
    "    highp vec4 texel = texture2D(texRgb, textureCoord);\n"
    "    highp vec4 color = colorMatrix * vec4(texel.rgb, 1.0);\n"
    "    mediump vec3 yiq = RGBtoYIQ * color.rgb;\n"
    "    yiq.b = clamp(yiq.b + tint * 0.5226 * 0.1, -0.5226, 0.5226);\n"
    "    mediump vec3 rgb = YIQtoRGB * yiq;\n"
    "    mediump vec3 processed = vec3(\n"
    "        rgb.r < 0.5 ? 2.0 * rgb.r * warmFilter.r : 1.0 - 2.0 * (1.0 - rgb.r) * (1.0 - warmFilter.r),\n"
    "        rgb.g < 0.5 ? 2.0 * rgb.g * warmFilter.g : 1.0 - 2.0 * (1.0 - rgb.g) * (1.0 - warmFilter.g),\n"
    "        rgb.b < 0.5 ? 2.0 * rgb.b * warmFilter.b : 1.0 - 2.0 * (1.0 - rgb.b) * (1.0 - warmFilter.b));\n"
    "    gl_FragColor = vec4(mix(rgb, processed, temperature), texel.a);\n"
    "}\n";

} // namespace

const char* KyVideoGLSLWidget::vertexShaderSource()
{
    return VertexShader;
}

const char* KyVideoGLSLWidget::fragmentShaderSource()
{
    return FragmentShader;
}

KyVideoGLSLWidget::KyVideoGLSLWidget(KyVideoPresenter* presenter, QWidget* parent)
    : QOpenGLWidget(parent), m_common(this, presenter)
{
    setMinimumSize(100, 100);
    setMaximumSize(4000, 4000);
    // The thread starts before any GL context exists; it is given its shared context later, from
    // initializeGL().
    m_renderThread = new KyVideoGLSLRenderThread(this);
    m_renderThread->start(QThread::InheritPriority);
    // The queued connection moves the call to the GUI thread, where QWidget::update() has to run.
    // The cast picks the overload without arguments.
    connect(m_renderThread, &KyVideoGLSLRenderThread::textureUpdated, this,
            static_cast<void (QWidget::*)()>(&QWidget::update), Qt::QueuedConnection);
    // Qt reads the widget's framebuffer while composing and replaces it while resizing. The render
    // thread is kept out from the aboutTo signal until frameSwapped or resized gives the mutex
    // back.
    connect(this, &QOpenGLWidget::aboutToCompose, this, [this]() { lockForCompose(); });
    connect(this, &QOpenGLWidget::aboutToResize, this, [this]() { lockForCompose(); });
    connect(this, &QOpenGLWidget::frameSwapped, this, [this]() { unlockAfterCompose(); });
    connect(this, &QOpenGLWidget::resized, this, [this]() { unlockAfterCompose(); });
    // The format must be set before the widget creates its context, hence here. An interval of 1
    // ties buffer swaps to the vertical refresh.
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    surfaceFormat.setSwapInterval(1);
    setFormat(surfaceFormat);
}

KyVideoGLSLWidget::~KyVideoGLSLWidget()
{
    // Stopped first, because the thread works on this widget's texture and must not run while the
    // members are torn down.
    m_renderThread->stopRendering();
    m_renderThread = nullptr;
    m_common.dropBadge();
    // The program exists only once initializeGL() has run. Deleting it frees GL objects, which
    // needs the widget's context to be current.
    if (m_program) {
        makeCurrent();
        delete m_program;
        m_program = nullptr;
        doneCurrent();
    }
}

void KyVideoGLSLWidget::lockForCompose()
{
    // Two aboutTo signals can follow each other without an end signal between them; locking again
    // from the same thread would block on a plain QMutex.
    if (m_composeLocked)
        return;
    m_renderThread->mutex()->lock();
    m_composeLocked = true;
}

void KyVideoGLSLWidget::unlockAfterCompose()
{
    // An end signal without an open span is ignored: unlocking a mutex that this thread does not
    // hold is not allowed.
    if (!m_composeLocked)
        return;
    m_composeLocked = false;
    m_renderThread->mutex()->unlock();
}

// --- GL ------------------------------------------------------------------------------

void KyVideoGLSLWidget::initializeGL()
{
    initializeOpenGLFunctions();
    m_program = new QOpenGLShaderProgram;
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, VertexShader))
        qCWarning(kyVideoPresenter).noquote() << "ERROR: Failed to add Vertex shader";
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, FragmentShader))
        qCWarning(kyVideoPresenter).noquote() << "ERROR Failed to add Fragment shader";
    if (!m_program->link())
        qCWarning(kyVideoPresenter).noquote() << "ERROR: Failed to link shaders";
    // The context exists now: its swap interval can no longer be changed
    // through the widget's format (Qt ignores it with a warning).
    // The presenter's stored adjustments (the identity when all are 0):
    // the presenter handed them over before the context existed.
    const KyVideoPresenter* presenter = m_common.presenter();
    setColorAdjustment(presenter->getBrightness(), presenter->getContrast(), presenter->getHue(),
                       presenter->getSaturation());
    // A frame that arrived before the context has set m_hasPicture, and the placeholder must not
    // take its place. Until that frame is uploaded, drawTexture() finds no texture and draws
    // nothing.
    if (!m_hasPicture)
        setImage(KyVideoFrameData::getNoImageDisplay(), 0);
    m_renderThread->initializeSharedContext();
    // QOpenGLWidget goes on with its own context current.
    makeCurrent();
}

void KyVideoGLSLWidget::paintGL()
{
    QPainter painter(this);
    // The order counts: drawTexture() sets the m_drawOffset that paintOver() is given, and the
    // overlay colour covers the picture but not what is painted after it. An invalid colour means
    // no overlay.
    drawTexture(painter);
    if (m_overlayColor.isValid())
        painter.fillRect(rect(), m_overlayColor);
    m_common.paintOver(painter, m_drawOffset);
    painter.end();
}

void KyVideoGLSLWidget::drawTexture(QPainter& painter)
{
    // The render thread replaces and deletes the texture under its mutex
    // when the frame's size or depth changes: hold it while drawing.
    QMutexLocker locker(m_composeLocked ? nullptr : m_renderThread->mutex());
    if (!m_texture || !m_program)
        return;
    const qreal ratio = devicePixelRatioF();
    // Device pixels: a widget of 800 x 600 at a ratio of 1.5 gives W = 1200 and H = 900.
    const int W = int(width() * ratio);
    const int H = int(height() * ratio);
    // An empty widget would cause divisions by zero in the scale factors below.
    if (W == 0 || H == 0)
        return;

    const QSize drawn = m_common.drawnSize();
    QRectF target;
    // Unless the window follows the video's size, and also in full screen, the picture is centred;
    // otherwise it fills the widget. The offset stays in widget units for the painter, while the
    // target is in device pixels: 640 x 360 drawn in 800 x 600 at ratio 1.5 gives offset (80, 120)
    // and target (120, 180) with size 960 x 540.
    if (!m_common.presenter()->getAdjustWindowSizeToVideo() || m_common.presenter()->isFullScreenMode()) {
        m_drawOffset = QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
        const qreal sx = qreal(W) / width();
        const qreal sy = qreal(H) / height();
        target = QRectF(sx * m_drawOffset.x(), sy * m_drawOffset.y(), sx * drawn.width(), sy * drawn.height());
    } else {
        m_drawOffset = QPoint(0, 0);
        target = QRectF(0, 0, W, H);
    }

    // Corner order for a triangle strip: bottom left, bottom right, top left, top right. The
    // texture coordinates below must keep the same order; their v is 0 at the top because the
    // picture's first row is uploaded first.
    const GLfloat vertices[8] = {GLfloat(target.left()),  GLfloat(target.bottom()), GLfloat(target.right()),
                                 GLfloat(target.bottom()), GLfloat(target.left()),   GLfloat(target.top()),
                                 GLfloat(target.right()), GLfloat(target.top())};
    const GLfloat texCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};

    const QTransform d = painter.deviceTransform();
    // Pixels become clip coordinates. With an identity transform x runs from -1 at 0 to 1 at W,
    // and the negative hf turns y over, from 1 at the top to -1 at H.
    const qreal wf = 2.0 / W;
    const qreal hf = -2.0 / H;
    // Columns (wf*m11 - m13, hf*m12 + m13, 0, m13), (wf*m21 - m23, hf*m22 +
    // m23, 0, m23), (0, 0, -1, 0), (wf*dx - m33, hf*dy + m33, 0, m33); the
    // constructor takes rows.
    const QMatrix4x4 positionMatrix(
        float(wf * d.m11() - d.m13()), float(wf * d.m21() - d.m23()), 0.0f, float(wf * d.dx() - d.m33()),
        float(hf * d.m12() + d.m13()), float(hf * d.m22() + d.m23()), 0.0f, float(hf * d.dy() + d.m33()),
        0.0f, 0.0f, -1.0f, 0.0f,
        float(d.m13()), float(d.m23()), 0.0f, float(d.m33()));

    // Raw GL calls are allowed only between beginNativePainting() and endNativePainting(); the
    // latter restores the state that QPainter relies on for the painting that follows.
    painter.beginNativePainting();
    // With a buffer bound, GL would read the two local arrays' addresses as offsets into it. The
    // arrays must also stay alive until glDrawArrays() has read them.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_program->bind();
    m_program->enableAttributeArray("vertexCoordArray");
    m_program->enableAttributeArray("textureCoordArray");
    m_program->setAttributeArray("vertexCoordArray", vertices, 2);
    m_program->setAttributeArray("textureCoordArray", texCoords, 2);
    m_program->setUniformValue("positionMatrix", positionMatrix);
    glActiveTexture(GL_TEXTURE0);
    m_texture->bind();
    // The sampler takes the number of the texture unit, 0 for GL_TEXTURE0, not the texture's id.
    m_program->setUniformValue("texRgb", 0);
    m_program->setUniformValue("colorMatrix", m_colorMatrix);
    // Percent becomes a blend factor: 50 mixes in half of the warm filter. A negative value makes
    // mix() extrapolate away from it.
    m_program->setUniformValue("temperature", GLfloat(m_temperature * 0.01));
    m_program->setUniformValue("tint", GLfloat(m_tint * 0.01));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->disableAttributeArray("vertexCoordArray");
    m_program->disableAttributeArray("textureCoordArray");
    m_program->release();
    m_texture->release();
    painter.endNativePainting();
}

void KyVideoGLSLWidget::setImage(const QImage& image, int aspectMode)
{
    {
        // The lock covers only the exchange of the texture and ends with this block, before
        // m_common is told the size. On the first call there is nothing to delete, which delete
        // accepts.
        QMutexLocker locker(m_composeLocked ? nullptr : m_renderThread->mutex());
        delete m_texture;
        m_texture = new QOpenGLTexture(QOpenGLTexture::Target2D);
        m_texture->setFormat(QOpenGLTexture::RGB8_UNorm);
        m_texture->setData(image, QOpenGLTexture::GenerateMipMaps);
        m_hasPicture = true;
    }
    m_common.setImageSize(image.size(), aspectMode);
}

QSize KyVideoGLSLWidget::textureSize()
{
    QMutexLocker locker(m_composeLocked ? nullptr : m_renderThread->mutex());
    // Without a texture this is the invalid size -1 x -1, not 0 x 0.
    return m_texture ? QSize(m_texture->width(), m_texture->height()) : QSize();
}

int KyVideoGLSLWidget::textureFormat()
{
    QMutexLocker locker(m_composeLocked ? nullptr : m_renderThread->mutex());
    return m_texture ? int(m_texture->format()) : 0;
}

// --- render interface ----------------------------------------------------------------

void KyVideoGLSLWidget::setVideoFrame(KyReference<KyVideoFrameData> frame, int aspectMode)
{
    // A null or empty frame is ignored, so the last picture stays.
    if (!frame)
        return;
    const cv::Mat& image = frame->getMatImage();
    if (!image.data || image.total() == 0)
        return;
    // NV12 stores a half-height chroma plane below the luma plane, so the matrix has 3/2 of the
    // picture's rows: 1620 rows are a picture 1080 high.
    const int rows = frame->getFourcc() == KyVideoFrameData::FourccNV12 ? image.rows * 2 / 3 : image.rows;
    m_common.setImageSize(QSize(image.cols, rows), aspectMode);
    m_hasPicture = true;
    m_renderThread->queueFrame(frame);
}

void KyVideoGLSLWidget::setSelection(bool selected, const QString& text)
{
    m_common.setSelection(selected, text);
}

bool KyVideoGLSLWidget::hasSelection()
{
    return m_common.selected();
}

void KyVideoGLSLWidget::setOverlayColor(const QColor& color)
{
    m_overlayColor = color;
    m_common.dropBadge();
    update();
}

void KyVideoGLSLWidget::showNoImage()
{
    m_overlayColor = QColor();
    m_common.dropBadge();
    // This runs outside paintGL(), so the context has to be made current for the upload and
    // released afterwards.
    if (context()) {
        makeCurrent();
        setImage(KyVideoFrameData::getNoImageDisplay(), 0);
        doneCurrent();
    } else {
        // No context yet: initializeGL uploads the placeholder.
        m_hasPicture = false;
        m_common.setImageSize(KyVideoFrameData::getNoImageDisplay().size(), 0);
    }
    update();
}

void KyVideoGLSLWidget::setColorAdjustment(int brightness, int contrast, int hue, int saturation)
{
    // Needs no GL context and schedules no repaint; the caller does that.
    m_colorMatrix = colorMatrixFor(brightness, contrast, hue, saturation);
}

void KyVideoGLSLWidget::setWhiteBalance(int temperature, int tint)
{
    m_temperature = temperature;
    m_tint = tint;
}

// Builds c * S * H plus an offset: hue first, then saturation, then contrast and brightness. For
// -100..100 the ranges are b -0.5..0.5, c and s 0..2 and theta -pi..pi. Four zeros give the
// identity.
QMatrix4x4 KyVideoGLSLWidget::colorMatrixFor(int brightness, int contrast, int hue, int saturation)
{
    const double b = brightness / 200.0;
    const double c = contrast / 100.0 + 1.0;
    const double theta = hue / 100.0 * M_PI;
    const double s = saturation / 100.0 + 1.0;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);

    // Hue rotation. Each row sums to 1 for any angle, so greys keep their value.
    const double H[3][3] = {
        {0.787 * cs - 0.213 * sn + 0.213, -0.715 * cs - 0.715 * sn + 0.715, -0.072 * cs + 0.928 * sn + 0.072},
        {-0.213 * cs + 0.143 * sn + 0.213, 0.285 * cs + 0.140 * sn + 0.715, -0.072 * cs - 0.283 * sn + 0.072},
        {-0.213 * cs - 0.787 * sn + 0.213, -0.715 * cs + 0.715 * sn + 0.715, 0.928 * cs + 0.072 * sn + 0.072}};
    // The three weights sum to 1. At s = 0 all rows are equal and the result is grey; at s = 1 the
    // matrix is the identity.
    const double sr = (1.0 - s) * 0.3086;
    const double sg = (1.0 - s) * 0.6094;
    const double sb = (1.0 - s) * 0.0820;
    const double S[3][3] = {{sr + s, sg, sb}, {sr, sg + s, sb}, {sr, sg, sb + s}};

    QMatrix4x4 m;
    // Contrast pivots on mid grey. Contrast 50 and brightness 20 give c = 1.5, b = 0.1 and an
    // offset of -0.15, so 0.5 becomes 0.75 - 0.15 = 0.6. The last factor is the row sum of S,
    // which is 1.
    const double offset = (0.5 - 0.5 * c + b) * (sr + sg + sb + s);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += S[i][k] * H[k][j];
            m(i, j) = float(c * sum);
        }
        m(i, 3) = float(offset);
    }
    m(3, 0) = 0.0f;
    m(3, 1) = 0.0f;
    m(3, 2) = 0.0f;
    m(3, 3) = 1.0f;
    return m;
}

// --- sizing and events ---------------------------------------------------------------

void KyVideoGLSLWidget::resizeToVideo(const QSize& target, bool force)
{
    m_common.resizeToVideo(target, force);
}

void KyVideoGLSLWidget::renderCurrentFPS(int fps)
{
    // The presenter connects this slot by its signature as text, so a rename would compile and
    // fail only at run time.
    m_common.renderCurrentFPS(fps, m_common.videoSize());
}

QSize KyVideoGLSLWidget::sizeHint() const
{
    return m_common.sizeHint(QOpenGLWidget::sizeHint());
}

void KyVideoGLSLWidget::resizeEvent(QResizeEvent* event)
{
    // The base class goes first: it rebuilds the framebuffer and emits the resize signals that
    // take and release the mutex.
    QOpenGLWidget::resizeEvent(event);
    m_common.resizeEvent(event->size());
}

void KyVideoGLSLWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    m_common.doubleClickEvent();
}

bool KyVideoGLSLWidget::event(QEvent* event)
{
    // The base class handles the event first, so m_common learns of a new parent after
    // QOpenGLWidget has reacted to it.
    const bool handled = QOpenGLWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        m_common.parentChanged();
    return handled;
}
