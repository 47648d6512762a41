// DBC loading and database-signal iteration.
//
// BM_LoadLargestDBC: reading the largest sample DBC file (found under
//   tests/data/dbc of the repository, or $KY_TESTDATA_DIR/dbc when set)
//   into a database: file read, clearing, parsing; ms_per_load. Every
//   iteration also runs the floor of BM_TokenizeLargestDBC:
//   floor_ms_per_load, and ratio_to_floor = ms_per_load / floor_ms_per_load.
// BM_TokenizeLargestDBC: the floor under that figure: the same file read,
//   decoded and split into tokens as the reader splits statements (white
//   space, separators, quoted strings), building no model; ms_per_load.
// BM_IterateDBCSignal: one database signal over a session of 1,000,000 CAN
//   frames (one in four of the signal's message) held in memory, so that
//   the figure is the iterator's own cost (matching, decoding, values);
//   items_per_second counts frames, frames_per_s too (by the wall clock).
//   floor_frames_per_s is a plain loop over the same frames in the same
//   run (the identifier compared, the signal's byte scaled and summed), and
//   ratio_to_floor = frames_per_s / floor_frames_per_s.

#include "benchpacketsource.h"

#include "kycandbc.h"
#include "kydatasourceiterator.h"
#include "kydbcsignaldataiterator.h"
#include "kylogdatafile.h"
#include "kyvectordbccomponent.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QVector>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

QString largestSampleDBC()
{
    QString best;
    qint64 bestSize = -1;
    QString data = qEnvironmentVariable("KY_TESTDATA_DIR");
    if (data.isEmpty()) // <repo>/<build>/out/bin/<bench>
        data = QCoreApplication::applicationDirPath() + QStringLiteral("/../../../tests/data");
    QDirIterator it(data + QStringLiteral("/dbc"), { QStringLiteral("*.dbc") },
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.size() > bestSize) {
            bestSize = info.size();
            best = info.filePath();
        }
    }
    return best;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Characters that end a token, as the reader sees them.
bool isSeparator(ushort c)
{
    switch (c) {
    case ':': case '|': case '@': case ',': case '[': case ']': case '(': case ')':
        return true;
    default:
        return false;
    }
}

