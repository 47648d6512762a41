#ifndef KYICONBUTTON_H
#define KYICONBUTTON_H

#include "kylib_global.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>

// The flat button inside an end of a KyFancyLineEdit: paints its pixmap at
// its own size, centred; with autoHide on, at the opacity iconOpacity, which
// the edit animates as text comes and goes. Arrow cursor, no focus, hidden
// until the edit shows it.
//
// GUI thread only.
class KYLIB_EXPORT KyIconButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(float iconOpacity READ iconOpacity WRITE setIconOpacity)
    Q_PROPERTY(bool autoHide READ hasAutoHide WRITE setAutoHide)
    Q_PROPERTY(QPixmap pixmap READ pixmap WRITE setPixmap)
public:
    explicit KyIconButton(QWidget* parent = nullptr);

    float iconOpacity() const { return m_iconOpacity; }
    void setIconOpacity(float value)
    {
        m_iconOpacity = value;
        update();
    }
    bool hasAutoHide() const { return m_autoHide; }
    void setAutoHide(bool value) { m_autoHide = value; }
    QPixmap pixmap() const { return m_pixmap; }
    void setPixmap(const QPixmap& pixmap)
    {
        m_pixmap = pixmap;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_iconOpacity = 0.0f;
    bool m_autoHide = false;
    QPixmap m_pixmap;
};

#endif // KYICONBUTTON_H
