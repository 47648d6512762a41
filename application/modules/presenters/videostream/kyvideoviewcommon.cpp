// Sizing, badge and overlay painting of both video views. GUI thread.
#include "kyvideoviewcommon.h"

#include "kypresenter.h"
#include "kyvideopresenter.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// Works out how large the picture is drawn, fits the window to it and paints texts and outlines on
// top. A new picture enters through setImageSize(), which goes on to resizeToVideo() when the
// window has to follow; a resize or double click enters resizeToVideo() directly. Both leave their
// result in m_drawnSize, which pictureOffset() and paintOver() read at the next paint. Aspect
// modes are Qt::AspectRatioMode values: 0 stretches, 1 fits inside the target, 2 covers it.
QSize roundedSize(double w, double h)
{
    return QSize(int(std::lround(w)), int(std::lround(h)));
}

} // namespace

KyVideoViewCommon::KyVideoViewCommon(QWidget* view, KyVideoPresenter* presenter)
    : m_view(view), m_presenter(presenter)
{
}

bool KyVideoViewCommon::followsVideo() const
{
    return m_presenter->getAdjustWindowSizeToVideo() && !m_view->isFullScreen();
}

void KyVideoViewCommon::setImageSize(const QSize& size, int aspectMode)
{
    m_contentSize = size;
    const int previous = m_aspectMode;
    int mode = aspectMode;
    if (mode != 0) {
        m_aspectRatio = size;
        // Without a window that follows, covering would cut the picture off, so it is fitted
        // inside instead.
        if (!followsVideo())
            mode = 1;
    } else {
        m_aspectRatio = QSize();
    }
    m_aspectMode = mode;

    bool resizeDue = false;
    if (size != m_videoSize || aspectMode != previous) {
        m_videoSize = size;
        if (followsVideo()) {
            // The view may shrink to a fifth and, except in mode 0, grow to five times the size:
            // 1920x1080 gives 384x216 to 9600x5400.
            m_view->setMinimumSize(roundedSize(size.width() / 5.0, size.height() / 5.0));
            if (aspectMode != 0)
                m_view->setMaximumSize(roundedSize(size.width() * 5.0, size.height() * 5.0));
            resizeDue = true;
        }
    }

    QSize target = size;
    if (m_videoSize != m_view->size()) {
        target = size.scaled(m_view->size(), Qt::AspectRatioMode(mode));
        // m_drawnSize still holds the size drawn before; target replaces it only below.
        if (mode == 0)
            m_videoSize = m_drawnSize;
    }

    if (resizeDue)
        resizeToVideo(target, false);
    else
        m_drawnSize = target;
    m_view->update();
}

void KyVideoViewCommon::resizeToVideo(const QSize& target, bool force)
{
    // setGeometry() below can deliver a resize event at once, which comes back here through
    // resizeEvent(); the flag ends that recursion.
    if (m_resizing)
        return;
    if (!m_presenter->getAdjustWindowSizeToVideo()) {
        // With following off setImageSize() never calls back here, so this just recomputes the
        // drawn size for the current view and repaints.
        setImageSize(m_contentSize, m_aspectMode);
        return;
    }
    m_resizing = true;
    const Qt::AspectRatioMode mode = Qt::AspectRatioMode(m_aspectMode);
    QSize fitted = m_videoSize;
    // With a 640x480 video and an 800x500 target, mode 2 gives 800x600 and mode 1 gives 666x500.
    fitted.scale(target, mode);
    const QSize old = m_drawnSize;
    if (m_drawnSize != fitted)
        m_drawnSize = m_contentSize.scaled(fitted, mode);
    const bool changes = force || std::abs(m_drawnSize.width() - old.width()) > 1
                         || std::abs(m_drawnSize.height() - old.height()) > 1;
    if (changes && m_aspectMode != 0) {
        m_view->setGeometry(m_view->x(), m_view->y(), fitted.width(), fitted.height());
        // The parent also holds the frame and title bar, so their style metrics are added; a view
        // without a parent is sized alone.
        if (QWidget* parent = m_view->parentWidget()) {
            QStyle* style = parent->style();
            parent->setGeometry(parent->x(), parent->y(),
                                fitted.width() + style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth),
                                fitted.height() + style->pixelMetric(QStyle::PM_TitleBarHeight));
        }
    } else if (changes) {
        m_videoSize = m_drawnSize;
    }
    m_resizing = false;
}

void KyVideoViewCommon::resizeEvent(const QSize& size)
{
    // Forced, because the window has already changed and must return to the video's proportions
    // even if the drawn size hardly moves.
    if (!m_presenter->isFullScreenMode())
        resizeToVideo(size, true);
}

void KyVideoViewCommon::doubleClickEvent()
{
    if (!m_presenter->getAdjustWindowSizeToVideo() || m_presenter->isFullScreenMode())
        return;
    QSize target = m_videoSize;
    // Toggles between two sizes. A 1920x1080 video drawn in full goes to 640x360; there 654 x 374
    // is less than the video's area, so the next double click restores 1920x1080. The products are
    // 64-bit so that large sizes cannot overflow.
    if (qint64(m_drawnSize.height() + 14) * (m_drawnSize.width() + 14)
        >= qint64(m_videoSize.width()) * m_videoSize.height())
        target = m_videoSize.scaled(640, 480, Qt::KeepAspectRatio);
    resizeToVideo(target, false);
}

