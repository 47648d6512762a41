// Sound benchmarks.
//
// BM_WavRecord: a capture device with a 10 s pre-trigger window (48 kHz
// stereo 16-bit, 1,920,000 bytes) filled first, then a record of 60 s of
// 4096-byte chunks into a WAV file on the temporary folder, as the audio
// input delivers them: every chunk also decoded and dispatched by a sound
// source whose clock advances by the chunk's duration, the window drained
// into the file meanwhile, the file completed and its header patched at the
// end. wav_mb_per_s: bytes in the file (window and chunks) per second of
// record start to closed file, 0 when the file is not complete.
// file_mb_per_s: the same chunks written by plain QFile writes into a new
// file after each record: the floor (also floor_wav_mb_per_s, with
// ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "benchqtmain.h"
#include "kyreference.h"
#include "kysounddata.h"
#include "kysoundfileinput.h"
#include "kysoundiodevice.h"
#include "kysoundsource.h"
#include "kysoundsourceprivate.h"
#include "kytimerbase.h"
#include "kywavheader.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <samplerate.h>

#include <atomic>
#include <cmath>
#include <ctime>

namespace {

constexpr int ChunkBytes = 4096;
constexpr int FrameBytes = 4;                        // stereo 16-bit
constexpr qint64 ChunkUs = ChunkBytes / FrameBytes * 1000000LL / 48000;
constexpr quint32 WindowBytes = 10 * 48000 * FrameBytes; // 10 s
constexpr int RecordChunks = 60 * 48000 * FrameBytes / ChunkBytes; // 60 s

QAudioFormat stereo48k()
{
    QAudioFormat f;
    f.setChannelCount(2);
    f.setSampleRate(48000);
    f.setSampleSize(16);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setSampleType(QAudioFormat::SignedInt);
    return f;
}

// A clock the benchmark moves by one chunk's duration per chunk.
class StepClock : public KyTimerBase
{
public:
    qint64 elapsedInUs() const override { return m_now.load(); }
    void advance(qint64 us) { m_now.fetch_add(us); }

protected:
    ~StepClock() override = default;

private:
    std::atomic<qint64> m_now{0};
};

QByteArray chunkOf(int index)
{
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(chunk.data());
    for (int i = 0; i < ChunkBytes / 2; ++i)
        samples[i] = qint16((index * 997 + i * 31) & 0x7fff);
    return chunk;
}

void BM_WavRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray chunk = chunkOf(1);
    KyReference<KySoundSource> source(new KySoundSource(nullptr));
    KyReference<StepClock> clock(new StepClock);
    double wavSeconds = 0;
    double fileSeconds = 0;
    qint64 wavBytes = 0;
    qint64 fileBytes = 0;
    bool complete = true;

    for (auto _ : state) {
        // As prepare leaves the source: the clock held, the capture's format.
        KySoundSourcePrivate* d = source->getPrivate();
        d->clock = clock.data();
        d->currentFormat = stereo48k();
        KySoundIODevice device(source.data(), WindowBytes);
        device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        for (quint32 filled = 0; filled < WindowBytes + ChunkBytes; filled += ChunkBytes) {
            clock->advance(ChunkUs);
            device.write(chunk);
        }

        const QString path = dir.filePath(QStringLiteral("rec.wav"));
        QElapsedTimer timer;
        timer.start();
        auto* file = new QFile(path);
        file->open(QIODevice::WriteOnly);
        KyWavHeader(stereo48k(), 0).write(*file);
        device.setOutputFile(file);
        for (int i = 0; i < RecordChunks; ++i) {
            clock->advance(ChunkUs);
            if (device.write(chunk) != ChunkBytes)
                complete = false;
        }
        device.setOutputFile(nullptr);
        wavSeconds += timer.nsecsElapsed() / 1e9;
        const qint64 expected = 44 + qint64(WindowBytes) + qint64(RecordChunks) * ChunkBytes;
        if (QFile(path).size() != expected)
            complete = false;
        wavBytes += expected;
        source->stop();

        // The same bytes by plain writes.
        const QString plainPath = dir.filePath(QStringLiteral("plain.raw"));
        timer.restart();
        {
            QFile plain(plainPath);
            plain.open(QIODevice::WriteOnly);
            const qint64 total = qint64(WindowBytes) + qint64(RecordChunks) * ChunkBytes;
            for (qint64 written = 0; written < total; written += ChunkBytes)
                plain.write(chunk);
        }
        fileSeconds += timer.nsecsElapsed() / 1e9;
        fileBytes += QFile(plainPath).size();
        QFile::remove(path);
        QFile::remove(plainPath);
    }
    state.counters["wav_mb_per_s"] = complete && wavSeconds > 0 ? wavBytes / 1e6 / wavSeconds : 0;
    state.counters["file_mb_per_s"] = fileSeconds > 0 ? fileBytes / 1e6 / fileSeconds : 0;
    benchReportFloor(state, "wav_mb_per_s", state.counters["wav_mb_per_s"].value,
                     state.counters["file_mb_per_s"].value);
}
BENCHMARK(BM_WavRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// BM_PlaybackResample: a 10 s 48 kHz stereo 16-bit log read to its end
// through KySoundFileInput at speed 2 (ratio 0.5), in pieces of one 20 ms
// period as the audio output asks. realtime_factor: seconds of sound per
// second of work (the thread's CPU time: the figure holds on a busy
// machine), 0 when the output is not about half the input.
// src_realtime_factor: libsamplerate alone (SRC_SINC_FASTEST, same ratio)
// on the same samples already decoded, in the same 1024-frame blocks: the
// floor (also floor_realtime_factor, with ratio_to_floor).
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
    benchReportFloor(state, "realtime_factor", state.counters["realtime_factor"].value,
                     state.counters["src_realtime_factor"].value);
}
BENCHMARK(BM_PlaybackResample)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
