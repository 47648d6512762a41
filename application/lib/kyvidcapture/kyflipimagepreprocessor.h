#ifndef KYFLIPIMAGEPREPROCESSOR_H
#define KYFLIPIMAGEPREPROCESSOR_H

// Flips each frame's image (OpenCV flip code: 0 around the horizontal axis,
// 1 around the vertical axis, -1 both). Runs on the capture thread.

#include "kyimagepreprocessor.h"
#include "kyvidcapture_global.h"

#include <opencv2/core.hpp>

class KYVIDCAPTURE_EXPORT KyFlipImagePreProcessor : public KyImagePreProcessor
{
    Q_OBJECT
public:
    explicit KyFlipImagePreProcessor(int flipCode) : m_code(flipCode) {}
    const QString getObjectText() override { return QStringLiteral("Flip image pre-processor"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override;
    int getCode() const { return m_code; }

private:
    int m_code;
    // Reused only while no frame still holds it: every frame keeps its own
    // picture (pre-trigger ring, listener queues).
    cv::Mat m_buffer;
};

#endif // KYFLIPIMAGEPREPROCESSOR_H
