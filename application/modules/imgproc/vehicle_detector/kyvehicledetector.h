#ifndef KYVEHICLEDETECTOR_H
#define KYVEHICLEDETECTOR_H

// Finds vehicles in the road area of each frame and reports a green
// rectangle around each vehicle it follows. The search area is the lower
// half of the half-size frame without its rightmost 100 columns; each
// cascade hit there must pass a plausibility test (horizontal edges below
// and above its symmetry column, or repeated hits at that place in the
// recent history) and then updates a track, which is drawn while it is
// active and still looks like the template taken when it was confirmed.
//
// Frames narrower than 202 or lower than 4 pixels, frames that are not
// 8-bit BGR, and a cascade that did not load give an empty list. A new frame
// size clears tracks and history (their rectangles belong to the old size).
// Analyser thread only (state without locks); no exception leaves
// processVideoFrame.

#include "kyimageprocessor.h"

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <vector>

class KyVehicleDetector : public KyImageProcessor
{
    Q_OBJECT
public:
    struct Track
    {
        int left = 0, top = 0, right = 0, bottom = 0; // search-area pixels
        bool active = true;
        qint64 lastSeen = 0;
        cv::Mat templ; // search-area pixels inside the rectangle when last confirmed
    };
    struct HistoryEntry
    {
        int centreX = 0, centreY = 0;
        float radius = 0.0f;
        qint64 frame = 0;
        int track = 0;
    };

    // Loads the cascade from cascadePath (a warning when it does not load).
    explicit KyVehicleDetector(const QString& cascadePath);

    const QString getObjectText() override { return QStringLiteral("vehicle-detector"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override;

    const std::vector<Track>& tracks() const { return m_tracks; }
    const std::vector<HistoryEntry>& history() const { return m_history; }
    qint64 frameCounter() const { return m_frameCounter; }

protected:
    ~KyVehicleDetector() override;
    // The cascade's hits on the search area (the seam the tests script):
    // detectMultiScale with scale 1.25, 2 neighbours, Canny pruning (which
    // OpenCV 4 no longer applies) and the given sizes. Empty when the cascade
    // did not load.
    virtual std::vector<cv::Rect> findHits(const cv::Mat& area, const cv::Size& minSize, const cv::Size& maxSize);

private:
    struct TestResult
    {
        bool passed = false;
        int nearestTrack = -1; // -1: no supporting history entry
    };
    void detect(const cv::Mat& area);
    TestResult testCandidate(const cv::Mat& area, const cv::Mat& edges, const cv::Rect& r) const;
    int edgeRun(const cv::Mat& edges, const cv::Rect& r, int row, int start) const;
    QList<Object> collect(const cv::Mat& half, int rows) const;

    cv::CascadeClassifier m_classifier;
    std::vector<Track> m_tracks;
    std::vector<HistoryEntry> m_history;
    qint64 m_frameCounter = 0;
    cv::Size m_frameSize;
};

#endif // KYVEHICLEDETECTOR_H
