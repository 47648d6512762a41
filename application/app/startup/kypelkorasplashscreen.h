#ifndef KYPELKORASPLASHSCREEN_H
#define KYPELKORASPLASHSCREEN_H

#include <QtGui/QPixmap>
#include <QtWidgets/QSplashScreen>

class QTimer;

// The start-up splash screen: the base picture ":/app/splash1.png" with the
// overlay ":/app/splash.png" fading in over it (opacity from -0.6 by 0.03
// every 30 ms up to 1; below 0 nothing is drawn). A click hides it.
class KyPelkoraSplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    explicit KyPelkoraSplashScreen(QWidget* parent = nullptr);
    ~KyPelkoraSplashScreen() override;

    double overlayOpacity() const { return m_opacity; }
    bool isFading() const;

public slots:
    // One fade step.
    void onFadeTick();

protected:
    void drawContents(QPainter* painter) override;

private:
    QPixmap m_overlay;
    double m_opacity = -0.6;
    QTimer* m_fadeTimer = nullptr;
};

#endif // KYPELKORASPLASHSCREEN_H
