// Number-plate character pipeline, single-threaded OpenCV
// (cv::setNumThreads(1)), against the bare library steps of the same work.
//
// BM_CharacterAnalysis: a drawn 184 x 46 plate of 7 characters through the
// whole character analysis (candidates_per_s); the floor is OpenCV's
// adaptiveThreshold (mean, 19 x 19) and findContours (tree) three times each
// on that image (floor_candidates_per_s, ratio_to_floor).
// BM_PlateDetector: a drawn 1280 x 720 BGR scene with two plates through
// the detector's processVideoFrame on the shipped cascade
// (cascade/plate-eu.xml of the plug-in's sources); frames_per_s. The floor
// is the bare steps: grey, equalise, detectMultiScale with the detector's
// arguments (floor_frames_per_s); pct_of_floor: the first as a percentage
// of the second (ratio_to_floor: the same as a fraction).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "characteranalysis.h"
#include "kypipelinedata.h"
#include "kyplatedetector.h"
#include "kyvideoframedata.h"

#include <QtCore/QElapsedTimer>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <vector>

namespace {

// Seven bold condensed Hershey capitals, 22 rows high, dark on light.
cv::Mat drawnPlate()
{
    cv::Mat p(46, 184, CV_8UC1, cv::Scalar(210));
    const char* letters = "HKEXNZT";
    for (int i = 0; i < 7; ++i) {
        cv::Mat probe = cv::Mat::zeros(140, 140, CV_8UC1);
        cv::putText(probe, std::string(1, letters[i]), cv::Point(20, 110), cv::FONT_HERSHEY_SIMPLEX, 3.0,
                    cv::Scalar(255), 15, cv::LINE_8);
        cv::Mat glyph;
        cv::resize(probe(cv::boundingRect(probe)), glyph, cv::Size(12, 22), 0, 0, cv::INTER_AREA);
        p(cv::Rect(15 + 22 * i, 12, 12, 22)).setTo(cv::Scalar(30), glyph > 127);
    }
    return p;
}

int analyse(const cv::Mat& frame, const cv::Mat& plate)
{
    KyPipelineData candidate(frame, cv::Rect(0, 0, 184, 46));
    candidate.plateImage = plate;
    return CharacterAnalysis(candidate).confidence;
}

void BM_CharacterAnalysis(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat plate = drawnPlate();
    const cv::Mat frame = plate.clone();
    if (analyse(frame, plate) != 100) {
        state.SkipWithError("the drawn plate does not give confidence 100");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(analyse(frame, plate));
    const double ours = benchSecondsPerCall([&] { benchmark::DoNotOptimize(analyse(frame, plate)); });
    const double floor = benchSecondsPerCall([&] {
        for (int i = 0; i < 3; ++i) {
            cv::Mat bw;
            cv::adaptiveThreshold(plate, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 19, 0);
            std::vector<std::vector<cv::Point>> contours;
            std::vector<cv::Vec4i> hierarchy;
            cv::findContours(bw, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
            benchmark::DoNotOptimize(contours.data());
        }
    });
    state.counters["candidates_per_s"] = 1.0 / ours;
    benchReportFloor(state, "candidates_per_s", 1.0 / ours, 1.0 / floor);
}

class MatFrame : public KyVideoFrameData
{
public:
    explicit MatFrame(const cv::Mat& image) : KyVideoFrameData(1, 0, -1, 0, 0, 0, 0, QString()), m_image(image) {}
    QByteArray toByteArray() override { return QByteArray(); }
    const cv::Mat& getMatImage() override { return m_image; }
    void setMatImage(const cv::Mat& image) override { m_image = image; }

private:
    cv::Mat m_image;
};

// Two drawn plates (116 x 29 and 174 x 44) on a road under a lighter sky.
cv::Mat drawnScene()
{
    cv::Mat grey(720, 1280, CV_8UC1, cv::Scalar(90));
    grey(cv::Rect(0, 0, 1280, 300)).setTo(150);
    const cv::Mat plate = drawnPlate();
    for (const cv::Rect& r : {cv::Rect(300, 450, 116, 29), cv::Rect(800, 500, 174, 44)}) {
        cv::Mat scaled;
        cv::resize(plate, scaled, r.size(), 0, 0, cv::INTER_AREA);
        scaled.copyTo(grey(r));
    }
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

void BM_PlateDetector(benchmark::State& state)
{
    cv::setNumThreads(1);
    const QString cascade = QStringLiteral(KY_PLATE_CASCADE);
    KyReference<KyPlateDetector> detector(
        new KyPlateDetector(std::unique_ptr<PlateRegionDetector>(new PlateRegionDetector(cascade))));
    cv::CascadeClassifier bare(cascade.toStdString());
    if (bare.empty() || !detector->regionDetector().cascadeLoaded) {
        state.SkipWithError("the plate cascade does not load");
        return;
    }
    KyReference<KyVideoFrameData> frame(new MatFrame(drawnScene()));
    int outlined = -1;
    const QMetaObject::Connection c = QObject::connect(
        detector.data(), &KyImageProcessor::updateObjectList,
        [&outlined](const QString&, const QList<KyImageProcessor::Object>& objects) { outlined = objects.size(); });
    detector->processVideoFrame(frame);
    QObject::disconnect(c);
    if (outlined != 2) {
        state.SkipWithError("the detector does not outline the two drawn plates");
        return;
    }
    for (auto _ : state)
        detector->processVideoFrame(frame);
    const double ours = benchSecondsPerCall([&] { detector->processVideoFrame(frame); });
    const double floor = benchSecondsPerCall([&] {
        cv::Mat grey;
        cv::cvtColor(frame->getMatImage(), grey, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(grey, grey);
        std::vector<cv::Rect> found;
        bare.detectMultiScale(grey, found, double(1.05f), 3, 0, cv::Size(35, 17), grey.size());
        benchmark::DoNotOptimize(found.data());
    });
    state.counters["frames_per_s"] = 1.0 / ours;
    benchReportFloor(state, "frames_per_s", 1.0 / ours, 1.0 / floor);
    state.counters["pct_of_floor"] = 100.0 * floor / ours;
}

} // namespace

BENCHMARK(BM_CharacterAnalysis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlateDetector)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