// One read of the file split into tokens: its milliseconds (-1 when the
// file cannot be read); tokens counts them.
double tokenizeMs(const QString& path, qint64& tokens)
{
    const auto start = std::chrono::steady_clock::now();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    const ushort* data = text.utf16();
    const int n = text.size();
    tokens = 0;
    quint64 sum = 0; // of token lengths, so that no token is skipped
    int tokenStart = -1;
    for (int i = 0; i < n; ++i) {
        const ushort c = data[i];
        if (c == '"') {
            int close = i + 1;
            while (close < n && data[close] != '"')
                ++close;
            ++tokens;
            sum += uint(close - i - 1);
            i = close;
            tokenStart = -1;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || isSeparator(c)) {
            if (tokenStart >= 0) {
                ++tokens;
                sum += uint(i - tokenStart);
                tokenStart = -1;
            }
            if (isSeparator(c))
                ++tokens;
        } else if (tokenStart < 0) {
            tokenStart = i;
        }
    }
    if (tokenStart >= 0)
        ++tokens;
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadLargestDBC(benchmark::State& state)
{
    const QString path = largestSampleDBC();
    if (path.isEmpty()) {
        state.SkipWithError("no DBC file under tests/data/dbc");
        return;
    }
    KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(nullptr));
    double loadMs = 0, floorMs = 0;
    for (auto _ : state) {
        qint64 tokens = 0;
        floorMs += tokenizeMs(path, tokens);
        const auto start = std::chrono::steady_clock::now();
        component->loadDBC(path, QString());
        loadMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double iterations = double(state.iterations());
    state.counters["ms_per_load"] = loadMs / iterations;
    state.counters["floor_ms_per_load"] = floorMs / iterations;
    state.counters["ratio_to_floor"] = floorMs > 0 ? loadMs / floorMs : 0;
    int signalCount = 0;
    for (const QVariant& m : component->getMessages())
        signalCount += m.value<KyDBCMessage*>()->getSignalCount();
    state.counters["signals"] = signalCount;
    state.counters["kbytes"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_LoadLargestDBC)->Unit(benchmark::kMillisecond);

void BM_TokenizeLargestDBC(benchmark::State& state)
{
    const QString path = largestSampleDBC();
    if (path.isEmpty()) {
        state.SkipWithError("no DBC file under tests/data/dbc");
        return;
    }
    qint64 tokens = 0;
    double ms = 0;
    for (auto _ : state) {
        const double once = tokenizeMs(path, tokens);
        if (once < 0) {
            state.SkipWithError("cannot open the DBC file");
            return;
        }
        ms += once;
    }
    state.counters["ms_per_load"] = ms / double(state.iterations());
    state.counters["tokens"] = double(tokens);
    state.counters["kbytes"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_TokenizeLargestDBC)->Unit(benchmark::kMillisecond);

// The frames of a session, from memory.
class MemoryIterator : public KyDataSourceIterator
{
public:
    MemoryIterator(KyDataSource* source, KyLogDataFile* file, const QVector<KyReference<KyData>>* frames)
        : KyDataSourceIterator(source, file), m_frames(frames)
    {
    }
    KyReference<KyData> nextData() override
    {
        return m_next < m_frames->size() ? m_frames->at(m_next++) : KyReference<KyData>();
    }
    quint64 getItemCount() override { return quint64(m_frames->size()); }

private:
    const QVector<KyReference<KyData>>* m_frames;
    int m_next = 0;
};

class MemorySource : public BenchPacketSource
{
public:
    QVector<KyReference<KyData>> frames;
    KyReference<KyDataSourceIterator> startIterate(KyLogDataFile* file) override
    {
        return KyReference<KyDataSourceIterator>(new MemoryIterator(this, file, &frames));
    }
};

void BM_IterateDBCSignal(benchmark::State& state)
{
    KyReference<KyCANDBC> dbc(new KyCANDBC());
    QVector<KyReference<KyDBCMessage>> messages;
    for (quint32 m = 0; m < 4; ++m) {
        KyReference<KyDBCMessage> message(
            new KyDBCMessage(dbc->nextObjectID(), 0x100 + m, QStringLiteral("M%1").arg(m), 8, nullptr, dbc.data()));
        for (uint s = 0; s < 8; ++s) {
            KyReference<KyDBCSignal> signal(new KyDBCSignal(dbc->nextObjectID(), message.data(), QStringLiteral("S%1").arg(s)));
            signal->setStartBit(8 * s);
            signal->setNumberOfBits(8);
            signal->toggleByteOrder(true);
            signal->setFactor(0.5);
            signal->setDecimalCount(1);
            message->addSignal(signal);
        }
        dbc->addMessage(message);
        messages << message;
    }

    const int count = int(state.range(0));
    KyReference<MemorySource> source(new MemorySource);
    source->frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uchar data[8] = { uchar(i), uchar(i >> 8), uchar(i >> 16), 1, 2, 3, 4, 5 };
        source->frames << KyReference<KyData>(new KyCANFrameData(0x100 + quint32(i % 4), data, 8, 0, i, i));
    }
    KyReference<KyLogDataFile> file = source->newLogFile(QString(), 1);
    KyDBCSignal* signal = messages.first()->getSignalByName(QStringLiteral("S1"));

    qint64 values = 0;
    std::chrono::duration<double> seconds{0}, floorSeconds{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KyReference<KyDBCSignalDataIterator> iterator(new KyDBCSignalDataIterator(file.data(), signal, source.data()));
        while (KyReference<KyData> datum = iterator->stepToNextEvent())
            ++values;
        iterator.reset();
        const auto floorStart = std::chrono::steady_clock::now();
        seconds += floorStart - start;
        // The floor: the frames of the signal's message picked by
        // identifier, its byte scaled.
        double sum = 0;
        for (const KyReference<KyData>& datum : source->frames) {
            const auto* frame = static_cast<const KyCANFrameData*>(datum.data());
            if (frame->getId() == 0x100)
                sum += frame->data()[1] * 0.5;
        }
        benchmark::DoNotOptimize(sum);
        floorSeconds += std::chrono::steady_clock::now() - floorStart;
    }
    const double frames = double(state.iterations()) * count;
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["values"] = double(values) / double(state.iterations());
    const double rate = frames / seconds.count();
    const double floorRate = frames / floorSeconds.count();
    state.counters["frames_per_s"] = rate;
    state.counters["floor_frames_per_s"] = floorRate;
    state.counters["ratio_to_floor"] = rate / floorRate;
}
BENCHMARK(BM_IterateDBCSignal)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
