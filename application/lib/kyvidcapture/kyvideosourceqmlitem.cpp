// VideoView: source attachment, frame conversion, video size and painting.
// GUI thread.
#include "kyvideosourceqmlitem.h"

#include "kyimagecontainer.h"
#include "kyqmlsourceproxy.h"
#include "kyqueue.h"
#include "kysource.h"
#include "kytypeids.h"
#include "kyvideoframedata.h"

#include <QtGui/QPainter>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickWindow>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// How long a shown frame waits for its paint before the next is taken.
constexpr int PaintTimeoutMs = 100;

// 100 x 100, red = x, green = blue = y.
QImage placeholder()
{
    QImage image(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 100; ++x)
            line[x] = qRgb(x, y, y);
    }
    return image;
}

KySource* sourceOf(QObject* object)
{
    if (auto* source = qobject_cast<KySource*>(object))
        return source;
    if (auto* proxy = qobject_cast<KyQMLSourceProxy*>(object))
        return proxy->getSource();
    return nullptr;
}

} // namespace

KyVideoSourceQMLItem::KyVideoSourceQMLItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_image(placeholder()), m_videoSize(100, 100)
{
    m_paintTimeout.setSingleShot(true);
    m_paintTimeout.setInterval(PaintTimeoutMs);
    connect(&m_paintTimeout, &QTimer::timeout, this, &KyVideoSourceQMLItem::onFramePainted);
    updatePixmap();
}

KyVideoSourceQMLItem::~KyVideoSourceQMLItem()
{
    leaveSource();
}

void KyVideoSourceQMLItem::registerQmlType()
{
    qmlRegisterType<KyVideoSourceQMLItem>("com.drevant.Pelkora", 1, 0, "VideoView");
}

QObject* KyVideoSourceQMLItem::getSource() const
{
    return m_source.data();
}

void KyVideoSourceQMLItem::setSource(QObject* object)
{
    KySource* source = sourceOf(object);
    if (source == m_source.data())
        return;
    leaveSource();
    if (source) {
        m_source = source;
        m_queue = m_source->acquireDataQeue();
        connect(source, &KySource::endSeek, this, &KyVideoSourceQMLItem::onEndSeek);
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyVideoSourceQMLItem::onDataAvailable,
                Qt::QueuedConnection);
    }
    emit sourceChanged();
}

void KyVideoSourceQMLItem::leaveSource()
{
    if (!m_source)
        return;
    m_frameNumber = 0;
    m_paintTimeout.stop();
    m_paintPending = false;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        m_source->releaseDataQueue(m_queue);
        m_queue = nullptr;
    }
    disconnect(m_source.data(), nullptr, this, nullptr);
    m_source = nullptr;
}

