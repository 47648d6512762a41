#include "kyiplimagerequest.h"

#include "kyiplimagedata.h"
#include "kyvideosource.h"

KyIplImageRequest::KyIplImageRequest(KyVideoSource* source, qint64 frameNumber, qint64 timeInUs)
    : KyVideoFrameData(frameNumber, timeInUs)
    , m_source(source)
{
}

KyIplImageRequest::~KyIplImageRequest() = default;

void KyIplImageRequest::loadFromCache()
{
    KyReference<KyData> data = m_source->getFrameAt(getFrameNumber());
    if (!data)
        return;
    auto* frame = static_cast<KyIplImageData*>(data.data());
    m_image = frame->getMatImage();
    assignValues(getFrameNumber(), getTimeStampInUs(), frame->getDeviceTimeStampInUs(), frame->getFrameFlags(),
                 frame->getXRunCount(), frame->getErrorCount(), getFourcc());
}

QByteArray KyIplImageRequest::toByteArray()
{
    if (m_image.empty())
        loadFromCache();
    if (m_image.rows == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(m_image.data), int(m_image.rows * m_image.step[0]));
}

const cv::Mat& KyIplImageRequest::getMatImage()
{
    if (m_image.empty())
        loadFromCache();
    return m_image;
}

void KyIplImageRequest::setMatImage(const cv::Mat& image)
{
    if (!m_image.empty())
        m_image = image;
}
