// Segment geometry of the plate character pipeline; any thread.
#include "segment.h"

#include <cmath>

Segment::Segment(int ax1, int ay1, int ax2, int ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2)
{
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    slope = dx == 0 ? 1e-11f : float(dy) / float(dx);
    length = float(std::sqrt(double(float(dx * dx) + float(dy * dy))));
    angle = float(std::atan2(double(dy), double(dx)) * 57.29577951308232);
}

float Segment::yAt(float x) const
{
    return (x - float(x2)) * slope + float(y2);
}

cv::Point Segment::closestPointTo(const cv::Point& p) const
{
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const float l = length;
    const float l2 = l * l;
    const int num = (p.x - x1) * dx + (p.y - y1) * dy;
    const float u = float(num) / l2;
    return cv::Point(int(float(dx) * u + float(x1)), int(float(dy) * u + float(y1)));
}

Segment Segment::parallelAt(float d) const
{
    const float a = float(std::atan2(double(x2 - x1), double(y2 - y1)));
    const float ox = float(std::cos(double(a)) * double(d));
    const float oy = float(-std::sin(double(a)) * double(d));
    // Nearest integer, an exact half upwards.
    const int ix = int(std::floor(double(ox) + 0.5));
    const int iy = int(std::floor(double(oy) + 0.5));
    return Segment(x1 + ix, y1 + iy, x2 + ix, y2 + iy);
}

double pointDistance(const cv::Point& a, const cv::Point& b)
{
    const int dx = a.x - b.x;
    const int dy = a.y - b.y;
    return std::sqrt(double(float(dx * dx) + float(dy * dy)));
}