QObject* KyVideoSourceQMLItem::getImage() const
{
    QImage image;
    if (!m_frameImage.empty()) {
        // What KyVideoFrameData::toQImage gives for a BGR frame.
        image = QImage(m_frameImage.cols, m_frameImage.rows, QImage::Format_RGB888);
        cv::Mat target(m_frameImage.rows, m_frameImage.cols, CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
        cv::cvtColor(m_frameImage, target, cv::COLOR_BGR2RGB);
    } else {
        image = m_image.copy();
    }
    auto* container = new KyImageContainer(image);
    QQmlEngine::setObjectOwnership(container, QQmlEngine::JavaScriptOwnership);
    return container;
}

void KyVideoSourceQMLItem::setImage(QObject* object)
{
    auto* container = qobject_cast<KyImageContainer*>(object);
    if (!container)
        return;
    m_keepAspect = true;
    m_frame = nullptr;
    m_frameImage = cv::Mat();
    m_image = container->getImage();
    updatePixmap();
}

void KyVideoSourceQMLItem::onDataAvailable()
{
    // A frame still waiting for its paint: the newer ones wait in the queue.
    if (!m_queue || m_paintPending)
        return;
    // The newest frame; the older ones are released with the queue's lock held.
    KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    auto* data = dynamic_cast<KyData*>(latest.data());
    if (!data || data->getTypeID() != KyTypeId::VideoFrame)
        return;
    showFrame(data);
    if (window() && window()->isExposed() && isVisible()) {
        m_paintPending = true;
        m_paintTimeout.start();
    }
}

void KyVideoSourceQMLItem::onFramePainted()
{
    m_paintTimeout.stop();
    m_paintPending = false;
    // Frames that came meanwhile sent no signal of their own.
    if (m_queue && !m_queue->isEmpty())
        onDataAvailable();
}

void KyVideoSourceQMLItem::onEndSeek()
{
    if (!m_source)
        return;
    KyReference<KyData> data = m_source->getData(0);
    if (!data || data->getTypeID() != KyTypeId::VideoFrame)
        return;
    const cv::Mat& image = static_cast<KyVideoFrameData*>(data.data())->getMatImage();
    if (image.dims < 1 || image.total() < 1)
        return;
    showFrame(data.data());
}

void KyVideoSourceQMLItem::showFrame(KyData* data)
{
    auto* frame = static_cast<KyVideoFrameData*>(data);
    // A header copy: the record may get another matrix later, this one stays.
    const cv::Mat image = frame->getMatImage();
    const bool bgr = image.data && image.dims == 2 && image.total() > 0 && image.type() == CV_8UC3;
    if (!bgr) {
        showFrame(frame->toQImage(1), frame->getFrameNumber());
        return;
    }
    m_keepAspect = true;
    m_frameNumber = frame->getFrameNumber();
    emit frameNumberUpdated();
    m_frame = data;
    m_frameImage = image;
    m_image = QImage();
    updatePixmap();
}

void KyVideoSourceQMLItem::showFrame(const QImage& picture, qint64 frameNumber)
{
    if (picture.isNull())
        return;
    m_keepAspect = true;
    m_frameNumber = frameNumber;
    emit frameNumberUpdated();
    m_frame = nullptr;
    m_frameImage = cv::Mat();
    m_image = picture;
    updatePixmap();
}

QSize KyVideoSourceQMLItem::imageSize() const
{
    return m_frameImage.empty() ? m_image.size() : QSize(m_frameImage.cols, m_frameImage.rows);
}

void KyVideoSourceQMLItem::updatePixmap()
{
    // The repaint is asked for first: the window renders no sooner than
    // its update request's delay after this, and the picture is ready by
    // then (the render needs this thread, which converts it now), so the
    // conversion's time is not added to the delay.
    update();
    const Qt::AspectRatioMode mode = m_keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio;
    const bool scale = imageSize() != m_videoSize;
    QImage shown;
    if (!m_frameImage.empty()) {
        // Scaled and converted in one pass; the last picture's pixels are
        // reused when nobody else holds them.
        QImage last = std::move(m_shown);
        m_shown = QImage();
        shown = m_scaler.toRgb32(m_frameImage, scale ? m_videoSize : imageSize(), mode, std::move(last));
    } else {
        shown = scale ? m_image.scaled(m_videoSize, mode, Qt::FastTransformation) : m_image;
    }
    if (scale) {
        const QSize size = shown.size();
        if (size.width() != m_videoSize.width()) {
            m_videoSize.setWidth(size.width());
            emit videoWidthChanged();
        }
        if (size.height() != m_videoSize.height()) {
            m_videoSize.setHeight(size.height());
            emit videoHeightChanged();
        }
    }
    // The format the painter draws without converting.
    m_shown = shown.convertToFormat(QImage::Format_RGB32);
    updateOpaquePainting();
}

void KyVideoSourceQMLItem::updateOpaquePainting()
{
    // A picture covering the whole item hides what lies behind: the item's
    // surface needs no alpha channel and the window no blending. A smaller
    // one leaves the rest of the item transparent.
    const bool covers = !m_shown.isNull() && m_shown.width() >= std::ceil(width())
                        && m_shown.height() >= std::ceil(height());
    if (covers != opaquePainting())
        setOpaquePainting(covers);
}

void KyVideoSourceQMLItem::setVideoWidth(int width)
{
    if (width == m_videoSize.width())
        return;
    if (m_keepAspect) {
        m_videoSize = m_shown.size().scaled(width, INT_MAX, Qt::KeepAspectRatio);
        emit videoHeightChanged();
    } else {
        m_videoSize.setWidth(width);
    }
    emit videoWidthChanged();
    updatePixmap();
}

void KyVideoSourceQMLItem::setVideoHeight(int height)
{
    if (height == m_videoSize.height())
        return;
    if (m_keepAspect) {
        m_videoSize = m_shown.size().scaled(INT_MAX, height, Qt::KeepAspectRatio);
        emit videoWidthChanged();
    } else {
        m_videoSize.setHeight(height);
    }
    emit videoHeightChanged();
    updatePixmap();
}

void KyVideoSourceQMLItem::setAutoScaleVideo(bool on)
{
    m_autoScaleVideo = on;
    updatePixmap();
}

void KyVideoSourceQMLItem::setCenterVideo(bool on)
{
    m_centerVideo = on;
    updatePixmap();
}

void KyVideoSourceQMLItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    updateOpaquePainting();
    if (!m_autoScaleVideo)
        return;
    const QSize size = newGeometry.size().toSize();
    if (size == m_videoSize)
        return;
    const bool widthChanged = size.width() != m_videoSize.width();
    const bool heightChanged = size.height() != m_videoSize.height();
    m_videoSize = size;
    if (widthChanged)
        emit videoWidthChanged();
    if (heightChanged)
        emit videoHeightChanged();
    updatePixmap();
}

void KyVideoSourceQMLItem::paint(QPainter* painter)
{
    if (m_centerVideo)
        painter->drawImage(QPoint((int(width()) - m_shown.width()) / 2, (int(height()) - m_shown.height()) / 2),
                           m_shown);
    else
        painter->drawImage(QPoint(0, 0), m_shown);
    if (m_paintPending)
        QMetaObject::invokeMethod(this, &KyVideoSourceQMLItem::onFramePainted, Qt::QueuedConnection);
}
