// The icon button of the side-button line edits. GUI thread.

#include "kyiconbutton.h"

#include <QtGui/QPainter>

KyIconButton::KyIconButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void KyIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pixmap keeps its own size (in device-independent pixels).
    const QSize size = m_pixmap.size() / m_pixmap.devicePixelRatioF();
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    if (m_autoHide)
        painter.setOpacity(m_iconOpacity);
    painter.drawPixmap(target, m_pixmap);
}
