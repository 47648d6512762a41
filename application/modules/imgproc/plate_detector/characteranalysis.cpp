// The character analysis of a plate candidate; the detector's thread.
#include "characteranalysis.h"

#include "linefinder.h"
#include "localthreshold.h"
#include "platemask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

struct SizeSteps
{
    int lower;
    int step;
};

// Made once per process (thread-safe static); every plate image has 46 rows.
const SizeSteps& sizeSteps(int rows)
{
    static const SizeSteps steps{int(std::floor(double(rows) * 0.35 + 0.5)), int(std::lround(double(rows) * 0.1))};
    return steps;
}

} // namespace

CharacterAnalysis::CharacterAnalysis(KyPipelineData& pipeline) : m_pipeline(pipeline)
{
    analyze();
}

void CharacterAnalysis::analyze()
{
    m_pipeline.clearThresholdImages();
    m_pipeline.thresholdImages = produceThresholdImages(m_pipeline.plateImage);
    m_pipeline.lineList.clear();

    contoursPerThreshold.clear();
    for (const cv::Mat& t : m_pipeline.thresholdImages)
        contoursPerThreshold.emplace_back(t);
    for (size_t i = 0; i < contoursPerThreshold.size(); ++i)
        filterBySize(m_pipeline.thresholdImages[i], contoursPerThreshold[i]);

    PlateMask plateMask(m_pipeline);
    plateMask.findBorder(contoursPerThreshold);
    m_pipeline.borderFound = plateMask.borderFound;
    m_pipeline.borderMask = plateMask.mask();
    if (m_pipeline.borderFound)
        for (TextContours& t : contoursPerThreshold)
            filterByBorderMask(t);

    int bestCount = -1;
    for (size_t i = 0; i < contoursPerThreshold.size(); ++i) {
        if (contoursPerThreshold[i].acceptedCount() > bestCount) {
            bestCount = contoursPerThreshold[i].acceptedCount();
            bestThreshold = m_pipeline.thresholdImages[i];
            bestContours = contoursPerThreshold[i];
        }
    }
    if (bestCount <= 1)
        return;

    LineFinder finder(m_pipeline);
    std::vector<TextLine> lines;
    for (const std::vector<cv::Point>& band : finder.findTextBands(bestContours)) {
        const Segment top(band[0], band[1]);
        const Segment bottom(band[3], band[2]);
        lines.emplace_back(characterPolygon(top, bottom), band);
    }
    filterByLineBand(bestThreshold, bestContours, lines);
    std::sort(lines.begin(), lines.end());
    for (const TextLine& l : lines) {
        const std::vector<cv::Point> chars = characterPolygon(l.topEdge, l.bottomEdge);
        if (!chars.empty() && !l.bandPolygon.empty())
            m_pipeline.lineList.emplace_back(chars, l.bandPolygon);
    }

    const cv::Mat cmask = characterMask();
    m_pipeline.inverted = cv::mean(bestThreshold, cmask)[0] < 100.0;

    if (!m_pipeline.lineList.empty()) {
        int d = 0;
        const int n = bestContours.acceptedCount();
        if (n == 1)
            d += 91;
        else if (n < 5)
            d += (5 - n) * 10;
        const int a = int(std::fabs(m_pipeline.lineList.front().topEdge.angle));
        if (a > 30)
            d += 91;
        else if (a > 1)
            d += 30 - a;
        confidence = d >= 100 ? 1 : 100 - d;
    }
}

void CharacterAnalysis::filterBySize(const cv::Mat& image, TextContours& t)
{
    const SizeSteps& s = sizeSteps(image.rows);
    int bestCount = -1;
    std::vector<bool> bestFlags;
    for (int i = 0; i < 5; ++i) {
        t.accepted.assign(t.contours.size(), true);
        const int minH = s.lower + i * s.step;
        const int maxH = s.lower + (i + 1) * s.step - 1;
        for (int c = 0; c < t.contourCount(); ++c) {
            if (!t.accepted[size_t(c)])
                continue;
            t.accepted[size_t(c)] = false;
            const cv::Rect r = cv::boundingRect(t.contours[size_t(c)]);
            const int w = r.width, h = r.height;
            if (minH <= h && h <= maxH && float(w) > float(double(h) * 0.2)
                && std::fabs(float(w) / float(h) - 0.5f) < 0.25f)
                t.accepted[size_t(c)] = true;
        }
        const int count = t.acceptedCount();
        if (count == 0 || count <= bestCount)
            continue;
        for (int c = 0; c < t.contourCount(); ++c) {
            if (!t.accepted[size_t(c)])
                continue;
            t.accepted[size_t(c)] = false;
            const int parent = t.hierarchy[size_t(c)][3];
            if (!(parent >= 0 && t.accepted[size_t(parent)]))
                t.accepted[size_t(c)] = true;
        }
        const int afterHoles = t.acceptedCount();
        if (afterHoles > 0 && afterHoles > bestCount) {
            bestCount = afterHoles;
            bestFlags = t.accepted;
        }
    }
    if (bestFlags.empty())
        t.accepted.assign(t.contours.size(), false);
    else
        t.accepted = bestFlags;
}

