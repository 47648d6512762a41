#ifndef KYIPLIMAGEREQUEST_H
#define KYIPLIMAGEREQUEST_H

// The frame record a video search hands to search filters: frame number and
// time only; the image (with the frame's time stamp, flags and counts) is
// fetched from the source's frame cache the first time it is asked for, and
// stays empty when the cache does not hold the frame. Search thread.

#include "kyreference.h"
#include "kyvidcapture_global.h"
#include "kyvideoframedata.h"

#include <opencv2/core.hpp>

class KyVideoSource;

class KYVIDCAPTURE_EXPORT KyIplImageRequest : public KyVideoFrameData
{
public:
    KyIplImageRequest(KyVideoSource* source, qint64 frameNumber, qint64 timeInUs);

    QByteArray toByteArray() override;
    const cv::Mat& getMatImage() override;
    // Replaces an image already fetched; ignored before.
    void setMatImage(const cv::Mat& image) override;

protected:
    ~KyIplImageRequest() override;

private:
    void loadFromCache();

    KyReference<KyVideoSource> m_source;
    cv::Mat m_image;
};

#endif // KYIPLIMAGEREQUEST_H
