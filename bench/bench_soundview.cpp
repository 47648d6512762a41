// Sound visualizer benchmarks.
//
// BM_SpectrumFrames: 8192-sample frames of a 44.1 kHz recording (a sox-made
// tone over noise) through the spectrum thread, each frame one block in its
// queue (window, FFT, amplitudes, the signal's copy). Each round queues the
// recording's frames and waits for their last spectrum. ffts_per_s: frames
// per second. In the same run Debian's python3 times numpy on the same frames
// (Hann window, rfft, 0.15 * log of the magnitudes, clamped): numpy_ffts_per_s;
// vs_numpy_pct = 100 * ffts_per_s / numpy_ffts_per_s (0 when python3 or
// numpy is missing). Floor after the loop: the same frames on this thread,
// each windowed (a Hann window made once) into a plain vector, through Eigen's FFT (half spectrum)
// and into clamped log magnitudes (floor_ffts_per_s, ratio_to_floor).
//
// BM_WaveformPaint: the waveform widget at 1280 x 400 with 4,095 samples of
// a 440 Hz tone in its ring and 20 bars of a spectrum, rendered into an image on the
// offscreen platform: us_per_paint. floor_us_per_paint: QPainter::drawPolyline
// of the same 4,096 points into the same image, the least a paint costs,
// timed after each paint (ratio_to_floor).
// Both grow with the trace's length in pixels: noise of full amplitude costs
// Qt's rasteriser about six times as much as the tone.
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kyqueue.h"
#include "kysounddata.h"
#include "kysoundsource.h"
#include "kyspectrumprocessor.h"
#include "kywaveformwidget.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSemaphore>

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <complex>
#include <vector>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <cstring>

