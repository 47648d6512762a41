// The per-candidate record of the plate character pipeline.
#include "kypipelinedata.h"

KyPipelineData::KyPipelineData(const cv::Mat& gray, const cv::Rect& region) : grayImage(gray), plateRegion(region)
{
}

void KyPipelineData::clearThresholdImages()
{
    for (cv::Mat& m : thresholdImages)
        m.release();
    thresholdImages.clear();
}
