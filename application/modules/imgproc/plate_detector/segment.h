#ifndef SEGMENT_H
#define SEGMENT_H

// A straight segment between two integer points with the small geometry
// the plate character pipeline needs (plate-image pixels, y downwards).
// Values are formed in the precisions the pipeline's thresholds were tuned
// with: integer squares, single-precision slope and length.

#include <opencv2/core.hpp>

class Segment
{
public:
    Segment() : Segment(0, 0, 0, 0) {}
    Segment(int x1, int y1, int x2, int y2);
    Segment(const cv::Point& p1, const cv::Point& p2) : Segment(p1.x, p1.y, p2.x, p2.y) {}

    // The y of the segment's straight line at x, measured from the second end.
    float yAt(float x) const;
    // The projection of p onto the straight line (not clamped to the ends).
    cv::Point closestPointTo(const cv::Point& p) const;
    // The segment moved sideways by d pixels; for a left-to-right segment a
    // negative d moves it down the image, a positive one up.
    Segment parallelAt(float d) const;

    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float slope = 1e-11f; // 1e-11 for a vertical segment
    float length = 0.0f;
    float angle = 0.0f; // degrees, -180 .. 180, 0 pointing right
};

// Distance of two points: integer squares, summed in single precision,
// square root in double precision.
double pointDistance(const cv::Point& a, const cv::Point& b);

#endif // SEGMENT_H
