#ifndef KYFRAMESCALER_H
#define KYFRAMESCALER_H

// A BGR frame (8 bits, three channels) to an RGB32 picture at a display size
// in one pass: the pixels are those QImage::scaled with Qt::FastTransformation
// picks from the frame as an RGB888 picture, so the result equals
// converting the frame to RGB888, scaling it fast and converting that to
// RGB32, without the full-size conversion and Qt's slow 24-bit scaling.
// Which source column and row each target pixel comes from is learnt from
// Qt once per pair of sizes and kept. One thread at a time.

#include "kyvidcapture_global.h"

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <opencv2/core/mat.hpp>

#include <vector>

class KYVIDCAPTURE_EXPORT KyFrameScaler
{
public:
    // The picture of `bgr` (CV_8UC3) scaled to `size` as QImage::scaled(size,
    // mode, Qt::FastTransformation) scales it, in Format_RGB32; at the
    // frame's own size when `size` equals it. `reuse` is written in place
    // when it has the result's size and format and shares its pixels with
    // nobody. A null image for an empty frame, another type or an empty size.
    QImage toRgb32(const cv::Mat& bgr, const QSize& size, Qt::AspectRatioMode mode, QImage reuse = QImage());

private:
    // Maps for m_from -> (m_requested, m_mode): the source column of each
    // target column (m_columns) and the source row of each target row
    // (m_rows); their sizes give the picture's size.
    void learn(const QSize& from, const QSize& requested, Qt::AspectRatioMode mode);

    QSize m_from;
    QSize m_requested;
    Qt::AspectRatioMode m_mode = Qt::IgnoreAspectRatio;
    std::vector<int> m_columns;
    std::vector<int> m_rows;
};

#endif // KYFRAMESCALER_H
