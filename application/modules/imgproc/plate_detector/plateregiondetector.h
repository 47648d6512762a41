#ifndef PLATEREGIONDETECTOR_H
#define PLATEREGIONDETECTOR_H

// The cascade part of the number-plate detector: candidate rectangles on
// the equalised grey frame and their nesting (frame pixels). Owned by one
// KyPlateDetector and used on its analyser thread only.

#include <QtCore/QString>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <vector>

struct PlateRegion
{
    cv::Rect rect;
    std::vector<PlateRegion> children;
};

class PlateRegionDetector
{
public:
    // Loads the cascade from cascadePath (a warning when it does not load).
    explicit PlateRegionDetector(const QString& cascadePath);
    virtual ~PlateRegionDetector() = default;

    // Equalises gray in place (8-bit, one channel), then the cascade's
    // rectangles in its order; none when the cascade did not load.
    std::vector<cv::Rect> detect(cv::Mat& gray);
    // Replaces regions with the top-level rectangles, ascending area, each
    // holding the smaller ones whose centre lies inside it.
    void groupRegions(std::vector<cv::Rect> rects);

    cv::CascadeClassifier classifier;
    bool cascadeLoaded = false;
    const float maxWidthPercent = 100.0f;
    const float maxHeightPercent = 100.0f;
    const float minWidth = 35.0f;
    const float minHeight = 17.0f;
    const float scaleStep = 1.05f;
    const float minNeighbours = 3.0f;
    const float distanceFactor = 1740.0f; // metres x pixels of plate width
    std::vector<PlateRegion> regions;

protected:
    // The classifier's multi-scale search (the seam the tests script).
    virtual std::vector<cv::Rect> runCascade(const cv::Mat& equalised, const cv::Size& minSize,
                                             const cv::Size& maxSize);
};

#endif // PLATEREGIONDETECTOR_H
