// The lane detector's per-frame analysis. Analyser thread.
#include "kylanedetector.h"

#include "kyvideo_global.h"
#include "kyvideoframedata.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

constexpr int MarkingThreshold = 247;
constexpr double HoughRho = 1.0;
constexpr double HoughTheta = 0.017453292519943295;
constexpr int HoughVotes = 240;
constexpr double MinimumLength = 170.0;
constexpr double MaximumGap = 7.0;
constexpr float SteepnessLimit = 20.0f;
constexpr float SmoothingWeight = 0.2f;
constexpr float RestartWeight = 1.0f;

// Truncates toward zero; a value beyond what a drawing coordinate can hold
// (a nearly flat line meets the reference row far away) is clamped.
int toCoordinate(double v)
{
    constexpr double Limit = 1 << 24;
    if (std::isnan(v))
        return 0;
    if (v > Limit)
        return int(Limit);
    if (v < -Limit)
        return -int(Limit);
    return int(v);
}

// Sums of slope and intercept weighted by segment length.
struct Measure
{
    float slope = 0.0f;
    float intercept = 0.0f;
    float length = 0.0f;
};

void apply(KyLaneDetector::Line& line, const Measure& sum)
{
    if (sum.length <= 0.0f)
        return;
    const float slope = sum.slope / sum.length;
    const float intercept = sum.intercept / sum.length;
    const float weight = line.restart ? RestartWeight : SmoothingWeight;
    line.slope += weight * (slope - line.slope);
    line.intercept += weight * (intercept - line.intercept);
    line.restart = false;
    ++line.updates;
}

KyImageProcessor::Object lineObject(const QPoint& from, const QPoint& to, Qt::GlobalColor colour)
{
    KyImageProcessor::Object o;
    o.pen = QPen(QColor(colour), 4);
    o.polygon << from << to;
    return o;
}

} // namespace

KyLaneDetector::KyLaneDetector() = default;

void KyLaneDetector::setLaneModel(const Line& a, const Line& b)
{
    m_a = a;
    m_b = b;
}

void KyLaneDetector::processVideoFrame(KyReference<KyVideoFrameData> frame)
{
    if (!frame)
        return;
    const cv::Mat& image = frame->getMatImage();
    if (!image.data || image.total() == 0)
        return;
    QList<Object> objects;
    try {
        const int rows = image.rows, cols = image.cols;
        const int h = rows / 2;
        cv::Mat grey;
        cv::cvtColor(image(cv::Rect(0, h, cols, h)), grey, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(grey, grey);
        cv::Mat mask;
        cv::threshold(grey, mask, MarkingThreshold, 255, cv::THRESH_BINARY);
        std::vector<cv::Vec4i> segments;
        cv::HoughLinesP(mask, segments, HoughRho, HoughTheta, HoughVotes, MinimumLength, MaximumGap);
        if (segments.empty()) {
            m_a.restart = true;
            m_b.restart = true;
        } else {
            updateModel(segments, cols);
            objects = modelObjects(rows, cols);
        }
    } catch (const std::exception& e) {
        // A frame the image library cannot take (not 8-bit BGR, too small).
        qCWarning(kyVideo) << "lane detector:" << e.what();
        objects.clear();
    }
    emit updateObjectList(getObjectText(), objects);
}

void KyLaneDetector::updateModel(const std::vector<cv::Vec4i>& segments, int width)
{
    const float w = float(width);
    Measure a, b;
    for (const cv::Vec4i& s : segments) {
        const float dy = float(s[3] - s[1]);
        float dx = float(s[2] - s[0]);
        const float angle = std::atan2(dy, dx) * 180.0f / float(M_PI);
        if (dx == 0.0f)
            dx = 1.0f;
        const float slope = dy / dx;
        const float intercept = float(s[1]) - float(s[0]) * slope;
        if (std::fabs(angle) <= SteepnessLimit)
            continue;
        const float mid = float(s[0] + s[2]) / 2.0f;
        const float dLeft = std::fabs(mid - w / 4.0f), dRight = std::fabs(mid - 3.0f * w / 4.0f);
        const float dCentre = std::fabs(mid - 5.0f * w / 16.0f);
        const bool centre = dCentre < dLeft && dCentre < dRight;
        const bool left = !centre && dLeft < dRight;
        const bool right = !centre && dRight < dLeft;
        const float length = std::hypot(dy, float(s[2] - s[0]));
        Measure* target = nullptr;
        if (slope < 0.0f && (left || centre))
            target = &b;
        else if (slope > 0.0f && (right || centre))
            target = &a;
        if (target) {
            target->slope += length * slope;
            target->intercept += length * intercept;
            target->length += length;
        }
    }
    apply(m_a, a);
    apply(m_b, b);
}

QList<KyImageProcessor::Object> KyLaneDetector::modelObjects(int rows, int cols) const
{
    QList<Object> objects;
    const int h = rows / 2;
    const int q = h / 4;
    const bool knownA = m_a.isKnown(), knownB = m_b.isKnown();
    int xA = 0, xB = 0;
    if (knownA) {
        xA = toCoordinate((float(q) - m_a.intercept) / m_a.slope);
        objects << lineObject(QPoint(xA, h + q),
                              QPoint(cols, toCoordinate(m_a.slope * float(cols) + m_a.intercept + float(h))), Qt::red);
    }
    if (knownB) {
        xB = toCoordinate((float(q) - m_b.intercept) / m_b.slope);
        objects << lineObject(QPoint(xB, h + q), QPoint(0, toCoordinate(m_b.intercept + float(h))), Qt::red);
    }
    if (knownA && knownB) {
        const float bottomA = float((double(h) - double(m_a.intercept)) / double(m_a.slope));
        const float bottomB = float((double(h) - double(m_b.intercept)) / double(m_b.slope));
        const float bottom = 0.5f * (bottomA + bottomB);
        const qint64 midX = (qint64(xA) + qint64(xB)) / 2;
        objects << lineObject(QPoint(int(midX), h + q), QPoint(toCoordinate(bottom), rows), Qt::green);
    }
    return objects;
}
