// Number-plate character pipeline, single-threaded OpenCV
// (cv::setNumThreads(1)), against the bare library steps of the same work.
//
// BM_CharacterAnalysis: a drawn 184 x 46 plate of 7 characters through the
// whole character analysis (candidates_per_s); the floor is OpenCV's
// adaptiveThreshold (mean, 19 x 19) and findContours (tree) three times each
// on that image (floor_candidates_per_s).
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "characteranalysis.h"
#include "kypipelinedata.h"

#include <QtCore/QElapsedTimer>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

template <class F>
double secondsPerRun(F fn)
{
    QElapsedTimer t;
    t.start();
    int n = 0;
    do {
        fn();
        ++n;
    } while (t.nsecsElapsed() < 300000000LL);
    return double(t.nsecsElapsed()) / 1e9 / n;
}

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
    const double ours = secondsPerRun([&] { benchmark::DoNotOptimize(analyse(frame, plate)); });
    const double floor = secondsPerRun([&] {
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
    state.counters["floor_candidates_per_s"] = 1.0 / floor;
}

} // namespace

BENCHMARK(BM_CharacterAnalysis)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