namespace {

constexpr int FrameLength = 8192;

// Channel 0 of a 16-bit WAV of 44.1 kHz made by sox, as the sound source
// decodes it (v / 32767); empty when sox fails.
QVector<float> recording(const QString& dir)
{
    const QString wav = dir + QStringLiteral("/rec.wav");
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                      QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                      QStringLiteral("1"), wav, QStringLiteral("synth"), QStringLiteral("6"),
                                      QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("whitenoise"),
                                      QStringLiteral("mix"), QStringLiteral("vol"), QStringLiteral("0.4")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return {};
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll().mid(44);
    QVector<float> out(bytes.size() / 2);
    for (int i = 0; i < out.size(); ++i) {
        qint16 v;
        memcpy(&v, bytes.constData() + 2 * i, 2);
        out[i] = float(v / 32767.0);
    }
    return out;
}

// numpy's frames per second on the same frames (raw float32 file).
double numpyFramesPerSecond(const QString& dir, const QVector<float>& samples)
{
    const QString raw = dir + QStringLiteral("/frames.f32");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char*>(samples.constData()), qint64(samples.size()) * 4);
    file.close();
    const QString script = QStringLiteral(
        "import sys, time, numpy as np\n"
        "x = np.fromfile(sys.argv[1], dtype='<f4'); n = 8192\n"
        "frames = [x[k * n:(k + 1) * n] for k in range(len(x) // n)]\n"
        "win = (0.5 * (1 - np.cos(2 * np.pi * np.arange(n) / (n - 1)))).astype(np.float32)\n"
        "count = 0; t0 = time.perf_counter()\n"
        "with np.errstate(divide='ignore'):\n"
        "    while time.perf_counter() - t0 < 1.0:\n"
        "        for f in frames:\n"
        "            a = np.clip(0.15 * np.log(np.abs(np.fft.rfft(f * win))), 0.0, 1.0)\n"
        "            count += 1\n"
        "print(count / (time.perf_counter() - t0))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, raw});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return 0;
    return python.readAllStandardOutput().trimmed().toDouble();
}

void BM_SpectrumFrames(benchmark::State& state)
{
    QTemporaryDir dir;
    const QVector<float> samples = recording(dir.path());
    const int frames = samples.size() / FrameLength;
    if (frames == 0) {
        state.SkipWithError("sox made no recording");
        return;
    }
    QVector<KyReference<KySoundData>> blocks;
    for (int k = 0; k < frames; ++k) {
        KyReference<KySoundData> block(new KySoundData(0, 1));
        block->addSamples(samples.mid(k * FrameLength, FrameLength));
        blocks << block;
    }
    KyReference<KySoundSource> source(new KySoundSource(nullptr));
    auto* processor = new KySpectrumProcessor(source.data());
    processor->setFrequency(44100);
    QSemaphore done;
    QObject::connect(processor, &KySpectrumProcessor::spectrumDataCalculated, processor,
                     [&done](const KyFrequencySpectrum&) { done.release(); }, Qt::DirectConnection);
    processor->start();

    // One recording's frames per round, as the source queues them while it
    // plays; the round ends with the last spectrum.
    qint64 count = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (int k = 0; k < frames; ++k)
            processor->getQueue()->put(blocks[k].data(), -1);
        done.acquire(frames);
        count += frames;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    processor->stop();
    delete processor;

    const double ours = count / seconds;
    // The floor: the same frames' spectra on this thread.
    Eigen::FFT<float> fft;
    fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
    std::vector<float> windowed(FrameLength);
    std::vector<std::complex<float>> bins;
    std::vector<float> amplitudes(FrameLength / 2 + 1);
    std::vector<float> hann(FrameLength);
    for (int i = 0; i < FrameLength; ++i)
        hann[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / (FrameLength - 1)));
    const double floorSeconds = benchSecondsPerCall([&] {
        for (int k = 0; k < frames; ++k) {
            const float* frame = blocks[k]->getSamples().constData();
            for (int i = 0; i < FrameLength; ++i)
                windowed[i] = frame[i] * hann[i];
            fft.fwd(bins, windowed);
            for (size_t i = 0; i < bins.size() && i < amplitudes.size(); ++i)
                amplitudes[i] = std::min(1.0f, std::max(0.0f, 0.15f * std::log(std::abs(bins[i]) + 1e-9f)));
            benchmark::DoNotOptimize(amplitudes.data());
        }
    });
    const double numpy = numpyFramesPerSecond(dir.path(), samples);
    state.counters["ffts_per_s"] = ours;
    state.counters["numpy_ffts_per_s"] = numpy;
    state.counters["vs_numpy_pct"] = numpy > 0 ? 100.0 * ours / numpy : 0.0;
    benchReportFloor(state, "ffts_per_s", ours, frames / floorSeconds);
}
BENCHMARK(BM_SpectrumFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_WaveformPaint(benchmark::State& state)
{
    KyWaveFormWidget widget;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget.setPalette(palette);
    widget.resize(1280, 400);
    widget.setBars(20, 0, 2000);
    KyFrequencySpectrum spectrum(4097);
    for (int i = 0; i < spectrum.size(); ++i) {
        spectrum[i].frequency = i * 44100.0 / 8192;
        spectrum[i].amplitude = 0.5 + 0.5 * std::sin(i * 0.05);
        spectrum[i].clipped = i % 97 == 0;
    }
    widget.onSpectrumDataCalculated(spectrum);
    QVector<float> samples(4095);
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = float(0.8 * std::sin(2 * M_PI * 440 * i / 44100)); // a 440 Hz tone at 44.1 kHz
    KyReference<KySoundData> block(new KySoundData(0, 1));
    block->addSamples(samples);
    widget.appendSamples(block.data());

    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // The floor: the same 4,096 points as one polyline.
    QVector<QPoint> points;
    points << QPoint(0, 200);
    for (int i = 0; i < samples.size(); ++i)
        points << QPoint(i * 1280 / 4095, int(200 * samples[i] + 200));
    qint64 count = 0;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { widget.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground); });
        floorSeconds += benchSecondsOf([&] {
            QPainter painter(&image);
            painter.setPen(QPen(Qt::yellow, 0)); // the widget's pen
            painter.drawPolyline(points.constData(), points.size());
        });
        ++count;
    }
    const double us = 1e6 * seconds / qMax<qint64>(1, count);
    state.counters["us_per_paint"] = us;
    benchReportFloor(state, "us_per_paint", us, 1e6 * floorSeconds / qMax<qint64>(1, count));
}
BENCHMARK(BM_WaveformPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
