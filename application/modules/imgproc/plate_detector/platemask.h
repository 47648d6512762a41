#ifndef PLATEMASK_H
#define PLATEMASK_H

// Finds a plate's border: the common parent contour of the characters in
// one of the threshold images, turned into a mask of the plate area
// (plate-image pixels, 255 inside). One candidate's analysis; its thread.

#include "kypipelinedata.h"
#include "textcontours.h"

#include <vector>

class PlateMask
{
public:
    explicit PlateMask(KyPipelineData& pipeline) : m_pipeline(pipeline) {}
    virtual ~PlateMask() = default;

    // contours: one per threshold image, in the pipeline's order.
    void findBorder(const std::vector<TextContours>& contours);
    cv::Mat mask() const { return borderMask; } // shared, not copied

    bool borderFound = false;
    cv::Mat borderMask;

    static constexpr double MinBorderArea = 184 * 46 * 0.10; // 846.4 px^2
    static constexpr int MinCharacters = 3;

private:
    KyPipelineData& m_pipeline;
};

#endif // PLATEMASK_H
