#include "kypelkorasplashscreen.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

// The splash screen is a child of the main window (it goes with it); Qt 5.15
// marks the parent-taking constructor deprecated in favour of a screen one.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
KyPelkoraSplashScreen::KyPelkoraSplashScreen(QWidget* parent)
    : QSplashScreen(parent, QPixmap(QStringLiteral(":/app/splash1.png")))
{
    m_overlay = QPixmap(QStringLiteral(":/app/splash.png"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(30);
    connect(m_fadeTimer, &QTimer::timeout, this, &KyPelkoraSplashScreen::onFadeTick);
    m_fadeTimer->start();
}
QT_WARNING_POP

KyPelkoraSplashScreen::~KyPelkoraSplashScreen() = default;

bool KyPelkoraSplashScreen::isFading() const
{
    return m_fadeTimer->isActive();
}

void KyPelkoraSplashScreen::onFadeTick()
{
    if (m_opacity >= 1.0) {
        m_fadeTimer->stop();
        return;
    }
    m_opacity = qMin(1.0, m_opacity + 0.03);
    repaint();
}

void KyPelkoraSplashScreen::drawContents(QPainter* painter)
{
    QSplashScreen::drawContents(painter);
    if (m_opacity <= 0.0)
        return;
    painter->save();
    painter->setOpacity(m_opacity);
    painter->drawPixmap(0, 0, m_overlay);
    painter->restore();
}
