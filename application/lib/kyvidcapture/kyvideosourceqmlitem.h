#ifndef KYVIDEOSOURCEQMLITEM_H
#define KYVIDEOSOURCEQMLITEM_H

// The QML type VideoView: a painted item showing the newest frame of a
// source (or an image a script sets). Frames arrive from the source's
// threads through a listener queue whose dataAvailable() reaches the item
// queued; only the newest queued frame is converted and painted, older ones
// are dropped. While the item is on screen a converted frame is painted
// before the next one is taken (frames arriving faster than the window
// repaints wait in the queue and are dropped there, not converted in vain).
// GUI thread; paint() runs on the render thread while the GUI thread waits
// for it.

#include "kyvidcapture_global.h"

#include "kyframescaler.h"
#include "kyreference.h"

#include <QtCore/QSize>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtQuick/QQuickPaintedItem>

#include <atomic>

class KyData;
class KyQueue;
class KySource;

class KYVIDCAPTURE_EXPORT KyVideoSourceQMLItem : public QQuickPaintedItem
{
    Q_OBJECT
    // A KySource or a KyQMLSourceProxy (its source is taken); reads the source.
    Q_PROPERTY(QObject* source READ getSource WRITE setSource NOTIFY sourceChanged)
    // Read: a new KyImageContainer with a copy of the current image (owned
    // by the QML engine). Write: the image of a KyImageContainer.
    Q_PROPERTY(QObject* image READ getImage WRITE setImage)
    Q_PROPERTY(int videoWidth READ getVideoWidth WRITE setVideoWidth NOTIFY videoWidthChanged)
    Q_PROPERTY(int videoHeight READ getVideoHeight WRITE setVideoHeight NOTIFY videoHeightChanged)
    Q_PROPERTY(int frameNumber READ getFrameNumber NOTIFY frameNumberUpdated)
    // The video size follows the item's size.
    Q_PROPERTY(bool autoScaleVideo READ getAutoScaleVideo WRITE setAutoScaleVideo)
    // The picture is centred in the item instead of drawn at (0, 0).
    Q_PROPERTY(bool centerVideo READ getCenterVideo WRITE setCenterVideo)
public:
    explicit KyVideoSourceQMLItem(QQuickItem* parent = nullptr);
    ~KyVideoSourceQMLItem() override;

    // Registers the type as VideoView 1.0 in "com.drevant.Pelkora".
    static void registerQmlType();

    QObject* getSource() const;
    void setSource(QObject* source);
    QObject* getImage() const;
    void setImage(QObject* container);
    int getVideoWidth() const { return m_videoSize.width(); }
    void setVideoWidth(int width);
    int getVideoHeight() const { return m_videoSize.height(); }
    void setVideoHeight(int height);
    int getFrameNumber() const { return int(m_frameNumber); }
    bool getAutoScaleVideo() const { return m_autoScaleVideo; }
    void setAutoScaleVideo(bool on);
    bool getCenterVideo() const { return m_centerVideo; }
    void setCenterVideo(bool on);

    // The picture painted (the current image at the video size).
    QImage shownImage() const { return m_shown; }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void videoWidthChanged();
    void videoHeightChanged();
    void frameNumberUpdated();

public slots:
    void onDataAvailable();
    void onEndSeek();

private slots:
    // The frame shown last has been painted (or the wait timed out).
    void onFramePainted();

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void leaveSource();
    // A frame's picture: BGR frames are kept as they are, others converted.
    void showFrame(KyData* data);
    void showFrame(const QImage& picture, qint64 frameNumber);
    QSize imageSize() const;
    void updatePixmap();
    void updateOpaquePainting();

    KyReference<KySource> m_source;
    KyReference<KyQueue> m_queue;
    // The current image: a BGR frame's pixels (m_frameImage, its record held
    // in m_frame so that the frame cache does not refill it meanwhile) or a
    // picture (m_image, null while a BGR frame is shown).
    KyReference<KyData> m_frame;
    cv::Mat m_frameImage;
    QImage m_image;
    // The image at the video size in the painter's own format (converted
    // once per frame, not per paint).
    QImage m_shown;
    KyFrameScaler m_scaler;
    QSize m_videoSize;
    // False until a real picture arrives: the placeholder is stretched.
    bool m_keepAspect = false;
    qint64 m_frameNumber = 0;
    bool m_autoScaleVideo = false;
    bool m_centerVideo = false;
    // Set while a converted frame waits for its paint; the queue is not
    // read meanwhile. Read by paint() on the render thread.
    std::atomic<bool> m_paintPending {false};
    // Ends the wait when no paint comes (window hidden, item off screen).
    QTimer m_paintTimeout;
};

#endif // KYVIDEOSOURCEQMLITEM_H
