#ifndef KYTESTREDBOXPROCESSOR_H
#define KYTESTREDBOXPROCESSOR_H

// An image processor for the video presenter's tests: outlines, in green,
// every red blob (OpenCV threshold and contours) that does not touch the
// frame's border, i.e. the drawbox of the FFmpeg test frames and not
// testsrc2's red bar. Its descriptor "red-box-finder" is handed to the
// image-processor factory as a plug-in instance.

#include "kyimageprocessor.h"
#include "kyimageprocessordescriptor.h"
#include "kyvideoframedata.h"

#include <opencv2/imgproc.hpp>

#include <vector>

class KyTestRedBoxProcessor : public KyImageProcessor
{
public:
    static QColor penColor() { return QColor(0, 255, 0); }

    const QString getObjectText() override { return QStringLiteral("red-box-finder"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override
    {
        QList<KyImageProcessor::Object> found;
        const cv::Mat& image = frame->getMatImage();
        if (image.type() == CV_8UC3) {
            cv::Mat mask;
            cv::inRange(image, cv::Scalar(0, 0, 200), cv::Scalar(80, 80, 255), mask);
            std::vector<std::vector<cv::Point>> contours;
            cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
            for (const std::vector<cv::Point>& contour : contours) {
                const cv::Rect r = cv::boundingRect(contour);
                if (r.area() < 50 || r.x == 0 || r.y == 0 || r.br().x >= image.cols || r.br().y >= image.rows)
                    continue;
                KyImageProcessor::Object object;
                object.pen = QPen(penColor(), 2);
                object.polygon << QPoint(r.x, r.y) << QPoint(r.x + r.width - 1, r.y)
                               << QPoint(r.x + r.width - 1, r.y + r.height - 1) << QPoint(r.x, r.y + r.height - 1);
                object.infoText = QStringLiteral("red box");
                object.infoPos = QPoint(r.x, r.y + r.height);
                found << object;
            }
        }
        ++processed;
        emit updateObjectList(getObjectText(), found);
    }

    std::atomic<int> processed{0};
};

class KyTestRedBoxDescriptor : public KyImageProcessorDescriptor
{
public:
    KyTestRedBoxDescriptor() : KyImageProcessorDescriptor(QStringLiteral("red-box-finder"), QStringLiteral("Red box finder")) {}
    KyImageProcessor* createImageProcessor(KyProject*) override { return new KyTestRedBoxProcessor; }
    KyImageProcessor* createImageProcessor() override { return new KyTestRedBoxProcessor; }
};

#endif // KYTESTREDBOXPROCESSOR_H
