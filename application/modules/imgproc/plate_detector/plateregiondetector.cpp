// Cascade candidates of the number-plate detector; its analyser thread.
#include "plateregiondetector.h"

#include "kyvideo_global.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

PlateRegionDetector::PlateRegionDetector(const QString& cascadePath)
{
    const QByteArray path = cascadePath.toUtf8();
    bool ok = false;
    try {
        ok = !path.isEmpty() && classifier.load(path.toStdString());
    } catch (const cv::Exception&) {
        ok = false;
    }
    cascadeLoaded = ok;
    if (!ok)
        qWarning().noquote() << QStringLiteral("ERROR: failed to load haar cascade file: ") + cascadePath;
}

std::vector<cv::Rect> PlateRegionDetector::detect(cv::Mat& gray)
{
    cv::equalizeHist(gray, gray);
    if (!cascadeLoaded)
        return {};
    const cv::Size minSize{int(minWidth), int(minHeight)};
    const cv::Size maxSize(int(maxWidthPercent / 100.0f * float(gray.cols)),
                           int(maxHeightPercent / 100.0f * float(gray.rows)));
    return runCascade(gray, minSize, maxSize);
}

std::vector<cv::Rect> PlateRegionDetector::runCascade(const cv::Mat& equalised, const cv::Size& minSize,
                                                      const cv::Size& maxSize)
{
    std::vector<cv::Rect> found;
    classifier.detectMultiScale(equalised, found, double(scaleStep), int(minNeighbours), 0, minSize, maxSize);
    return found;
}

void PlateRegionDetector::groupRegions(std::vector<cv::Rect> rects)
{
    std::sort(rects.begin(), rects.end(),
              [](const cv::Rect& a, const cv::Rect& b) { return a.width * a.height < b.width * b.height; });
    std::vector<PlateRegion> work;
    work.reserve(rects.size());
    for (const cv::Rect& r : rects)
        work.push_back(PlateRegion{r, {}});
    std::vector<PlateRegion> top;
    for (size_t i = 0; i < work.size(); ++i) {
        const cv::Rect& r = work[i].rect;
        const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        bool nested = false;
        for (size_t j = i + 1; j < work.size(); ++j) {
            const cv::Rect& o = work[j].rect;
            if (o.x <= cx && cx < o.x + o.width && o.y <= cy && cy < o.y + o.height) {
                work[j].children.push_back(work[i]);
                nested = true;
                break;
            }
        }
        if (!nested)
            top.push_back(work[i]);
    }
    regions = std::move(top);
}
