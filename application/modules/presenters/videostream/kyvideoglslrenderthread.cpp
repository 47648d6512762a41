// The OpenGL video view's upload thread.
#include "kyvideoglslrenderthread.h"

#include "kyvideoglslwidget.h"
#include "kyvideopresenter.h"
#include "kyvideopresenterlog.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLTexture>

#include <opencv2/imgproc.hpp>

namespace {

// "YPWI", packed like the fourcc "NV12": first character in the lowest byte.
constexpr quint32 FourccYPWI = quint32('Y') | quint32('P') << 8 | quint32('W') << 16 | quint32('I') << 24;

// Maps one cv::Mat depth to texture terms. bytesPerPixel covers three channels, so 16-bit data has
// 6.
struct DepthFormat
{
    QOpenGLTexture::TextureFormat format;
    QOpenGLTexture::PixelType type;
    int bytesPerPixel;
};

// For an unsupported depth such as CV_32F it returns false and leaves out untouched.
bool depthFormat(int depth, DepthFormat& out)
{
    switch (depth) {
    case CV_8U: out = {QOpenGLTexture::RGB8_UNorm, QOpenGLTexture::UInt8, 3}; return true;
    case CV_8S: out = {QOpenGLTexture::RGB8_SNorm, QOpenGLTexture::Int8, 3}; return true;
    case CV_16U: out = {QOpenGLTexture::RGB16_UNorm, QOpenGLTexture::UInt16, 6}; return true;
    case CV_16S: out = {QOpenGLTexture::RGB16_SNorm, QOpenGLTexture::Int16, 6}; return true;
    case CV_32S: out = {QOpenGLTexture::RGB32I, QOpenGLTexture::Int32, 12}; return true;
    default: return false;
    }
}

} // namespace

// The context and surface are only allocated here; initializeSharedContext creates them. The
// context gets no parent because an object with a parent cannot be moved to another thread.
KyVideoGLSLRenderThread::KyVideoGLSLRenderThread(KyVideoGLSLWidget* widget)
    : m_widget(widget), m_context(new QOpenGLContext), m_surface(new QOffscreenSurface)
{
}

KyVideoGLSLRenderThread::~KyVideoGLSLRenderThread()
{
    delete m_context;
    delete m_surface;
}

void KyVideoGLSLRenderThread::queueFrame(KyReference<KyVideoFrameData> frame)
{
    // A null mutex makes the locker do nothing. While the view composes, the GUI thread already
    // holds this non-recursive mutex, and locking it again would deadlock.
    QMutexLocker locker(m_widget->m_composeLocked ? nullptr : &m_mutex);
    if (m_pendingFrame)
        ++m_dropped;
    m_pendingFrame = frame;
    m_condition.wakeAll();
}

void KyVideoGLSLRenderThread::initializeSharedContext()
{
    qCDebug(kyVideoPresenter) << "Initialize";
    // Resolving the functions needs a current context, so this comes before doneCurrent.
    initializeOpenGLFunctions();
    QOpenGLContext* viewContext = m_widget->context();
    m_widget->doneCurrent();
    QMutexLocker locker(&m_mutex);
    m_initialized = true;
    m_context->setFormat(viewContext->format());
    m_context->setShareContext(viewContext);
    if (!m_context->create())
        qCWarning(kyVideoPresenter).noquote() << "ERROR: failed to create shared OpenGL context";
    m_surface->setFormat(m_context->format());
    m_surface->create();
    // A context can be made current only in the thread it belongs to, so the move comes last. The
    // mutex is still held, so the thread cannot act on m_initialized before the setup is done.
    m_context->moveToThread(this);
    m_condition.wakeAll();
}

void KyVideoGLSLRenderThread::stopRendering()
{
    {
        // The lock ends with this block because run() needs the mutex to wake and leave its loop;
        // waiting with it held would deadlock. The object then deletes itself, so callers must
        // drop their pointer.
        QMutexLocker locker(&m_mutex);
        m_running = false;
        m_condition.wakeAll();
    }
    wait();
    delete this;
}

