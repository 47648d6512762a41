// Text lines of a plate candidate; any thread.
#include "textline.h"

TextLine::TextLine(const std::vector<cv::Point>& chars, const std::vector<cv::Point>& band)
{
    if (chars.empty() || band.size() < 4)
        return;
    characterPolygon = chars;
    bandPolygon = band;
    topEdge = Segment(band[0], band[1]);
    bottomEdge = Segment(band[3], band[2]);
    const float x = float(band[1].x) * 0.5f;
    const cv::Point m(int(x), int(bottomEdge.yAt(x)));
    lineHeight = float(pointDistance(topEdge.closestPointTo(m), m)) - 1.0f;
}
