// Signal database decoding on the live path: the notifying parse of one
// message of 10 signals of mixed layout over 8 bytes, with continuous update
// off (values changing every frame, and unchanged), and the J1939 translation
// of a wildcard message on a clone-cache hit. Reports ns_per_signal and
// lookups per second.
#include <benchmark/benchmark.h>

#include "kycandbc.h"
#include "kycanframedata.h"
#include "kyj1939idtranslator.h"

#include <chrono>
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
    state.counters["ns_per_signal"] = signalsDecoded ? elapsedNs / double(signalsDecoded) : 0.0;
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
    for (auto _ : state) {
        quint32 frameId = frame->getId();
        KyReference<KyDBCMessage> found = translator->translate(frameId, frame.data(), dbc.data());
        benchmark::DoNotOptimize(found.data());
        ++lookups;
    }
    state.counters["lookups_per_s"] = benchmark::Counter(double(lookups), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_NotifyingParseChangingValues);
BENCHMARK(BM_NotifyingParseUnchangedValues);
BENCHMARK(BM_J1939TranslateCacheHit);
BENCHMARK_MAIN();