void KyVideoGLSLRenderThread::run()
{
    // Held throughout except while the condition waits, so queueFrame blocks during an upload and
    // the view's texture pointer cannot change under it.
    QMutexLocker locker(&m_mutex);
    while (m_running) {
        // A frame handed over before the thread first waited is not missed.
        if (!(m_initialized && m_pendingFrame))
            m_condition.wait(&m_mutex);
        if (!m_running)
            break;
        if (m_initialized && m_pendingFrame) {
            if (m_context->makeCurrent(m_surface)) {
                if (upload(m_pendingFrame.data()))
                    ++m_uploaded;
                m_context->doneCurrent();
                emit textureUpdated();
            }
            m_pendingFrame.reset();
            m_condition.wakeOne();
        }
    }
    // Deleting a texture needs a current context that shares it, so this happens here before the
    // thread ends.
    if (m_widget->m_texture && m_context->makeCurrent(m_surface)) {
        delete m_widget->m_texture;
        m_widget->m_texture = nullptr;
        m_context->doneCurrent();
    }
    m_pendingFrame.reset();
}

bool KyVideoGLSLRenderThread::upload(KyVideoFrameData* frame)
{
    cv::Mat m = frame->getMatImage();
    if (m.rows == 0)
        return false;
    const int factor = m_widget->m_common.presenter()->getDownScaleFactor();

    if (frame->getFourcc() == KyVideoFrameData::FourccNV12 && m.channels() == 1) {
        // NV12 keeps its chroma rows below the luma rows: a 1920 x 1080 picture arrives as 1620
        // single-channel rows and leaves as 1080 BGR rows. Factor 2 then shrinks it to 960 x 540.
        cv::cvtColor(m, m_conversion, cv::COLOR_YUV2BGR_NV12);
        m = m_conversion;
    }
    if (frame->getFourcc() != FourccYPWI && factor > 1) {
        // An exception leaving run() would end the program, so a failed resize only skips the
        // frame.
        try {
            cv::resize(m, m_resized, cv::Size(m.cols / factor, m.rows / factor), 0, 0, cv::INTER_LINEAR);
        } catch (const cv::Exception& e) {
            qCWarning(kyVideoPresenter).noquote()
                << QStringLiteral("CV(resize) Exception: %1 from %2")
                       .arg(QString::fromStdString(e.err), QString::fromStdString(e.func));
            return false;
        }
        m = m_resized;
    }

    DepthFormat format;
    QOpenGLTexture*& texture = m_widget->m_texture;
    // Allocated texture storage cannot change size or format, so a change in either needs a new
    // texture. The reference makes the assignment below replace the view's own pointer.
    if (!texture || texture->width() != m.cols || texture->height() != m.rows || m_textureDepth != m.depth()) {
        if (!depthFormat(m.depth(), format)) {
            qCWarning(kyVideoPresenter).noquote() << "ERROR: This type of cv::Mat is not supported #" << m.depth();
            return false;
        }
        auto* fresh = new QOpenGLTexture(QOpenGLTexture::Target2D);
        fresh->setSize(m.cols, m.rows, 1);
        fresh->setFormat(format.format);
        fresh->setMinificationFilter(QOpenGLTexture::Linear);
        fresh->setMagnificationFilter(QOpenGLTexture::Linear);
        fresh->setWrapMode(QOpenGLTexture::ClampToEdge);
        fresh->allocateStorage();
        delete texture;
        texture = fresh;
        m_textureDepth = m.depth();
    } else {
        // The upload still needs the type and pixel size. The result can be ignored because this
        // depth was accepted when the texture was made.
        depthFormat(m.depth(), format);
    }

    texture->bind();
    if (m.channels() != 3) {
        qCWarning(kyVideoPresenter).noquote() << "ERROR: number of channels is not supported" << m.channels();
        texture->release();
        return false;
    }
    // Row length counts pixels, not bytes: an 8-bit matrix 960 wide with a step of 5760 bytes
    // gives 1920, so the unused half of each row is skipped.
    m_transferOptions.setRowLength(int(m.step / format.bytesPerPixel));
    // Rows are packed as the matrix's step says; the default 4-byte
    // alignment would misread widths whose rows are not a multiple of 4.
    m_transferOptions.setAlignment(1);
    texture->setData(QOpenGLTexture::BGR, format.type, static_cast<const void*>(m.data), &m_transferOptions);
    // Waits until the upload is complete, so the view's context finds finished pixels once the
    // mutex is free.
    glFinish();
    texture->release();
    return true;
}