void CharacterAnalysis::filterByBorderMask(TextContours& t)
{
    const cv::Mat& b = m_pipeline.borderMask;
    const std::vector<bool> entry = t.accepted;
    cv::Mat f(b.size(), CV_8UC1);
    cv::Mat m;
    int total = 0, inside = 0;
    for (int k = 0; k < t.contourCount(); ++k) {
        if (!t.accepted[size_t(k)])
            continue;
        ++total;
        // Each contour is judged on its own area.
        f.setTo(0);
        cv::drawContours(f, t.contours, k, cv::Scalar(255), cv::FILLED, cv::LINE_8, t.hierarchy, INT_MAX);
        cv::bitwise_and(f, b, m);
        const float ratio = float(cv::mean(m)[0]) / float(cv::mean(f)[0]);
        if (ratio > 0.1f)
            ++inside;
        else
            t.accepted[size_t(k)] = false;
    }
    if (total == 0 || float(inside) / float(total) < 0.6f)
        t.accepted = entry;
}

void CharacterAnalysis::filterByLineBand(const cv::Mat& image, TextContours& t, const std::vector<TextLine>& lines)
{
    if (lines.empty())
        return;
    cv::Mat o = cv::Mat::zeros(image.size(), CV_8UC1);
    for (const TextLine& l : lines)
        if (!l.bandPolygon.empty())
            cv::fillConvexPoly(o, l.bandPolygon, cv::Scalar(255), cv::LINE_8);
    for (int i = 0; i < t.contourCount(); ++i) {
        if (!t.accepted[size_t(i)])
            continue;
        if (fractionInsideMask(o, t.contours, t.hierarchy, i) < 0.88f) {
            t.accepted[size_t(i)] = false;
            continue;
        }
        const cv::Rect r = cv::boundingRect(t.contours[size_t(i)]);
        const int xm = r.x + r.width / 2;
        const cv::Point top(xm, r.y), bottom(xm, r.y + r.height);
        for (const TextLine& l : lines) {
            const float dt = float(pointDistance(top, l.topEdge.closestPointTo(top)));
            const float db = float(pointDistance(bottom, l.bottomEdge.closestPointTo(bottom)));
            const float md = 0.15f * l.lineHeight;
            if (!(dt < md && db < md))
                t.accepted[size_t(i)] = false;
        }
    }
}

std::vector<cv::Point> CharacterAnalysis::characterPolygon(const Segment& top, const Segment& bottom) const
{
    int xmin = 100000, xmax = -1;
    for (int i = 0; i < bestContours.contourCount(); ++i) {
        if (!bestContours.accepted[size_t(i)])
            continue;
        for (const cv::Point& p : bestContours.contours[size_t(i)]) {
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
        }
    }
    if (xmin == 100000 || xmax == -1)
        return {};
    return {cv::Point(xmin, int(top.yAt(float(xmin)))), cv::Point(xmax, int(top.yAt(float(xmax)))),
            cv::Point(xmax, int(bottom.yAt(float(xmax)))), cv::Point(xmin, int(bottom.yAt(float(xmin))))};
}

cv::Mat CharacterAnalysis::characterMask() const
{
    cv::Mat m = cv::Mat::zeros(bestThreshold.size(), CV_8UC1);
    for (int i = 0; i < bestContours.contourCount(); ++i)
        if (bestContours.accepted[size_t(i)])
            cv::drawContours(m, bestContours.contours, i, cv::Scalar(255), cv::FILLED, cv::LINE_8,
                             bestContours.hierarchy, 1);
    return m;
}

float fractionInsideMask(const cv::Mat& mask, const std::vector<std::vector<cv::Point>>& contours,
                         const std::vector<cv::Vec4i>& hierarchy, int index)
{
    cv::Mat m = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::drawContours(m, contours, index, cv::Scalar(255), cv::FILLED, cv::LINE_8, hierarchy, 2);
    const int c0 = cv::countNonZero(m);
    cv::bitwise_and(m, mask, m);
    const int c1 = cv::countNonZero(m);
    return float(c1) / float(c0);
}
