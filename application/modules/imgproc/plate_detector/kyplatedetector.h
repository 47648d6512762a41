#ifndef KYPLATEDETECTOR_H
#define KYPLATEDETECTOR_H

// The "number-plate-detector" image processor: cascade candidates on the
// equalised grey frame, each top-level one checked by the character
// analysis on a 184 x 46 cut; those with a confidence of at least 10 are
// reported as red outlines with the distance 1740 / width ("15.00 m").
//
// 16-bit frames are scaled by 1/256 first; frames of other depths and
// two-channel frames give an empty list (one warning per processor). The
// frame's own image is never written. Analyser thread only; no exception
// leaves processVideoFrame.

#include "kyimageprocessor.h"
#include "kypipelinedata.h"
#include "plateregiondetector.h"

#include <memory>

// Path of the temporary cascade file the descriptor writes; empty until then.
QString& plateCascadeFilePath();

class KyPlateDetector : public KyImageProcessor
{
    Q_OBJECT
public:
    KyPlateDetector(); // on plateCascadeFilePath()
    explicit KyPlateDetector(std::unique_ptr<PlateRegionDetector> regions);

    const QString getObjectText() override { return QStringLiteral("number-plate-detector"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override;

    PlateRegionDetector& regionDetector() { return *m_regions; }

protected:
    ~KyPlateDetector() override;
    // The character confidence of one candidate (the seam the tests script).
    virtual int characterConfidence(KyPipelineData& candidate);

private:
    QList<Object> analyse(const cv::Mat& image);

    std::unique_ptr<PlateRegionDetector> m_regions;
    bool m_warnedFormat = false;
};

#endif // KYPLATEDETECTOR_H
