// The vehicle detector's per-frame analysis and tracking. Analyser thread.
#include "kyvehicledetector.h"

#include "kyvideo_global.h"
#include "kyvideoframedata.h"

#include <QtCore/QDebug>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int EdgeThreshold = 130;
constexpr int MinimumEdgeRows = 3;
constexpr int EdgePixelsPerRow = 4;
constexpr int HistoryLife = 20;
constexpr int MinimumHistorySupport = 15;
constexpr int TrackTimeout = 15;
constexpr double MaximumDistance = 1.1;

} // namespace

KyVehicleDetector::KyVehicleDetector(const QString& cascadePath)
{
    bool loaded = false;
    try {
        loaded = m_classifier.load(cascadePath.toStdString());
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded)
        qWarning().noquote() << QStringLiteral("ERROR: failed to load Haar cascade ") + cascadePath;
}

KyVehicleDetector::~KyVehicleDetector() = default;

std::vector<cv::Rect> KyVehicleDetector::findHits(const cv::Mat& area, const cv::Size& minSize, const cv::Size& maxSize)
{
    std::vector<cv::Rect> hits;
    if (m_classifier.empty())
        return hits;
    m_classifier.detectMultiScale(area, hits, 1.25, 2, cv::CASCADE_DO_CANNY_PRUNING, minSize, maxSize);
    return hits;
}

void KyVehicleDetector::processVideoFrame(KyReference<KyVideoFrameData> frame)
{
    if (!frame)
        return;
    const cv::Mat& image = frame->getMatImage();
    if (!image.data || image.total() == 0)
        return;
    QList<Object> objects;
    try {
        const int rows = image.rows, cols = image.cols;
        if (cols >= 202 && rows >= 4 && image.type() == CV_8UC3) {
            if (image.size() != m_frameSize) {
                m_tracks.clear();
                m_history.clear();
                m_frameSize = image.size();
            }
            // One half image per frame, for the search area and for the tracks' looks.
            cv::Mat half;
            cv::pyrDown(image, half, cv::Size(cols / 2, rows / 2));
            const cv::Rect areaRect(0, (rows / 2) / 2, cols / 2 - 100, (rows / 2) / 2);
            const cv::Mat area = half(areaRect).clone();
            detect(area);
            objects = collect(half, rows);
        }
    } catch (const std::exception& e) {
        qCWarning(kyVideo) << "vehicle detector:" << e.what();
        objects.clear();
    }
    emit updateObjectList(getObjectText(), objects);
}

void KyVehicleDetector::detect(const cv::Mat& area)
{
    const qint64 n = ++m_frameCounter;
    for (auto it = m_history.begin(); it != m_history.end();) {
        if (n - it->frame >= HistoryLife)
            it = m_history.erase(it);
        else
            ++it;
    }
    const int w = area.cols, h = area.rows;
    const std::vector<cv::Rect> hits = findHits(area, cv::Size(w / 10, h / 10), cv::Size(w / 2, h / 2));
    if (!hits.empty()) {
        cv::Mat edges;
        cv::Canny(area, edges, 8, 1, 3, true);
        for (const cv::Rect& hit : hits) {
            const cv::Rect r = hit & cv::Rect(0, 0, w, h);
            if (r.width <= 0 || r.height <= 0)
                continue;
            const TestResult test = testCandidate(area, edges, r);
            if (!test.passed)
                continue;
            Track candidate;
            candidate.left = r.x;
            candidate.top = r.y;
            candidate.right = r.x + r.width;
            candidate.bottom = r.y + r.height;
            candidate.active = true;
            candidate.lastSeen = n;
            candidate.templ = area(r).clone();
            int index;
            if (test.nearestTrack < 0) {
                index = -1;
                for (size_t i = 0; i < m_tracks.size(); ++i) {
                    if (!m_tracks[i].active) {
                        index = int(i);
                        break;
                    }
                }
                if (index < 0) {
                    index = int(m_tracks.size());
                    m_tracks.push_back(candidate);
                }
            } else {
                index = test.nearestTrack;
                if (index < int(m_tracks.size()))
                    m_tracks[size_t(index)] = candidate;
            }
            HistoryEntry entry;
            entry.centreX = (candidate.left + candidate.right) / 2;
            entry.centreY = (candidate.top + candidate.bottom) / 2;
            entry.radius = float(std::max(r.width, r.height) / 4);
            entry.frame = n;
            entry.track = index;
            m_history.push_back(entry);
        }
    }
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        Track& track = m_tracks[i];
        if (!track.active || n - track.lastSeen < TrackTimeout)
            continue;
        for (auto it = m_history.begin(); it != m_history.end();) {
            if (it->track == int(i))
                it = m_history.erase(it);
            else
                ++it;
        }
        track.active = false;
    }
}

