#ifndef KYVIDEOWIDGET_H
#define KYVIDEOWIDGET_H

// The software video view: converts each frame to a QImage in the GUI
// thread (KyVideoFrameData::toQImage, shrunk by the presenter's down-scale
// factor) and paints it with QPainter; the picture adjustments have no
// effect here. GUI thread.

#include "kyvideorenderinterface.h"
#include "kyvideoviewcommon.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class KyVideoPresenter;

class KyVideoWidget : public QWidget, public KyVideoRenderInterface
{
    Q_OBJECT
    Q_INTERFACES(KyVideoRenderInterface)
    Q_PROPERTY(QSize aspectRatio READ aspectRatio)
public:
    explicit KyVideoWidget(KyVideoPresenter* presenter, QWidget* parent = nullptr);
    ~KyVideoWidget() override;

    // --- KyVideoRenderInterface -------------------------------------------
    void setVideoFrame(KyReference<KyVideoFrameData> frame, int aspectMode) override;
    void setSelection(bool selected, const QString& text) override;
    bool hasSelection() override;
    void setOverlayColor(const QColor& color) override;
    void showNoImage() override;
    void setColorAdjustment(int brightness, int contrast, int hue, int saturation) override;
    void setWhiteBalance(int temperature, int tint) override;

    // Keeps the picture and runs the sizing steps on its size.
    void setImage(const QImage& image, int aspectMode);
    void resizeToVideo(const QSize& target, bool force);

    QSize aspectRatio() const { return m_common.aspectRatio(); }
    QImage picture() const { return m_picture; }
    QSize frameSize() const { return m_frameSize; }
    const KyVideoViewCommon& common() const { return m_common; }

    QSize sizeHint() const override;

public slots:
    void renderCurrentFPS(int fps);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    KyVideoViewCommon m_common;
    QImage m_picture;
    QSize m_frameSize;
};

#endif // KYVIDEOWIDGET_H
