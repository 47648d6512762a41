#ifndef TEXTLINE_H
#define TEXTLINE_H

// One line of text on a plate candidate: the band across the whole plate
// image and the part of it the characters span (corners top-left,
// top-right, bottom-right, bottom-left; plate-image pixels).

#include "segment.h"

#include <vector>

class TextLine
{
public:
    TextLine() = default;
    // An empty character polygon leaves the default (empty) line.
    TextLine(const std::vector<cv::Point>& characterPolygon, const std::vector<cv::Point>& bandPolygon);
    virtual ~TextLine() = default;
    TextLine(const TextLine&) = default;
    TextLine& operator=(const TextLine&) = default;

    // Text-line order: the line whose top edge starts higher comes first.
    bool operator<(const TextLine& other) const { return topEdge.y1 < other.topEdge.y1; }

    std::vector<cv::Point> bandPolygon;
    std::vector<cv::Point> characterPolygon;
    Segment topEdge;    // band corner 0 to 1
    Segment bottomEdge; // band corner 3 to 2
    float lineHeight = 0.0f; // band height at its middle, less one, in pixels
};

#endif // TEXTLINE_H
