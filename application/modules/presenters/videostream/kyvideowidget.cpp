// The software video view. GUI thread.
#include "kyvideowidget.h"

#include "kyvideoframedata.h"
#include "kyvideopresenter.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QLayout>

namespace {
// "YPWI", packed like the fourcc "NV12": first character in the lowest byte.
constexpr quint32 WidgetFourccYPWI = quint32('Y') | quint32('P') << 8 | quint32('W') << 16 | quint32('I') << 24;
} // namespace

// Keeps the latest picture as a QImage and leaves sizing and overlays to the shared helper. A
// frame is converted in setVideoFrame() and stored by setImage(), whose sizing step requests the
// repaint; paintEvent() then draws picture and overlays. Until a frame arrives the placeholder is
// shown, stretched with mode 0.
KyVideoWidget::KyVideoWidget(KyVideoPresenter* presenter, QWidget* parent)
    : QWidget(parent), m_common(this, presenter)
{
    setMinimumSize(100, 100);
    setMaximumSize(4000, 4000);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(pal);
    setAutoFillBackground(true);
    // A parent passed to the constructor causes no ParentChange in this class's event(), so the
    // parent is set up here.
    if (parent && parent->layout())
        m_common.parentChanged();
    setImage(KyVideoFrameData::getNoImageDisplay(), 0);
}

KyVideoWidget::~KyVideoWidget() = default;

void KyVideoWidget::setVideoFrame(KyReference<KyVideoFrameData> frame, int aspectMode)
{
    // A null frame or a failed conversion leaves the previous picture and frame size in place.
    if (!frame)
        return;
    const int factor = frame->getFourcc() == WidgetFourccYPWI ? 1 : m_common.presenter()->getDownScaleFactor();
    const QImage picture = frame->toQImage(factor);
    if (picture.isNull())
        return;
    const cv::Mat& image = frame->getMatImage();
    // An NV12 matrix carries half as many chroma rows below the luma rows: 1620 rows mean a height
    // of 1080. The badge thus shows the frame's own size, not the down-scaled one.
    const int rows = frame->getFourcc() == KyVideoFrameData::FourccNV12 ? image.rows * 2 / 3 : image.rows;
    m_frameSize = QSize(image.cols, rows);
    setImage(picture, aspectMode);
}

void KyVideoWidget::setSelection(bool selected, const QString& text)
{
    m_common.setSelection(selected, text);
}

bool KyVideoWidget::hasSelection()
{
    return m_common.selected();
}

void KyVideoWidget::setOverlayColor(const QColor& color)
{
    if (!m_picture.isNull()) {
        // The colour is painted into the stored picture itself, so it stays until the next
        // setImage(), and translucent colours add up over repeated calls.
        QPainter painter(&m_picture);
        painter.fillRect(m_picture.rect(), color);
    }
    m_common.dropBadge();
    update();
}

void KyVideoWidget::showNoImage()
{
    m_common.dropBadge();
    setImage(KyVideoFrameData::getNoImageDisplay(), 0);
}

void KyVideoWidget::setColorAdjustment(int, int, int, int) {}

void KyVideoWidget::setWhiteBalance(int, int) {}

void KyVideoWidget::setImage(const QImage& image, int aspectMode)
{
    m_picture = image;
    m_common.setImageSize(image.size(), aspectMode);
}

void KyVideoWidget::resizeToVideo(const QSize& target, bool force)
{
    m_common.resizeToVideo(target, force);
}

void KyVideoWidget::renderCurrentFPS(int fps)
{
    m_common.renderCurrentFPS(fps, m_frameSize);
}

QSize KyVideoWidget::sizeHint() const
{
    return m_common.sizeHint(QWidget::sizeHint());
}

void KyVideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPoint offset = m_common.pictureOffset();
    // The same offset goes to paintOver(), which keeps outlines aligned with the picture.
    painter.drawPixmap(QRect(offset, m_common.drawnSize()), QPixmap::fromImage(m_picture));
    m_common.paintOver(painter, offset);
}

void KyVideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_common.resizeEvent(event->size());
}

void KyVideoWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    m_common.doubleClickEvent();
}

bool KyVideoWidget::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        m_common.parentChanged();
    return handled;
}
