#ifndef LINEFINDER_H
#define LINEFINDER_H

// Finds the text band of a plate candidate by voting: each pair of
// accepted character boxes proposes a top and a bottom line, and the
// proposal that most characters sit on wins. Plate-image pixels.

#include "kypipelinedata.h"
#include "textcontours.h"

#include <vector>

struct CharacterBox
{
    CharacterBox(const cv::Rect& r, int index)
        : box(r), top(r.x + r.width / 2, r.y), bottom(r.x + r.width / 2, r.y + r.height), contourIndex(index)
    {
    }
    cv::Rect box;
    cv::Point top;    // middle of the box's top side
    cv::Point bottom; // middle of its bottom side
    int contourIndex;
};

class LineFinder
{
public:
    explicit LineFinder(KyPipelineData& pipeline) : m_pipeline(pipeline) {}
    virtual ~LineFinder() = default;

    // At most one band: (0, top), (W, top), (W, bottom), (0, bottom).
    std::vector<std::vector<cv::Point>> findTextBands(const TextContours& contours);
    // The winning band, or an empty polygon.
    std::vector<cv::Point> bestBand(const TextContours& contours, const std::vector<CharacterBox>& boxes);

    static constexpr float MaxAngle = 30.0f; // degrees

private:
    KyPipelineData& m_pipeline;
};

#endif // LINEFINDER_H
