// Signal database decoding on the live path: the notifying parse of one
// message of 10 signals of mixed layout over 8 bytes, with continuous update
// off (values changing every frame, and unchanged), and the J1939 translation
// of a wildcard message on a clone-cache hit. Reports ns_per_signal and
// lookups per second, each beside its floor from the same run: for the
// parse a plain loop taking the same signals' bits out of the same frames
// and scaling them (floor_ns_per_signal; ratio_to_floor = ns_per_signal /
// floor_ns_per_signal), for the translation one locked hash lookup of the
// identifier (floor_lookups_per_s; ratio_to_floor = lookups_per_s /
// floor_lookups_per_s).
#include <benchmark/benchmark.h>

#include "kycandbc.h"
#include "kycanframedata.h"
#include "kyj1939idtranslator.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QtEndian>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

struct Layout
{
    const char* name;
    uint start;
    uint bits;
    bool littleEndian;
    bool isSigned;
    double factor;
    double offset;
    int decimals;
};

// 64 bits of mixed layouts: Intel and Motorola, signed, scaled, byte
// crossing, with units and one value table.
const Layout kLayouts[10] = {
    { "EngineSpeed", 0, 16, true, false, 0.125, 0.0, 1 },
    { "Torque", 16, 12, true, true, 0.5, -500.0, 1 },
    { "Gear", 28, 4, true, false, 1.0, 0.0, 0 },
    { "Coolant", 39, 8, false, false, 1.0, -40.0, 0 },
    { "Throttle", 47, 10, false, false, 0.1, 0.0, 1 },
    { "Pedal", 53, 6, false, false, 1.5, 0.0, 1 },
    { "Lambda", 56, 3, true, false, 0.01, 0.9, 2 },
    { "Mode", 59, 2, true, false, 1.0, 0.0, 0 },
    { "Status", 61, 2, true, false, 1.0, 0.0, 0 },
    { "Spare", 63, 1, true, false, 1.0, 0.0, 0 },
};

KyReference<KyDBCMessage> buildMessage(KyCANDBC* dbc)
{
    KyReference<KyDBCMessage> message(new KyDBCMessage(dbc->nextObjectID(), 0x123, QStringLiteral("Engine"), 8,
                                                       nullptr, dbc));
    for (const Layout& l : kLayouts) {
        KyReference<KyDBCSignal> s(new KyDBCSignal(dbc->nextObjectID(), message.data(), QString::fromLatin1(l.name)));
        s->setStartBit(l.start);
        s->setNumberOfBits(l.bits);
        s->toggleByteOrder(l.littleEndian);
        s->setValueSigned(l.isSigned);
        s->setFactor(l.factor);
        s->setOffset(l.offset);
        s->setDecimalCount(l.decimals);
        s->setUnit(QStringLiteral("u"));
        message->addSignalUnordered(s);
    }
    message->getSignalByName(QStringLiteral("Mode"))->setValueMap(
        { { 0, QStringLiteral("Off") }, { 1, QStringLiteral("Idle") }, { 2, QStringLiteral("Run") } });
    dbc->addMessage(message);
    return message;
}

// A signal's bits as a plain decoder takes them: a shift and a mask of the
// payload read as one little-endian (Intel) or big-endian (Motorola) 64-bit
// number, the sign extended, then factor and offset.
struct PlainSignal
{
    bool littleEndian;
    bool isSigned;
    uint shift;
    quint64 mask;
    double factor;
    double offset;
};

std::vector<PlainSignal> plainSignals()
{
    std::vector<PlainSignal> out;
    for (const Layout& l : kLayouts) {
        // Motorola start bits name the most significant bit; its place in
        // the big-endian number mirrors the byte order.
        const uint msb = (l.start % 8) + 56 - 8 * (l.start / 8);
        const uint shift = l.littleEndian ? l.start : msb - (l.bits - 1);
        const quint64 mask = l.bits == 64 ? ~quint64(0) : (quint64(1) << l.bits) - 1;
        out.push_back({ l.littleEndian, l.isSigned, shift, mask, l.factor, l.offset });
    }
    return out;
}

quint64 plainRaw(const PlainSignal& s, quint64 intel, quint64 motorola)
{
    return ((s.littleEndian ? intel : motorola) >> s.shift) & s.mask;
}

// The floor: nanoseconds per signal of decoding count frames (cycling
// through frames) the plain way. False when its raw values of the last
// frame differ from what the message's parse stored.
bool plainDecode(const std::vector<KyReference<KyCANFrameData>>& frames, qint64 count, KyDBCMessage* message,
                 double& nsPerSignal)
{
    const std::vector<PlainSignal> layouts = plainSignals();
    double values[10];
    double sink = 0;
    const auto start = std::chrono::steady_clock::now();
    size_t index = 0;
    for (qint64 n = 0; n < count; ++n) {
        quint64 intel;
        std::memcpy(&intel, frames[index]->data(), 8);
        const quint64 motorola = qFromBigEndian(intel);
        for (size_t i = 0; i < layouts.size(); ++i) {
            const PlainSignal& s = layouts[i];
            const quint64 raw = plainRaw(s, intel, motorola);
            const bool negative = s.isSigned && (raw & ~(s.mask >> 1));
            values[i] = (negative ? double(qint64(raw | ~s.mask)) : double(raw)) * s.factor + s.offset;
        }
        sink += values[index % layouts.size()];
        index = (index + 1) & 255;
    }
    const double elapsedNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(sink);
    nsPerSignal = count > 0 ? elapsedNs / double(count * qint64(layouts.size())) : 0;

    // The parse stored each signal's raw value of the frame before index.
    quint64 intel;
    std::memcpy(&intel, frames[(index + 255) & 255]->data(), 8);
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (plainRaw(layouts[i], intel, qFromBigEndian(intel)) != message->getSignalByIndex(int(i))->getRawValue())
            return false;
    }
    return true;
}

