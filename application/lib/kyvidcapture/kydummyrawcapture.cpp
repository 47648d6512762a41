#include "kydummyrawcapture.h"

#include "kyvideoycapturelog.h"

double KyDummyRAWCapture::get(int propId) const
{
    if (propId == kyvio::CAP_PROP_POS_FRAMES && m_log)
        return double(m_log->getCurrentFrameIndex());
    return 0;
}
