#ifndef KYVIDEORENDERINTERFACE_H
#define KYVIDEORENDERINTERFACE_H

// What the video stream presenter asks of its view, the software view
// (KyVideoWidget) or the OpenGL view (KyVideoGLSLWidget). Both answer
// qobject_cast with the id below. GUI thread.

#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>

class KyVideoFrameData;

#define KyVideoRenderInterface_iid "com.drevant.video.VideoRenderInterface"

class KyVideoRenderInterface
{
public:
    // Shows the frame; aspectMode is a Qt::AspectRatioMode (the presenter
    // passes 2, keep by expanding).
    virtual void setVideoFrame(KyReference<KyVideoFrameData> frame, int aspectMode) = 0;
    // Stores the selection mark and its caption; no repaint by itself.
    virtual void setSelection(bool selected, const QString& text) = 0;
    virtual bool hasSelection() = 0;
    // Tints (valid colour) or clears (invalid colour) the picture.
    virtual void setOverlayColor(const QColor& color) = 0;
    // Shows KyVideoFrameData::getNoImageDisplay().
    virtual void showNoImage() = 0;
    // -100..100 each; only the OpenGL view applies them.
    virtual void setColorAdjustment(int brightness, int contrast, int hue, int saturation) = 0;
    virtual void setWhiteBalance(int temperature, int tint) = 0;

protected:
    // Views are deleted as widgets, never through this interface.
    ~KyVideoRenderInterface() = default;
};

Q_DECLARE_INTERFACE(KyVideoRenderInterface, KyVideoRenderInterface_iid)

#endif // KYVIDEORENDERINTERFACE_H
