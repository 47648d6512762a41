#ifndef KYVIDEOGLSLRENDERTHREAD_H
#define KYVIDEOGLSLRENDERTHREAD_H

// The upload thread of one OpenGL video view: converts the newest handed-over
// frame (NV12 to BGR, shrunk by the presenter's down-scale factor) and
// uploads it into the view's texture through a context that shares with the
// view's. One frame waits at most; a newer one replaces it. The mutex guards
// the pending frame, the flags, the remembered depth and the view's texture
// pointer; the GUI thread holds it while it replaces or draws the texture
// and while the view composes or resizes.

#include "kyreference.h"
#include "kyvideoframedata.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QOpenGLPixelTransferOptions>

#include <opencv2/core/mat.hpp>

#include <atomic>

class KyVideoGLSLWidget;
class QOffscreenSurface;
class QOpenGLContext;

class KyVideoGLSLRenderThread : public QThread, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit KyVideoGLSLRenderThread(KyVideoGLSLWidget* widget);
    ~KyVideoGLSLRenderThread() override;

    // Makes frame the pending one (dropping one not yet uploaded) and wakes
    // the thread. GUI thread.
    void queueFrame(KyReference<KyVideoFrameData> frame);
    // Creates the shared context (the view's context current); GUI thread,
    // from the view's initializeGL. Leaves the view's context released.
    void initializeSharedContext();
    // Ends the thread (it deletes the texture in its own context) and waits.
    void stopRendering();

    QMutex* mutex() { return &m_mutex; }
    // Counts for tests and benchmarks.
    int uploadedFrames() const { return m_uploaded.load(); }
    int droppedFrames() const { return m_dropped.load(); }

signals:
    void textureUpdated();

protected:
    void run() override;

private:
    // Mutex held, shared context current. False: the frame was skipped.
    bool upload(KyVideoFrameData* frame);

    bool m_initialized = false;
    KyVideoGLSLWidget* m_widget;
    QOpenGLContext* m_context;
    QOffscreenSurface* m_surface;
    int m_textureDepth = 0;
    bool m_running = true;
    QMutex m_mutex;
    QWaitCondition m_condition;
    KyReference<KyVideoFrameData> m_pendingFrame;
    QOpenGLPixelTransferOptions m_transferOptions;
    cv::Mat m_conversion;
    cv::Mat m_resized;
    std::atomic<int> m_uploaded{0};
    std::atomic<int> m_dropped{0};
};

#endif // KYVIDEOGLSLRENDERTHREAD_H
