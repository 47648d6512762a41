#ifndef TEXTCONTOURS_H
#define TEXTCONTOURS_H

// The contours of one black-and-white plate image (full nesting tree,
// simple chain approximation) with one flag per contour that says whether
// it may still be a character. Copied by value.

#include <opencv2/core.hpp>

#include <vector>

class TextContours
{
public:
    TextContours() = default;
    // image: 8-bit single channel, 0/255; left unchanged.
    explicit TextContours(const cv::Mat& image);
    virtual ~TextContours() = default;
    TextContours(const TextContours&) = default;
    TextContours& operator=(const TextContours&) = default;

    int contourCount() const { return int(contours.size()); }
    int acceptedCount() const;
    std::vector<bool> getIndicesCopy() const { return accepted; }
    // flags must hold one entry per contour; other lengths are ignored.
    void setIndices(const std::vector<bool>& flags);

    int width = 0;
    int height = 0;
    std::vector<bool> accepted;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy; // next, previous, first child, parent; -1 for none
};

#endif // TEXTCONTOURS_H
