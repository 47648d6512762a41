// The plate-border mask of a candidate; the analysis' thread.
#include "platemask.h"

#include <opencv2/imgproc.hpp>

void PlateMask::findBorder(const std::vector<TextContours>& all)
{
    int bestCount = 0;
    int winner = -1;
    int winningParent = -1;
    double lowestArea = 99999999999999.0;
    for (size_t i = 0; i < all.size(); ++i) {
        const TextContours& t = all[i];
        const int count = t.acceptedCount();
        int parent = -1;
        for (int c = 0; c < t.contourCount(); ++c)
            if (t.accepted[size_t(c)] && t.hierarchy[size_t(c)][3] != -1)
                parent = t.hierarchy[size_t(c)][3];
        if (count == 0 || parent == -1)
            continue;
        const double area = cv::contourArea(t.contours[size_t(parent)], false);
        if (area < MinBorderArea)
            continue;
        if (count > bestCount || (count == bestCount && area < lowestArea)) {
            bestCount = count;
            winner = int(i);
            winningParent = parent;
            lowestArea = area;
        }
    }

    if (winner >= 0 && bestCount >= MinCharacters) {
        const TextContours& t = all[size_t(winner)];
        const cv::Size size = size_t(winner) < m_pipeline.thresholdImages.size()
                                  ? m_pipeline.thresholdImages[size_t(winner)].size()
                                  : cv::Size(t.width, t.height);
        cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
        cv::drawContours(m, t.contours, winningParent, cv::Scalar(255), cv::FILLED, cv::LINE_8, t.hierarchy, 0);
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7), cv::Point(3, 3));
        cv::morphologyEx(m, m, cv::MORPH_OPEN, element, cv::Point(3, 3), 1);
        std::vector<std::vector<cv::Point>> outer;
        cv::Mat probe = m.clone();
        cv::findContours(probe, outer, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        int largest = -1;
        double largestArea = 0.0;
        for (size_t c = 0; c < outer.size(); ++c) {
            const double a = cv::contourArea(outer[c], false);
            if (a > largestArea) {
                largestArea = a;
                largest = int(c);
            }
        }
        if (largest >= 0) {
            m.setTo(0);
            std::vector<cv::Point> poly;
            cv::approxPolyDP(outer[size_t(largest)], poly, 2.0, true);
            cv::fillPoly(m, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255), cv::LINE_8);
        }
        borderFound = true;
        borderMask = m;
        return;
    }
    borderFound = false;
    cv::Size size = m_pipeline.plateImage.size();
    if (!m_pipeline.thresholdImages.empty())
        size = m_pipeline.thresholdImages.front().size();
    borderMask = cv::Mat(size, CV_8UC1, cv::Scalar(255));
}
