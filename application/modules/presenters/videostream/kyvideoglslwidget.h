#ifndef KYVIDEOGLSLWIDGET_H
#define KYVIDEOGLSLWIDGET_H

// The OpenGL video view: frames are uploaded into a texture by its render
// thread (KyVideoGLSLRenderThread) and drawn with a shader that applies the
// presenter's colour matrix (brightness, contrast, hue, saturation), tint
// (YIQ) and temperature (warm filter); texts, selection, badge and outlines
// are painted over it as in the software view. GUI thread, except what the
// render thread does under its mutex.

#include "kyvideorenderinterface.h"
#include "kyvideoviewcommon.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QMatrix4x4>
#include <QtGui/QOpenGLFunctions>
#include <QtWidgets/QOpenGLWidget>

class KyVideoGLSLRenderThread;
class KyVideoPresenter;
class QOpenGLShaderProgram;
class QOpenGLTexture;

class KyVideoGLSLWidget : public QOpenGLWidget, protected QOpenGLFunctions, public KyVideoRenderInterface
{
    Q_OBJECT
    Q_INTERFACES(KyVideoRenderInterface)
public:
    explicit KyVideoGLSLWidget(KyVideoPresenter* presenter, QWidget* parent = nullptr);
    ~KyVideoGLSLWidget() override;

    // --- KyVideoRenderInterface -------------------------------------------
    void setVideoFrame(KyReference<KyVideoFrameData> frame, int aspectMode) override;
    void setSelection(bool selected, const QString& text) override;
    bool hasSelection() override;
    void setOverlayColor(const QColor& color) override;
    void showNoImage() override;
    void setColorAdjustment(int brightness, int contrast, int hue, int saturation) override;
    void setWhiteBalance(int temperature, int tint) override;

    // The placeholder (or any picture) as the texture; the view's context
    // must be current.
    void setImage(const QImage& image, int aspectMode);
    void resizeToVideo(const QSize& target, bool force);

    // The shader program's sources (vertex and fragment stage).
    static const char* vertexShaderSource();
    static const char* fragmentShaderSource();
    // The matrix the shader applies for the four adjustments (-100..100).
    static QMatrix4x4 colorMatrixFor(int brightness, int contrast, int hue, int saturation);
    QMatrix4x4 colorMatrix() const { return m_colorMatrix; }
    // The texture's size and format (0 without texture), read under the mutex.
    QSize textureSize();
    int textureFormat();
    KyVideoGLSLRenderThread* renderThread() const { return m_renderThread; }
    const KyVideoViewCommon& common() const { return m_common; }
    bool hasPicture() const { return m_hasPicture; }

    QSize sizeHint() const override;

public slots:
    void renderCurrentFPS(int fps);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class KyVideoGLSLRenderThread;

    void drawTexture(QPainter& painter);
    void lockForCompose();
    void unlockAfterCompose();

    KyVideoViewCommon m_common;
    KyVideoGLSLRenderThread* m_renderThread = nullptr;
    QOpenGLTexture* m_texture = nullptr; // guarded by the render thread's mutex
    QOpenGLShaderProgram* m_program = nullptr;
    QMatrix4x4 m_colorMatrix;
    QPoint m_drawOffset;
    QColor m_overlayColor;
    bool m_hasPicture = false;
    // The GUI thread holds the render thread's mutex (compose or resize).
    bool m_composeLocked = false;
    int m_temperature = 0;
    int m_tint = 0;
};

#endif // KYVIDEOGLSLWIDGET_H
