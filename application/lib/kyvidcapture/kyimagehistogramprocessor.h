#ifndef KYIMAGEHISTOGRAMPROCESSOR_H
#define KYIMAGEHISTOGRAMPROCESSOR_H

// Measures each processed frame's brightness: the shares (percent) of
// shadow (grey 0-84), middle-tone (85-169) and highlight (170-255) pixels.
// Colour frames are converted to grey (0.299, 0.587, 0.114 for the first,
// second and third channel); a one-channel frame (the luma plane on top of
// an NV12 frame) is measured as it is, over its luma rows. Image processing
// thread; the signal reaches triggers queued.

#include "kyimagepostprocessor.h"
#include "kyvidcapture_global.h"

#include <opencv2/core.hpp>

class KYVIDCAPTURE_EXPORT KyImageHistogramProcessor : public KyImagePostProcessor
{
    Q_OBJECT
public:
    KyImageHistogramProcessor() = default;
    QString getName() override { return QStringLiteral("Image Histogram Processor"); }
    const QString getObjectText() override { return getName(); }
    void process(KyReference<KyVideoFrameData> frame) override;

signals:
    void highLowlightsInfo(qreal highlight, qreal middle_tone, qreal shadows);

protected:
    ~KyImageHistogramProcessor() override = default;

private:
    cv::Mat m_grey;
};

#endif // KYIMAGEHISTOGRAMPROCESSOR_H
