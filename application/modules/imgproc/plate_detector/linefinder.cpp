// The text-band vote of a plate candidate; the analysis' thread.
#include "linefinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

std::vector<std::vector<cv::Point>> LineFinder::findTextBands(const TextContours& contours)
{
    std::vector<CharacterBox> boxes;
    for (int i = 0; i < contours.contourCount(); ++i)
        if (contours.accepted[size_t(i)])
            boxes.emplace_back(cv::boundingRect(contours.contours[size_t(i)]), i);
    std::vector<cv::Point> band = bestBand(contours, boxes);
    if (band.empty())
        return {};
    return {band};
}

std::vector<cv::Point> LineFinder::bestBand(const TextContours& contours, const std::vector<CharacterBox>& boxes)
{
    if (boxes.size() < 2)
        return {};
    std::vector<int> heights;
    for (const CharacterBox& b : boxes)
        heights.push_back(b.box.height);
    std::sort(heights.begin(), heights.end());
    const size_t n = heights.size();
    const int median = n % 2 ? heights[n / 2] : (heights[n / 2 - 1] + heights[n / 2]) / 2;
    const float h = float(median);

    std::vector<std::pair<Segment, Segment>> candidates;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const bool iLeft = boxes[i].top.x < boxes[j].top.x;
            const CharacterBox& left = iLeft ? boxes[i] : boxes[j];
            const CharacterBox& right = iLeft ? boxes[j] : boxes[i];
            const Segment top(left.top, right.top);
            const Segment bottom(left.bottom, right.bottom);
            const Segment p1 = top.parallelAt(-h);
            const Segment p2 = bottom.parallelAt(h);
            if (std::fabs(top.angle) <= MaxAngle && std::fabs(p1.angle) <= MaxAngle)
                candidates.emplace_back(top, p1);
            if (std::fabs(p2.angle) <= MaxAngle && std::fabs(bottom.angle) <= MaxAngle)
                candidates.emplace_back(p2, bottom);
        }

    int bestScore = -1;
    int bestLength = -1;
    const std::pair<Segment, Segment>* best = nullptr;
    for (const auto& c : candidates) {
        int score = 0;
        for (const CharacterBox& b : boxes) {
            const float t = c.first.yAt(float(b.top.x));
            const float u = c.second.yAt(float(b.bottom.x));
            if (t >= 0.97f * float(b.top.y) && t <= 1.03f * float(b.top.y) && u >= 0.97f * float(b.bottom.y)
                && u <= 1.03f * float(b.bottom.y))
                ++score;
        }
        if (score > bestScore || (score == bestScore && c.first.length > float(bestLength))) {
            bestScore = score;
            bestLength = int(c.first.length);
            best = &c;
        }
    }
    if (!best)
        return {};
    const int w = contours.width;
    return {cv::Point(0, int(best->first.yAt(0.0f))), cv::Point(w, int(best->first.yAt(float(w)))),
            cv::Point(w, int(best->second.yAt(float(w)))), cv::Point(0, int(best->second.yAt(0.0f)))};
}
