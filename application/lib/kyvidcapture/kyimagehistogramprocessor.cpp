#include "kyimagehistogramprocessor.h"

#include "kyvideoframedata.h"

#include <opencv2/imgproc.hpp>

void KyImageHistogramProcessor::process(KyReference<KyVideoFrameData> frame)
{
    if (!frame)
        return;
    const cv::Mat& image = frame->getMatImage();
    if (image.empty() || image.depth() != CV_8U)
        return;
    cv::Mat grey;
    if (image.channels() == 1) {
        // NV12 without conversion: the luma rows come first, the chroma
        // rows (half as many) after them.
        const bool nv12 = frame->getFourcc() == KyVideoFrameData::FourccNV12 && image.rows % 3 == 0;
        grey = nv12 ? image.rowRange(0, image.rows * 2 / 3) : image;
    } else if (image.channels() >= 3) {
        cv::Mat weights = (cv::Mat_<float>(1, 3) << 0.299f, 0.587f, 0.114f);
        cv::Mat three = image;
        if (image.channels() == 4)
            cv::cvtColor(image, three, cv::COLOR_BGRA2BGR);
        cv::transform(three, m_grey, weights);
        grey = m_grey;
    } else {
        return;
    }
    int bins[256] = {0};
    for (int r = 0; r < grey.rows; ++r) {
        const uchar* row = grey.ptr<uchar>(r);
        for (int c = 0; c < grey.cols; ++c)
            ++bins[row[c]];
    }
    qint64 shadows = 0, middle = 0, highlights = 0;
    for (int i = 0; i < 256; ++i) {
        if (i <= 84)
            shadows += bins[i];
        else if (i <= 169)
            middle += bins[i];
        else
            highlights += bins[i];
    }
    const double pixels = double(grey.rows) * grey.cols;
    emit highLowlightsInfo(highlights * 100.0 / pixels, middle * 100.0 / pixels, shadows * 100.0 / pixels);
}