KyVehicleDetector::TestResult KyVehicleDetector::testCandidate(const cv::Mat& area, const cv::Mat& edges,
                                                               const cv::Rect& r) const
{
    const int x = r.x, y = r.y, x2 = r.x + r.width, y2 = r.y + r.height;
    const int halfWidth = area.cols / 2;
    const int channels = area.channels();
    // Symmetry column: a pixel outside [x, x2) counts as 0, so a k with both
    // sides outside adds nothing and is skipped.
    int column = x;
    float best = 0.0f;
    for (int c = x; c < x2; ++c) {
        const int kMax = std::min(halfWidth - 1, std::max(c - x, x2 - 1 - c));
        // Up to kBoth both sides lie inside; beyond it only the longer side.
        const int kBoth = std::min(kMax, std::min(c - x, x2 - 1 - c));
        const bool rightLonger = x2 - 1 - c > c - x;
        float sum = 0.0f;
        for (int row = y; row < y2; ++row) {
            const uchar* p = area.ptr<uchar>(row);
            int rowSum = 0;
            for (int k = 1; k <= kBoth; ++k)
                rowSum += std::abs(int(p[(c - k) * channels]) - int(p[(c + k) * channels]));
            for (int k = kBoth + 1; k <= kMax; ++k)
                rowSum += p[(rightLonger ? c + k : c - k) * channels];
            sum += float(rowSum);
        }
        if (c == x || sum < best) {
            best = sum;
            column = c;
        }
    }
    int edgeRows = 0;
    for (int row = y; row < y2; ++row) {
        if (edgeRun(edges, r, row, column) > EdgePixelsPerRow)
            ++edgeRows;
    }
    TestResult result;
    int support = 0;
    qint64 nearest = -1;
    const int cy = (y + y2) / 2;
    for (const HistoryEntry& e : m_history) {
        const qint64 dx = e.centreX - column, dy = e.centreY - cy;
        const qint64 d2 = dx * dx + dy * dy;
        if (double(d2) <= double(e.radius) * double(e.radius)) {
            ++support;
            if (nearest < 0 || d2 < nearest) {
                nearest = d2;
                result.nearestTrack = e.track;
            }
        }
    }
    result.passed = edgeRows >= MinimumEdgeRows || support >= MinimumHistorySupport;
    return result;
}

int KyVehicleDetector::edgeRun(const cv::Mat& edges, const cv::Rect& r, int row, int start) const
{
    const int y = r.y, y2 = r.y + r.height, x = r.x, x2 = r.x + r.width;
    auto hit = [&](int col) {
        if (edges.at<uchar>(row, col) <= EdgeThreshold)
            return false;
        if (row > y && !(edges.at<uchar>(row - 1, col) < EdgeThreshold))
            return false;
        if (row + 1 < y2 && !(edges.at<uchar>(row + 1, col) < EdgeThreshold))
            return false;
        return true;
    };
    int run = 0;
    int budget = 2;
    for (int col = start; col < x2; ++col) {
        if (hit(col)) {
            ++run;
            budget = 2;
        } else if (--budget == 0) {
            break;
        }
    }
    budget = 2;
    for (int col = start - 1; col >= x; --col) {
        if (hit(col)) {
            ++run;
            budget = 2;
        } else if (--budget == 0) {
            break;
        }
    }
    return run;
}

QList<KyImageProcessor::Object> KyVehicleDetector::collect(const cv::Mat& half, int rows) const
{
    QList<Object> objects;
    const int offsetY = rows / 2;
    const cv::Rect inside(0, 0, half.cols, half.rows);
    for (const Track& track : m_tracks) {
        if (!track.active || track.templ.empty())
            continue;
        const int cw = std::min(track.right - track.left, track.templ.cols);
        const int ch = std::min(track.bottom - track.top, track.templ.rows);
        if (cw <= 0 || ch <= 0)
            continue;
        const int cx = (track.left + track.right) / 2, cy = (track.top + track.bottom) / 2;
        const cv::Rect frameCrop(cx - cw / 2, (rows / 2) / 2 + cy - ch / 2, cw, ch);
        const cv::Rect templCrop(track.templ.cols / 2 - cw / 2, track.templ.rows / 2 - ch / 2, cw, ch);
        if ((frameCrop & inside) != frameCrop)
            continue;
        const double distance =
            cv::norm(track.templ(templCrop), half(frameCrop), cv::NORM_L2) / double(ch * cw);
        if (distance >= MaximumDistance)
            continue;
        const int x1 = 2 * track.left, x2 = 2 * track.right;
        const int y1 = 2 * track.top + offsetY, y2 = 2 * track.bottom + offsetY;
        Object o;
        o.pen = QPen(QColor(Qt::green), 4);
        o.polygon << QPoint(x1, y1) << QPoint(x1, y2) << QPoint(x2, y2) << QPoint(x2, y1) << QPoint(x1, y1);
        objects << o;
    }
    return objects;
}
