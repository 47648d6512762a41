#ifndef KYTESTVIDEOFRAME_H
#define KYTESTVIDEOFRAME_H

// A video frame that holds its matrix, as the capture library's decoded
// frame does; shared by the video library's and the detectors' tests.

#include "kyvideoframedata.h"

#include <opencv2/core.hpp>

class KyTestVideoFrame : public KyVideoFrameData
{
public:
    KyTestVideoFrame(qint64 frameNumber, qint64 time, const cv::Mat& image = cv::Mat(), quint32 fourcc = 0)
        : KyVideoFrameData(frameNumber, time, -1, 0, 0, 0, fourcc, QString()), m_image(image)
    {
    }
    explicit KyTestVideoFrame(qint64 frameNumber) : KyVideoFrameData(frameNumber, 0) {}
    KyTestVideoFrame() = default;
    // Public, so that a frame built in place can be torn down by hand.
    ~KyTestVideoFrame() override = default;

    QByteArray toByteArray() override
    {
        if (m_image.empty())
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(m_image.data), int(m_image.total() * m_image.elemSize()));
    }
    const cv::Mat& getMatImage() override { return m_image; }
    void setMatImage(const cv::Mat& image) override { m_image = image; }

private:
    cv::Mat m_image;
};

#endif // KYTESTVIDEOFRAME_H