void runParse(benchmark::State& state, bool changing)
{
    KyReference<KyCANDBC> dbc(new KyCANDBC());
    KyReference<KyDBCMessage> message = buildMessage(dbc.data());
    const int signalCount = message->getSignalCount();

    // Frames whose every byte moves by an odd step: each signal's raw value
    // differs from the previous frame's.
    std::vector<KyReference<KyCANFrameData>> frames;
    for (int i = 0; i < 256; ++i) {
        uchar payload[8];
        for (int j = 0; j < 8; ++j)
            payload[j] = uchar(changing ? (i * (2 * j + 37) + j * 11) : 0x5A + j);
        frames.emplace_back(new KyCANFrameData(0x123, payload, 8, 0, i, i));
    }

    KyDBCSignalValueList values = message->createValueList();
    for (const auto& v : values)
        v->setContinuousUpdate(false);

    // Untimed pass with a counting listener: the share of signals whose
    // update notified (every one but the 1-bit flag when values change).
    int notified = 0;
    {
        QObject counter;
        for (int k = 0; k < signalCount; ++k) {
            QObject::connect(message->getSignalByIndex(k), &KyDBCSignal::valueChanged, &counter,
                             [&notified](qulonglong, qlonglong, double, int) { ++notified; }, Qt::DirectConnection);
        }
        message->parse(1, values, frames[255].data());
        notified = 0;
        for (const auto& frame : frames)
            message->parse(1, values, frame.data());
    }

    size_t index = 0;
    qint64 signalsDecoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        message->parse(1, values, frames[index].data());
        index = (index + 1) & 255;
        signalsDecoded += signalCount;
    }
    const double elapsedNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(values.at(0)->getValue());
    double floorNs = 0;
    if (!plainDecode(frames, qint64(state.iterations()), message.data(), floorNs))
        state.SkipWithError("the plain decoder reads other values");
    const double ns = signalsDecoded ? elapsedNs / double(signalsDecoded) : 0.0;
    state.counters["ns_per_signal"] = ns;
    state.counters["floor_ns_per_signal"] = floorNs;
    state.counters["ratio_to_floor"] = floorNs > 0 ? ns / floorNs : 0;
    state.counters["notified_fraction"] = double(notified) / double(frames.size() * size_t(signalCount));
}

void BM_NotifyingParseChangingValues(benchmark::State& state)
{
    runParse(state, true);
}

void BM_NotifyingParseUnchangedValues(benchmark::State& state)
{
    runParse(state, false);
}

void BM_J1939TranslateCacheHit(benchmark::State& state)
{
    KyReference<KyCANDBC> dbc(new KyCANDBC());
    // A PGN sent by any source (SA 0xFE) with priority 6.
    const quint32 wildcard = 0x80000000u | (6u << 26) | (0xF004u << 8) | 0xFEu;
    dbc->addMessage(new KyDBCMessage(dbc->nextObjectID(), wildcard, QStringLiteral("EEC1"), 8, nullptr, dbc.data()));
    auto* translator = new KyJ1939IdTranslator();
    dbc->setTranslator(translator);
    const uchar payload[8] = {};
    KyReference<KyCANFrameData> frame(new KyCANFrameData((3u << 26) | (0xF004u << 8) | 0x17u, payload, 8, 0x4, 0, 0));
    quint32 id = frame->getId();
    if (!translator->translate(id, frame.data(), dbc.data()))
        state.SkipWithError("wildcard message not found");

    qint64 lookups = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        quint32 frameId = frame->getId();
        KyReference<KyDBCMessage> found = translator->translate(frameId, frame.data(), dbc.data());
        benchmark::DoNotOptimize(found.data());
        ++lookups;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

    // The floor: the same number of lookups of the identifier in a locked
    // hash of messages.
    QMutex mutex;
    QHash<quint32, KyReference<KyDBCMessage>> cache;
    cache.insert(frame->getId(), translator->translate(id, frame.data(), dbc.data()));
    const auto floorStart = std::chrono::steady_clock::now();
    for (qint64 n = 0; n < lookups; ++n) {
        QMutexLocker lock(&mutex);
        KyReference<KyDBCMessage> found = cache.value(frame->getId());
        benchmark::DoNotOptimize(found.data());
    }
    const std::chrono::duration<double> floorSeconds = std::chrono::steady_clock::now() - floorStart;
    const double rate = double(lookups) / seconds.count();
    const double floorRate = double(lookups) / floorSeconds.count();
    state.counters["lookups_per_s"] = rate;
    state.counters["floor_lookups_per_s"] = floorRate;
    state.counters["ratio_to_floor"] = rate / floorRate;
}

} // namespace

BENCHMARK(BM_NotifyingParseChangingValues);
BENCHMARK(BM_NotifyingParseUnchangedValues);
BENCHMARK(BM_J1939TranslateCacheHit);
BENCHMARK_MAIN();
