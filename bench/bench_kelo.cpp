// The Kelo driver over the tests' simulated interfaces (libfakekelo as the
// kyusb backend). The driver classes are compiled in and constructed
// directly, as kelotool does.
//
// BM_KeloLoopback: 8-byte frames written on channel 0 and read on its peer,
// channel 1, with up to 31 transmissions outstanding. frames_per_s >=
// 250,000 (six saturated 1 Mbit/s buses carry about 53,000 frames/s);
// transport_frames_per_s is the same run's transport alone: the same 32-byte
// frame records out and the received ones back through the backend's
// transfers and event handling, without the driver: the floor (also
// floor_frames_per_s, with ratio_to_floor).
//
// BM_KeloDispatch: 4096-byte IN buffers of 128 classic frame records through
// KyKeloUSBDevice::dispatchInRecords into the channels' receive rings, read
// out again. records_per_s >= 5,000,000; the rings are allocated once.
// Floor after the loop: the same buffers' records decoded by hand
// (identifier, time, length, data, channel) into two plain rings of structs
// and read out again (floor_records_per_s, ratio_to_floor; wall clock).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "kykelocanchannel.h"
#include "kykelocandriver.h"
#include "kykelorecord.h"
#include "kykelousbdevice.h"
#include "kyusbtransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QtEndian>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

using namespace KyKelo;

// Counts operator new calls, so that BM_KeloDispatch can show that records
// move without allocation.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

KyKeloCANDriver* driver()
{
    static KyKeloCANDriver* d = new KyKeloCANDriver; // lives until exit
    return d;
}

int drain(KyCANChannel* c, int timeoutInMs)
{
    quint8 buffer[64];
    quint32 id, length, flags;
    qint64 deviceTime, time;
    int n = 0;
    while (c->read(id, buffer, length, flags, deviceTime, time, timeoutInMs) == 0)
        ++n;
    return n;
}

// The transport alone: `frames` classic frame records from channel 2 to 3
// in OUT transfers of 31 records, received records collected from IN
// transfers. Returns frames per second, 0 on failure.
double transportFramesPerSecond(int frames)
{
    const KyUSBTransport& usb = KyUSBTransport::instance();
    libusb_context* context = nullptr;
    if (usb.init(&context) < 0)
        return 0;
    libusb_device** list = nullptr;
    const ssize_t n = usb.get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < n && !handle; ++i) {
        libusb_device_descriptor desc{};
        if (usb.get_device_descriptor(list[i], &desc) == 0 && desc.idVendor == UsbVendorId)
            usb.open(list[i], &handle);
    }
    usb.free_device_list(list, 1);
    if (!handle)
        return 0;
    struct State
    {
        int outDone = 0;
        int inDone = 0;
        int received = 0;
    } st;
    std::vector<uint8_t> inBuffer(4096), outBuffer(4096);
    libusb_transfer* in = usb.alloc_transfer(0);
    libusb_transfer* out = usb.alloc_transfer(0);
    auto onIn = [](libusb_transfer* t) {
        auto* s = static_cast<State*>(t->user_data);
        for (int at = 0; at + RecordSize <= t->actual_length; at += RecordSize)
            if (t->buffer[at] == RxClassic)
                s->received += 1;
        s->inDone = 1;
    };
    auto onOut = [](libusb_transfer* t) { static_cast<State*>(t->user_data)->outDone = 1; };
    auto sendRecords = [&](const std::vector<Record>& records) {
        for (size_t i = 0; i < records.size(); ++i)
            std::memcpy(outBuffer.data() + i * RecordSize, records[i].b, RecordSize);
        libusb_fill_bulk_transfer(out, handle, 0x02, outBuffer.data(), int(records.size()) * RecordSize, onOut, &st,
                                  1000);
        st.outDone = 0;
        usb.submit_transfer(out);
        while (!st.outDone) {
            timeval tv{1, 0};
            usb.handle_events_timeout_completed(context, &tv, &st.outDone);
        }
    };
    auto pumpIn = [&] {
        libusb_fill_bulk_transfer(in, handle, 0x81, inBuffer.data(), 4096, onIn, &st, 1000);
        st.inDone = 0;
        usb.submit_transfer(in);
        while (!st.inDone) {
            timeval tv{1, 0};
            usb.handle_events_timeout_completed(context, &tv, &st.inDone);
        }
    };
    sendRecords({canOpen(2, 40, false, false), canOpen(3, 40, false, false), channelCommand(CmdCanBusOn, 2),
                 channelCommand(CmdCanBusOn, 3)});
    pumpIn(); // the replies
    const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<Record> batch;
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    while (sent < frames) {
        batch.clear();
        for (int i = 0; i < 31 && sent < frames; ++i, ++sent)
            batch.push_back(classicTx(uint8_t(sent & 0x7F), quint32(0x100 + i), RecStandard, 8, 2, payload));
        sendRecords(batch);
        while (st.received < sent)
            pumpIn();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sendRecords({channelCommand(CmdCanClose, 2), channelCommand(CmdCanClose, 3)});
    pumpIn();
    usb.free_transfer(in);
    usb.free_transfer(out);
    usb.close(handle);
    return seconds > 0 ? double(frames) / seconds : 0;
}

