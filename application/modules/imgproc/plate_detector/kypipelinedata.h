#ifndef KYPIPELINEDATA_H
#define KYPIPELINEDATA_H

// The working record of one number-plate candidate, passed between the
// stages of the character pipeline. Images are shared by OpenCV's
// reference count, never copied pixel by pixel. Lives for one candidate's
// analysis on the detector's thread.

#include "textline.h"

#include <opencv2/core.hpp>

#include <vector>

class KyPipelineData
{
public:
    KyPipelineData(const cv::Mat& grayImage, const cv::Rect& plateRegion);
    virtual ~KyPipelineData() = default;

    // Releases every threshold image and empties the list.
    void clearThresholdImages();

    cv::Mat grayImage;  // whole frame, equalised grey; shared with the detector
    cv::Rect plateRegion; // frame pixels
    cv::Mat plateImage; // 184 x 46 grey cut of the region, set by the detector
    bool borderFound = false;
    cv::Mat borderMask; // 255 inside the plate's border (all 255 without one)
    std::vector<TextLine> lineList; // top line first
    std::vector<cv::Mat> thresholdImages; // one per threshold method, 0/255
    bool inverted = false; // characters of the best threshold image mostly dark
};

#endif // KYPIPELINEDATA_H
