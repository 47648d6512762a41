#include "kyrotateimagepreprocessor.h"

#include "kyvideoframedata.h"

#include <opencv2/core.hpp>

void KyRotateImagePreProcessor::processVideoFrame(KyReference<KyVideoFrameData> frame)
{
    if (!frame)
        return;
    const cv::Mat& in = frame->getMatImage();
    if (in.empty())
        return;
    if (m_buffer.u && m_buffer.u->refcount > 1)
        m_buffer.release();
    cv::rotate(in, m_buffer, m_code);
    frame->setMatImage(m_buffer);
}
