// Contours of a thresholded plate image; any thread.
#include "textcontours.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

TextContours::TextContours(const cv::Mat& image)
{
    cv::Mat copy;
    image.copyTo(copy); // findContours may write into its input
    cv::findContours(copy, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    accepted.assign(contours.size(), true);
    width = image.cols;
    height = image.rows;
}

int TextContours::acceptedCount() const
{
    return int(std::count(accepted.begin(), accepted.end(), true));
}

void TextContours::setIndices(const std::vector<bool>& flags)
{
    if (flags.size() == accepted.size())
        accepted = flags;
}
