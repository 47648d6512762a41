#ifndef KYROTATEIMAGEPREPROCESSOR_H
#define KYROTATEIMAGEPREPROCESSOR_H

// Rotates each frame's image (OpenCV rotate code: 0 90° clockwise, 1 180°,
// 2 90° counter-clockwise). Runs on the capture thread.

#include "kyimagepreprocessor.h"
#include "kyvidcapture_global.h"

#include <opencv2/core.hpp>

class KYVIDCAPTURE_EXPORT KyRotateImagePreProcessor : public KyImagePreProcessor
{
    Q_OBJECT
public:
    explicit KyRotateImagePreProcessor(int rotateCode) : m_code(rotateCode) {}
    const QString getObjectText() override { return QStringLiteral("Rotate image pre-processor"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override;
    int getCode() const { return m_code; }

private:
    int m_code;
    cv::Mat m_buffer; // reused only while no frame still holds it
};

#endif // KYROTATEIMAGEPREPROCESSOR_H
