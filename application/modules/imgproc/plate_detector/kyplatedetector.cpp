// The number-plate image processor; its presenter's analyser thread.
#include "kyplatedetector.h"

#include "characteranalysis.h"
#include "kyvideo_global.h"
#include "kyvideoframedata.h"

#include <QtCore/QElapsedTimer>

#include <opencv2/imgproc.hpp>

QString& plateCascadeFilePath()
{
    static QString path;
    return path;
}

KyPlateDetector::KyPlateDetector() : m_regions(new PlateRegionDetector(plateCascadeFilePath()))
{
}

KyPlateDetector::KyPlateDetector(std::unique_ptr<PlateRegionDetector> regions) : m_regions(std::move(regions))
{
}

KyPlateDetector::~KyPlateDetector() = default;

int KyPlateDetector::characterConfidence(KyPipelineData& candidate)
{
    return CharacterAnalysis(candidate).confidence;
}

void KyPlateDetector::processVideoFrame(KyReference<KyVideoFrameData> frame)
{
    QElapsedTimer timer;
    timer.start();
    if (!frame)
        return;
    const cv::Mat& image = frame->getMatImage();
    if (!image.data || image.total() == 0 || image.dims == 0)
        return;
    QList<Object> objects;
    try {
        objects = analyse(image);
    } catch (const std::exception& e) {
        qCWarning(kyVideo) << "number-plate detector:" << e.what();
        objects.clear();
    }
    emit updateObjectList(getObjectText(), objects);
    qCDebug(kyVideo).noquote() << " -- elapsed " << timer.nsecsElapsed() / 1000;
}

QList<KyImageProcessor::Object> KyPlateDetector::analyse(const cv::Mat& image)
{
    QList<Object> objects;
    cv::Mat eight = image;
    if (image.depth() == CV_16U) {
        image.convertTo(eight, CV_MAKETYPE(CV_8U, image.channels()), 1.0 / 256.0);
    } else if (image.depth() != CV_8U || image.channels() == 2 || image.channels() > 4) {
        if (!m_warnedFormat)
            qCWarning(kyVideo) << "number-plate detector: frames of type" << image.type()
                               << "are not analysed (8 or 16 bit, 1, 3 or 4 channels)";
        m_warnedFormat = true;
        return objects;
    }
    cv::Mat gray;
    if (eight.channels() == 3)
        cv::cvtColor(eight, gray, cv::COLOR_BGR2GRAY);
    else if (eight.channels() == 4)
        cv::cvtColor(eight, gray, cv::COLOR_BGRA2GRAY);
    else
        gray = eight.clone(); // the detector equalises its own copy

    m_regions->groupRegions(m_regions->detect(gray));
    qCDebug(kyVideo).noquote() << "frame.size() " << gray.cols << gray.rows;

    const cv::Rect whole(0, 0, gray.cols, gray.rows);
    for (const PlateRegion& region : m_regions->regions) {
        const cv::Rect r = region.rect;
        const cv::Rect cut = r & whole; // scripted or rounded rectangles may leave the frame
        if (cut.width <= 0 || cut.height <= 0)
            continue;
        KyPipelineData candidate(gray, r);
        cv::resize(gray(cut), candidate.plateImage, cv::Size(184, 46), 0, 0, cv::INTER_LINEAR);
        if (characterConfidence(candidate) < 10)
            continue;
        Object o;
        o.pen = QPen(Qt::red, 2);
        o.polygon << QPoint(r.x, r.y) << QPoint(r.x + r.width, r.y) << QPoint(r.x + r.width, r.y + r.height)
                  << QPoint(r.x, r.y + r.height) << QPoint(r.x, r.y);
        if (r.width > 0) {
            o.infoText = QString::asprintf("%1.2f m", double(m_regions->distanceFactor / float(r.width)));
            o.infoPos = QPoint(r.x + 10, r.y + r.height + 2);
        }
        objects.append(o);
    }
    return objects;
}