void BM_KeloLoopback(benchmark::State& state)
{
    if (driver()->getChannelCount() < 2) {
        state.SkipWithError("no simulated Kelo interface (PELKORA_KELO_USB_BACKEND)");
        return;
    }
    KyCANChannel* writer = driver()->getChannel(0);
    KyCANChannel* reader = driver()->getChannel(1);
    for (KyCANChannel* c : {writer, reader}) {
        if (!c->open(0) || !c->setBusParameters(1000000, 80, 1) || !c->busOn()) {
            state.SkipWithError("cannot put the Kelo channels on bus");
            return;
        }
    }
    const quint8 payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    constexpr int FramesPerRound = 1000;
    qint64 received = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        int got = 0;
        for (int i = 0; i < FramesPerRound; ++i) {
            // Waits for an acknowledgement once 31 are outstanding.
            if (writer->write(quint32(0x100 + (i & 0xFF)), payload, 8, 0x2, 1000) != 0) {
                state.SkipWithError("write failed");
                return;
            }
            if ((i & 15) == 15) {
                got += drain(reader, 0);
                drain(writer, 0); // the echoes
            }
        }
        quint8 buffer[64];
        quint32 id, length, flags;
        qint64 deviceTime, time;
        while (got < FramesPerRound && reader->read(id, buffer, length, flags, deviceTime, time, 200) == 0)
            ++got;
        drain(writer, 0);
        received += got;
        if (got != FramesPerRound) {
            state.SkipWithError("frames lost");
            return;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    writer->close();
    reader->close();
    state.counters["frames_per_s"] = double(received) / seconds;
    state.counters["transport_frames_per_s"] = transportFramesPerSecond(int(std::min<qint64>(received, 200000)));
    benchReportFloor(state, "frames_per_s", double(received) / seconds,
                     state.counters["transport_frames_per_s"].value);
}
BENCHMARK(BM_KeloLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor's receive ring of one channel.
struct PlainFrame
{
    quint32 id;
    quint64 ticks;
    quint8 length;
    quint8 data[8];
};

struct PlainRing
{
    PlainFrame frames[1024];
    int head = 0;
    int tail = 0;
    void put(const PlainFrame& f)
    {
        frames[head] = f;
        head = (head + 1) % 1024;
    }
    int drain()
    {
        int n = 0;
        quint64 check = 0;
        for (; tail != head; tail = (tail + 1) % 1024, ++n)
            check += frames[tail].id + frames[tail].data[0];
        benchmark::DoNotOptimize(check);
        return n;
    }
};

void BM_KeloDispatch(benchmark::State& state)
{
    const KyKeloDeviceList devices = driver()->getDeviceList();
    if (devices.isEmpty() || devices.at(0)->getCANChannelCount() < 2) {
        state.SkipWithError("no simulated Kelo interface (PELKORA_KELO_USB_BACKEND)");
        return;
    }
    KyKeloUSBDevice* device = devices.at(0).data();
    KyKeloCANChannel* a = device->getCANChannel(0).data();
    KyKeloCANChannel* b = device->getCANChannel(1).data();
    if (!a->open(0) || !b->open(0)) {
        state.SkipWithError("cannot open the Kelo channels");
        return;
    }
    // 128 classic frame records, alternating channels 0 and 1.
    uint8_t buffer[4096];
    for (int i = 0; i < 128; ++i) {
        Record r = command(RxClassic);
        r.b[3] = RecStandard;
        r.put32(4, quint32(0x200 + i));
        r.put32(8, quint32(i * 40));
        r.b[20] = 8;
        r.b[21] = uint8_t(i & 1);
        std::memcpy(buffer + i * RecordSize, r.b, RecordSize);
    }
    qint64 records = 0;
    const long allocationsBefore = g_allocations.load();
    // Time stamps move on (40 ticks = 1 µs per record) from 1000 s device
    // time, past anything the loopback saw, across the framework's runs: a
    // stamp going backwards would make the channel read the device clock.
    static quint64 ticks = 40ull * 1000000000ull;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        for (int i = 0; i < 128; ++i, ticks += 40) {
            const quint32 low = quint32(ticks), high = quint32(ticks >> 32);
            std::memcpy(buffer + i * RecordSize + 8, &low, 4);
            std::memcpy(buffer + i * RecordSize + 22, &high, 4);
        }
        device->dispatchInRecords(buffer, sizeof(buffer));
        const int n = drain(a, 0) + drain(b, 0);
        if (n != 128) {
            state.SkipWithError("records lost");
            return;
        }
        records += n;
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    const long allocations = g_allocations.load() - allocationsBefore;
    a->close();
    b->close();
    std::unique_ptr<PlainRing[]> rings(new PlainRing[2]);
    const double floorSeconds = benchSecondsPerCall([&] {
        int n = 0;
        for (int i = 0; i < 128; ++i) {
            const uint8_t* r = buffer + i * RecordSize;
            PlainFrame f;
            f.id = qFromLittleEndian<quint32>(r + 4);
            f.ticks = quint64(qFromLittleEndian<quint32>(r + 22)) << 32 | qFromLittleEndian<quint32>(r + 8);
            f.length = r[20];
            std::memcpy(f.data, r + 12, 8);
            rings[r[21] & 1].put(f);
        }
        n = rings[0].drain() + rings[1].drain();
        benchmark::DoNotOptimize(n);
    });
    state.counters["allocations_per_record"] = records ? double(allocations) / double(records) : 0;
    state.counters["records_per_s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    benchReportFloor(state, "records_per_s", records / seconds, 128 / floorSeconds);
}
BENCHMARK(BM_KeloDispatch)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
#ifdef KY_FAKE_KELO
    if (qEnvironmentVariableIsEmpty("PELKORA_KELO_USB_BACKEND"))
        qputenv("PELKORA_KELO_USB_BACKEND", KY_FAKE_KELO);
#endif
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
