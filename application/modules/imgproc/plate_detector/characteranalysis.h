#ifndef CHARACTERANALYSIS_H
#define CHARACTERANALYSIS_H

// Decides how much a 184 x 46 plate candidate looks like a plate with a
// line of characters: threshold images, character-sized contours, the
// plate's border, the text band and a confidence of 0 to 100. Runs at
// construction on the detector's thread; the size-filter step values are
// the only state shared between analyses (made once, then read only).

#include "kypipelinedata.h"
#include "segment.h"
#include "textcontours.h"
#include "textline.h"

#include <vector>

class CharacterAnalysis
{
public:
    explicit CharacterAnalysis(KyPipelineData& pipeline);
    virtual ~CharacterAnalysis() = default;

    void analyze();
    // Keeps the contours of character height and shape: step i takes the
    // heights from lower + i x step to one less than the next step's
    // (16-20, 21-25, 26-30, 31-35, 36-40 at 46 rows); the step with the
    // most characters (holes dropped) wins.
    void filterBySize(const cv::Mat& image, TextContours& contours);
    // Drops contours outside the pipeline's border mask, unless fewer than
    // 60% of them lie inside (then the flags stay as they were).
    void filterByBorderMask(TextContours& contours);
    void filterByLineBand(const cv::Mat& image, TextContours& contours, const std::vector<TextLine>& lines);
    std::vector<cv::Point> characterPolygon(const Segment& top, const Segment& bottom) const;
    cv::Mat characterMask() const;

    int confidence = 0;
    cv::Mat bestThreshold;
    TextContours bestContours;
    std::vector<TextContours> contoursPerThreshold;

private:
    KyPipelineData& m_pipeline;
};

// Share of contour index's filled area (with two nesting levels) inside mask.
float fractionInsideMask(const cv::Mat& mask, const std::vector<std::vector<cv::Point>>& contours,
                         const std::vector<cv::Vec4i>& hierarchy, int index);

#endif // CHARACTERANALYSIS_H
