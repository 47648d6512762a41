// CAN frame record throughput on the log path: create a record, write it to
// a log stream (QDataStream version 12, big-endian, over a QBuffer), read it
// back. Reports records per second.
#include <benchmark/benchmark.h>

#include "kycanframedata.h"
#include "kycanfdframedata.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>

namespace {
constexpr int kBatch = 4096;

template <class Frame>
void runFrames(benchmark::State& state, uint length)
{
    QByteArray storage;
    storage.reserve(kBatch * Frame::getEntitySizeInBytes());
    QBuffer buffer(&storage);
    buffer.open(QIODevice::ReadWrite);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_4_6);
    stream.setByteOrder(QDataStream::BigEndian);

    uchar payload[64];
    for (int i = 0; i < 64; ++i)
        payload[i] = uchar(i * 7);

    qint64 n = 0;
    quint64 check = 0;
    for (auto _ : state) {
        buffer.seek(0);
        for (int i = 0; i < kBatch; ++i) {
            Frame* f = new Frame(0x100 + i, payload, length, 0x4, i, 1000000 + i);
            f->sink();
            f->save(stream, 1000000);
            f->unref();
        }
        buffer.seek(0);
        for (int i = 0; i < kBatch; ++i) {
            Frame* f = Frame::read(stream);
            f->sink();
            check += f->getId();
            f->unref();
        }
        n += kBatch;
    }
    benchmark::DoNotOptimize(check);
    if (stream.status() != QDataStream::Ok)
        state.SkipWithError("stream error");
    state.counters["records_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

void BM_CANFrameCreateWriteRead(benchmark::State& state)
{
    runFrames<KyCANFrameData>(state, 8);
}

void BM_CANFDFrameCreateWriteRead(benchmark::State& state)
{
    runFrames<KyCANFDFrameData>(state, 64);
}
} // namespace

BENCHMARK(BM_CANFrameCreateWriteRead);
BENCHMARK(BM_CANFDFrameCreateWriteRead);
BENCHMARK_MAIN();