QSize KyVideoViewCommon::sizeHint(const QSize& defaultHint) const
{
    if (m_presenter->getAdjustWindowSizeToVideo() && !m_presenter->isFullScreenMode())
        return m_videoSize;
    return defaultHint;
}

void KyVideoViewCommon::parentChanged()
{
    QWidget* parent = m_view->parentWidget();
    if (!parent || !parent->layout())
        return;
    parent->setWindowFlags(parent->windowFlags() & ~Qt::WindowMaximizeButtonHint);
    parent->layout()->setSizeConstraint(QLayout::SetMinAndMaxSize);
}

void KyVideoViewCommon::setSelection(bool selected, const QString& caption)
{
    m_selected = selected;
    m_caption = caption;
}

void KyVideoViewCommon::dropBadge()
{
    m_badge = QPixmap();
    m_badgeText.clear();
}

void KyVideoViewCommon::renderCurrentFPS(int fps, const QSize& describedSize)
{
    // A rate of 0 is left out: 30 with 1920x1080 reads "1920x1080 @ 30 FPS", 0 reads "1920x1080",
    // and 30 with an invalid size reads "30 FPS". With neither, the badge becomes null and
    // paintOver() skips it.
    const QString rate = fps != 0 ? QString::number(fps) + QStringLiteral(" FPS") : QString();
    QString text = rate;
    if (describedSize.isValid()) {
        text = QStringLiteral("%1x%2").arg(describedSize.width()).arg(describedSize.height());
        if (fps != 0)
            text += QStringLiteral(" @ ") + rate;
    }
    m_badgeText = text;
    if (text.isEmpty()) {
        m_badge = QPixmap();
        return;
    }
    const QFontMetrics metrics(m_view->font());
    const QSize size(metrics.horizontalAdvance(text) + 8, metrics.height() + 8);
    if (m_badge.size() != size)
        m_badge = QPixmap(size);
    // fill() replaces the old pixels, so a pixmap of unchanged size can be reused.
    m_badge.fill(QColor(0, 0, 0, 100));
    QPainter painter(&m_badge);
    painter.setFont(m_view->font());
    painter.setPen(Qt::white);
    painter.drawText(4, metrics.ascent() + 4, text);
}

QPoint KyVideoViewCommon::pictureOffset() const
{
    // An 800x450 picture in an 800x600 view starts at (0, 75).
    if (!m_presenter->getAdjustWindowSizeToVideo() || m_presenter->isFullScreenMode())
        return QPoint((m_view->width() - m_drawnSize.width()) / 2, (m_view->height() - m_drawnSize.height()) / 2);
    return QPoint(0, 0);
}

void KyVideoViewCommon::paintOver(QPainter& painter, const QPoint& offset) const
{
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int ascent = metrics.ascent();
    int y = ascent + 5;
    const bool showBadge = !m_badge.isNull() && m_presenter->getShowFPSOnCapture();
    const int width = m_view->width();
    const int height = m_view->height();

    if (m_presenter->isWaiting()) {
        painter.setPen(KyPresenter::VSelectedColor);
        painter.drawText(10, y, QStringLiteral("Wating for camera ..."));
        y += h;
    }
    if (m_selected) {
        painter.fillRect(0, 0, width, 4, KyPresenter::VSelectedColor);
        painter.fillRect(0, 0, 4, height, KyPresenter::VSelectedColor);
        painter.fillRect(width - 4, 4, 4, height, KyPresenter::VSelectedColor);
        painter.fillRect(0, height - 4, width, 4, KyPresenter::VSelectedColor);
        painter.setPen(KyPresenter::VSelectedColor);
        painter.drawText(showBadge ? m_badge.width() + 10 : 10, y, m_caption);
        y += h;
    }
    if (showBadge) {
        painter.drawPixmap(0, 0, m_badge);
        y = m_badge.height() + ascent + 5;
    }
    const QMap<QString, QString>& values = m_presenter->getDisplayValues();
    if (!values.isEmpty()) {
        // drawText() takes a baseline, so the band starts one ascent above y. The lines come in
        // the map's key order, not in the order they were set.
        painter.fillRect(0, y - ascent, width, values.size() * h, QColor(0, 0, 0, 100));
        painter.setPen(Qt::white);
        for (const QString& text : values) {
            painter.drawText(10, y, text);
            y += h;
        }
    }
    for (const KyImageProcessor::Object& object : m_presenter->getObjectList()) {
        painter.setPen(object.pen);
        painter.setBrush(Qt::NoBrush);
        // Scaled first and shifted afterwards, because the offset is in view pixels.
        painter.drawPolygon(object.scale(m_videoSize, m_drawnSize).translated(offset), Qt::OddEvenFill);
        if (!object.infoText.isEmpty())
            painter.drawText(object.scaleInfoPos(m_videoSize, m_drawnSize) + QPoint(0, h), object.infoText);
    }
}
