// Sound benchmarks.
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kysounddata.h"
#include "kysoundfileinput.h"
#include "kywavheader.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <samplerate.h>

#include <cmath>
#include <ctime>

// BM_PlaybackResample: a 10 s 48 kHz stereo 16-bit log read to its end
// through KySoundFileInput at speed 2 (ratio 0.5), in pieces of one 20 ms
// period as the audio output asks. realtime_factor: seconds of sound per
// second of work (the thread's CPU time: the figure holds on a busy
// machine), 0 when the output is not about half the input.
// src_realtime_factor: libsamplerate alone (SRC_SINC_FASTEST, same ratio)
// on the same samples already decoded, in the same 1024-frame blocks.
namespace playback {

constexpr int Rate = 48000;
constexpr int Channels = 2;
constexpr int Seconds = 10;

QByteArray sineSamples()
{
    QByteArray out(Rate * Seconds * Channels * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(out.data());
    for (int i = 0; i < Rate * Seconds; ++i) {
        const auto v = qint16(std::lround(16000.0 * std::sin(2.0 * M_PI * 440.0 * i / Rate)));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return out;
}

// CPU time of the calling thread, ns.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace playback

static void BM_PlaybackResample(benchmark::State& state)
{
    using namespace playback;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.wav"));
    QAudioFormat format;
    format.setSampleRate(Rate);
    format.setChannelCount(Channels);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    const QByteArray samples = sineSamples();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !KyWavHeader(format, samples.size()).write(file)
            || file.write(samples) != samples.size()) {
            state.SkipWithError("cannot write the log");
            return;
        }
    }

    KySoundFileInput device(path, nullptr);
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        state.SkipWithError("cannot open the log");
        return;
    }
    KyWavHeader header;
    header.read(device);
    device.setAudioFormat(header.format());
    device.setRatio(0.5);

    const int period = Rate / 50 * Channels * 2;
    QByteArray buffer(period, Qt::Uninitialized);
    qint64 outBytes = 0;
    qint64 runs = 0;
    qint64 elapsedNs = 0;
    for (auto _ : state) {
        const qint64 started = threadCpuNs();
        device.seek(KyWavHeader::headerLength());
        device.resetResampler();
        qint64 n = 0;
        while ((n = device.read(buffer.data(), period)) > 0)
            outBytes += n;
        elapsedNs += threadCpuNs() - started;
        ++runs;
    }
    const double halfPerRun = samples.size() / 2.0;
    const bool halved = runs > 0 && qAbs(double(outBytes) / runs - halfPerRun) < halfPerRun * 0.01;
    state.counters["realtime_factor"] = halved ? double(Seconds) * runs / (elapsedNs / 1e9) : 0.0;

    // libsamplerate alone on the decoded floats.
    QVector<float> in;
    KySoundData::convertSamplesToFloat(in, samples.constData(), samples.size(), format);
    QVector<float> out(8192);
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_FASTEST, Channels, &error);
    const int blockFrames = 4096 / (Channels * 2);
    const qint64 srcStarted = threadCpuNs();
    const int srcRuns = 3;
    for (int r = 0; r < srcRuns && src; ++r) {
        src_reset(src);
        const long frames = in.size() / Channels;
        long at = 0;
        while (at < frames) {
            SRC_DATA d{};
            d.data_in = in.constData() + at * Channels;
            d.input_frames = qMin<long>(blockFrames, frames - at);
            d.data_out = out.data();
            d.output_frames = out.size() / Channels;
            d.src_ratio = 0.5;
            if (src_process(src, &d) != 0)
                break;
            at += d.input_frames_used;
        }
    }
    const double srcSeconds = (threadCpuNs() - srcStarted) / 1e9;
    if (src)
        src_delete(src);
    state.counters["src_realtime_factor"] = src ? double(Seconds) * srcRuns / srcSeconds : 0.0;
}
BENCHMARK(BM_PlaybackResample)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) { return kyRunQtBenchmarks(argc, argv); }
