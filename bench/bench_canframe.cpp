// CAN frame record throughput on the log path: create a record, write it to
// a log stream (QDataStream version 12, big-endian, over a QBuffer), read it
// back. Reports records per second (wall clock). Floor after the loop: the
// same batches as a plain struct allocated, its fields written big-endian
// into one raw record of the same size on the same stream, read back into a
// new struct and freed (floor_records_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "kycanframedata.h"
#include "kycanfdframedata.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QtEndian>

namespace {
constexpr int kBatch = 4096;

struct PlainFrame {
    quint32 id;
    quint32 flags;
    qint64 deviceTime;
    qint64 time;
    quint32 length;
    uchar data[64];
};

// One batch of the floor: kBatch plain frames written, then read back.
quint64 plainBatch(QBuffer& buffer, QDataStream& stream, const uchar* payload, uint length, int recordSize)
{
    quint64 check = 0;
    char record[128] = {};
    buffer.seek(0);
    for (int i = 0; i < kBatch; ++i) {
        auto* f = new PlainFrame{quint32(0x100 + i), 0x4, i, 1000000 + i, length, {}};
        memcpy(f->data, payload, length);
        qToBigEndian<qint64>(f->time - 1000000, record);
        qToBigEndian<qint64>(f->deviceTime, record + 8);
        qToBigEndian<quint32>(f->flags, record + 16);
        qToBigEndian<quint32>(f->id, record + 20);
        record[24] = char(f->length);
        memcpy(record + 25, f->data, f->length);
        stream.writeRawData(record, recordSize);
        delete f;
    }
    buffer.seek(0);
    for (int i = 0; i < kBatch; ++i) {
        stream.readRawData(record, recordSize);
        auto* f = new PlainFrame;
        f->time = qFromBigEndian<qint64>(record) + 1000000;
        f->deviceTime = qFromBigEndian<qint64>(record + 8);
        f->flags = qFromBigEndian<quint32>(record + 16);
        f->id = qFromBigEndian<quint32>(record + 20);
        f->length = uchar(record[24]);
        memcpy(f->data, record + 25, qMin<quint32>(f->length, 64));
        check += f->id;
        delete f;
    }
    return check;
}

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
    QElapsedTimer wall;
    wall.start();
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
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double floorBatch = benchSecondsPerCall(
        [&] { check += plainBatch(buffer, stream, payload, length, Frame::getEntitySizeInBytes()); });
    benchmark::DoNotOptimize(check);
    if (stream.status() != QDataStream::Ok)
        state.SkipWithError("stream error");
    const double rate = n / seconds;
    state.counters["records_per_s"] = rate;
    benchReportFloor(state, "records_per_s", rate, kBatch / floorBatch);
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
