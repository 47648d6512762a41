#ifndef KYLANEDETECTOR_H
#define KYLANEDETECTOR_H

// Finds bright lane markings in the lower half of each frame (grey,
// equalised, threshold 247, probabilistic Hough) and reports its lane model:
// line A (towards the right edge) and line B (towards the left edge) in red,
// and their centre in green when both are known. Lines are y = m x + b in
// lower-half coordinates; m or b exactly 0 means unknown.
//
// Model update from the segments of one frame: segments at most 20 degrees
// steep are dropped; the others are grouped by the x of their midpoint
// (nearest 5W/16: the centre group; else nearer W/4: left; else nearer 3W/4:
// right; exactly between W/4 and 3W/4: none). Left-group segments with a
// negative slope and centre-group segments with a negative slope measure
// line B; right-group and centre-group segments with a positive slope
// measure line A. A line's measurement is the mean slope and mean intercept
// of its segments weighted by their lengths, summed in segment order. A line with a measurement moves towards
// it by its weight: 1 (replace) while its restart flag is set, which it then
// clears, else 0.2 for the slope and the intercept; its update count goes up
// by one. A line without measurement keeps its values. A frame without any
// segment sets both restart flags.
//
// Analyser thread only (state without locks); no exception leaves
// processVideoFrame.

#include "kyimageprocessor.h"

#include <opencv2/core.hpp>

#include <vector>

class KyLaneDetector : public KyImageProcessor
{
    Q_OBJECT
public:
    struct Line
    {
        float slope = 0.0f;
        float intercept = 0.0f;
        bool restart = true;
        int updates = 0;
        bool isKnown() const { return slope != 0.0f && intercept != 0.0f; }
    };

    KyLaneDetector();

    const QString getObjectText() override { return QStringLiteral("lane-detector"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override;

    // The lane model (tests and the seam that sets it).
    Line lineA() const { return m_a; }
    Line lineB() const { return m_b; }
    void setLaneModel(const Line& a, const Line& b);

    // The objects of the current model for a frame of rows x cols.
    QList<Object> modelObjects(int rows, int cols) const;

private:
    void updateModel(const std::vector<cv::Vec4i>& segments, int width);

    Line m_a;
    Line m_b;
};

#endif // KYLANEDETECTOR_H
