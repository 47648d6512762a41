#include "kyflipimagepreprocessor.h"

#include "kyvideoframedata.h"

void KyFlipImagePreProcessor::processVideoFrame(KyReference<KyVideoFrameData> frame)
{
    if (!frame)
        return;
    const cv::Mat& in = frame->getMatImage();
    if (in.empty())
        return;
    // A buffer another frame still shares is left to that frame.
    if (m_buffer.u && m_buffer.u->refcount > 1)
        m_buffer.release();
    cv::flip(in, m_buffer, m_code);
    frame->setMatImage(m_buffer);
}
