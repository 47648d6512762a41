// LIN benchmarks.
//
// BM_LDFParse: a generated LDF of about 1 MB in the LIN 2.2 grammar (16
// slaves, 60 frames of 8 signals, 500 schedule tables of 60 entries, 480
// encoding types) loaded by KyLDFComponent; ms_per_parse. BM_LDFParseOneLine:
// the same file with every line end replaced by a blank (one line of 1 MB).
// BM_LDFReadLines: the first file's lines read and trimmed with QTextStream,
// the floor of any line-based reader; both parses run it after each load on
// their own file (floor_ms_per_parse, ratio_to_floor).
//
// BM_LINCaptureRecord: a master on virtual LIN channel 0 writes 1,000,000
// 8-byte frames in batches of 1,000, each batch after a listener of the LIN
// source on channel 1 has taken the previous one (so no queue drops), the
// source recording an "llg" log; frames_per_s, 0 unless every frame is in
// the file. BM_LINBareRead: the same writer against a bare read loop on
// channel 1 (the ceiling). BM_LINCaptureRecord's floor after each run: that
// bare loop appending every frame as a 30-byte record to a plain buffered
// file (floor_frames_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kydbcmessage.h"
#include "kyldfcomponent.h"
#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kylinsource.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtCore/QTextStream>

#include <thread>

namespace {

// Has to be a multiple of Batch, because writeBatches advances by whole batches and its callers
// compare the count for equality. 1,000,000 / 1,000 gives exactly 1,000 batches; a remainder would
// write more frames than this and every run would count as incomplete.
constexpr qint64 FramesPerRun = 1000000;
constexpr int Batch = 1000;

// --- LDF ---------------------------------------------------------------------

QString generatedLDF(bool oneLine = false)
{
    // Static, so the directory outlives every benchmark that reads from it and goes away when the
    // process ends.
    static QTemporaryDir dir;
    static QString paths[2];
    // A reference into the cache: assigning the path below also marks this variant as generated,
    // so later calls return early and both variants can exist side by side.
    QString& path = paths[oneLine ? 1 : 0];
    if (!path.isEmpty())
        return path;
    path = dir.filePath(oneLine ? QStringLiteral("generated-oneline.ldf") : QStringLiteral("generated.ldf"));
    QString text;
    QTextStream out(&text);
    out << "LIN_description_file ;\nLIN_protocol_version = \"2.2\" ;\nLIN_language_version = \"2.2\" ;\n"
           "LIN_speed = 19.2 kbps ;\nChannel_name = \"Bench\" ;\n\nNodes {\n  Master : Master , 5 ms , 0.1 ms ;\n"
           "  Slaves : ";
    for (int s = 0; s < 16; ++s)
        out << (s ? " , " : "") << "Slave" << s;
    out << " ;\n}\n\nSignals {\n";
    // 60 x 8 gives 480 one-byte signals. The publisher is fr % 16 here and in the Frames section
    // below, so a frame and its signals name the same slave; frame 59 belongs to Slave11 in both.
    for (int fr = 0; fr < 60; ++fr) {
        for (int sg = 0; sg < 8; ++sg)
            out << "  Signal_" << fr << "_" << sg << " : 8 , 0 , Slave" << fr % 16 << " , Master ;\n";
    }
    out << "}\n\nFrames {\n";
    // The frame number doubles as its LIN id. 0 to 59 is the whole range for ordinary frames, as
    // 60 and up are kept for diagnostics and reserved use; parseLDF later looks up id 59 as the
    // last one.
    for (int fr = 0; fr < 60; ++fr) {
        out << "  BodyFrame" << fr << " : " << fr << " , Slave" << fr % 16 << " , 8 {\n";
        // Start bits 0, 8, ... 56 pack the eight signals without gaps into the 64 bits of the
        // frame.
        for (int sg = 0; sg < 8; ++sg)
            out << "    Signal_" << fr << "_" << sg << " , " << sg * 8 << " ;\n";
        out << "  }\n";
    }
    out << "}\n\nNode_attributes {\n";
    for (int s = 0; s < 16; ++s) {
        // The node address starts at 1 because 0 is reserved in LIN. Signal_<s>_0 is a signal that
        // slave s itself publishes, since s % 16 is s for the first 16 frames.
        out << "  Slave" << s << " {\n    LIN_protocol = \"2.2\" ;\n    configured_NAD = " << s + 1
            << " ;\n    product_id = 0x1E , 0x" << QString::number(s, 16) << " , 0 ;\n    response_error = Signal_" << s
            << "_0 ;\n    P2_min = 50 ms ;\n    ST_min = 0 ms ;\n    N_As_timeout = 1000 ms ;\n"
               "    N_Cr_timeout = 1000 ms ;\n    configurable_frames {\n      BodyFrame"
            << s << " ;\n    }\n  }\n";
    }
    out << "}\n\nSchedule_tables {\n";
    // This section makes up most of the file: 500 x 60 is 30,000 entries of about 30 characters,
    // some 900,000 bytes.
    for (int t = 0; t < 500; ++t) {
        out << "  Table" << t << " {\n";
        for (int e = 0; e < 60; ++e)
            out << "    BodyFrame" << e << " delay 10 ms ;\n";
        out << "  }\n";
    }
    out << "}\n\nSignal_encoding_types {\n";
    for (int e = 0; e < 480; ++e)
        out << "  Encoding" << e << " {\n    logical_value , 0 , \"off\" ;\n    physical_value , 1 , 254 , 0.5 , -40 , "
                                    "\"degC\" ;\n  }\n";
    out << "}\n\nSignal_representation {\n";
    // Splitting e into e / 8 and e % 8 pairs each encoding with one signal: Encoding479 goes to
    // Signal_59_7. Changing the signal or encoding counts means changing this mapping too.
    for (int e = 0; e < 480; ++e)
        out << "  Encoding" << e << " : Signal_" << e / 8 << "_" << e % 8 << " ;\n";
    out << "}\n";
    // The string is used directly from here on, so whatever the stream still holds has to reach it
    // first.
    out.flush();
    // One character replaces one character, so both variants have the same size in bytes and their
    // parse times compare directly.
    if (oneLine)
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

// The lines of the file read and trimmed with QTextStream; their characters.
qint64 readTrimmedLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&f);
    qint64 chars = 0;
    // The sum depends on every line, which gives the caller a result to keep alive. In the
    // one-line variant a single readLine() returns the whole file.
    while (!in.atEnd())
        chars += in.readLine().trimmed().size();
    return chars;
}

// One component is loaded again in each iteration, so the figures include replacing the previous
// load's contents. Load and floor alternate, which exposes both to the same machine conditions.
void parseLDF(benchmark::State& state, const QString& path)
{
    KyReference<KyLDFComponent> component(new KyLDFComponent(nullptr));
    bool clean = true;
    QObject::connect(component.data(), &KyComponent::newLogMessage, [&](QString m) {
        // The match is case-sensitive. A single hit in any iteration fails the whole benchmark
        // after the loop.
        if (m.contains(QLatin1String("error"))) {
            clean = false;
            qWarning("%s", qPrintable(m));
        }
    });
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] {
            component->loadLDF(path);
            benchmark::DoNotOptimize(component->getCANDBC());
        });
        floorSeconds += benchSecondsOf([&] { benchmark::DoNotOptimize(readTrimmedLines(path)); });
    }
    const double ms = 1000 * seconds;
    // Checks what the last load left behind: the frame with the highest id with its eight signals,
    // and 17 nodes, which are the master and 16 slaves. Nodes piling up over repeated loads would
    // fail here as well.
    const KyReference<KyDBCMessage> last = component->getCANDBC()->getMessage(59);
    if (!clean || !last || last->getSignalCount() != 8 || component->getLINNodes().size() != 17)
        state.SkipWithError("generated LDF did not load cleanly");
    state.counters["bytes"] = double(QFileInfo(path).size());
    state.counters["ms_per_parse"] = ms / double(state.iterations());
    benchReportFloor(state, "ms_per_parse", ms / double(state.iterations()),
                     1000 * floorSeconds / double(state.iterations()));
}

void BM_LDFParse(benchmark::State& state)
{
    parseLDF(state, generatedLDF());
}

void BM_LDFParseOneLine(benchmark::State& state)
{
    parseLDF(state, generatedLDF(true));
}

void BM_LDFReadLines(benchmark::State& state)
{
    // Fetched before the timer starts, as the first call may have to generate the file.
    const QString path = generatedLDF();
    QElapsedTimer t;
    t.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(readTrimmedLines(path));
    state.counters["ms_per_parse"] = t.nsecsElapsed() / 1e6 / double(state.iterations());
}

// --- Capture -----------------------------------------------------------------

KyLINDriver* virtualDriver()
{
    for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-lin-driver"))
            return d;
    }
    return nullptr;
}

// Records in an llg file: 52-byte header, 30-byte records.
qint64 countRecords(const QString& path)
{
    // A missing file has size 0 and yields -1, which keeps it apart from a log with a header and
    // no records. A full run is 52 + 30 x 1,000,000 = 30,000,052 bytes; the division drops a
    // partial record at the end.
    const qint64 size = QFileInfo(path).size();
    return size < 52 ? -1 : (size - 52) / 30;
}

// Writes FramesPerRun frames from the master in batches; afterBatch(n)
// returns once the receiving side has n frames. Returns frames written.
template <typename AfterBatch>
qint64 writeBatches(KyLINChannel* master, AfterBatch afterBatch)
{
    quint8 payload[8] = {};
    qint64 written = 0;
    for (qint64 i = 0; i < FramesPerRun; i += Batch) {
        for (int k = 0; k < Batch; ++k) {
            // The running number makes each payload different: frame 2005 starts with 00 00 07 D5,
            // and the last four bytes stay zero.
            qToBigEndian<quint32>(quint32(i + k), payload);
            // Only accepted writes count, so afterBatch is never told to expect a frame that the
            // channel refused. A refusal shows up as a total below FramesPerRun.
            if (master->write(0x21, payload, 8, 0, 0) == 0)
                ++written;
        }
        if (!afterBatch(written))
            break;
    }
    return written;
}

// The same writer against a bare read loop on channel 1, each frame
// appended as a 30-byte record to a plain buffered file at recordPath unless
// it is empty; the seconds, negative when a frame was lost.
double bareReadSeconds(KyLINDriver* driver, const QString& recordPath)
{
    KyLINChannel* master = driver->getChannel(0);
    KyLINChannel* reader = driver->getChannel(1);
    master->close();
    master->open(true);
    master->busOn();
    reader->close();
    reader->open(false);
    QFile records(recordPath);
    if (!recordPath.isEmpty() && !records.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QElapsedTimer t;
    t.start();
    std::atomic<bool> done{false};
    std::atomic<qint64> readCount{0};
    std::thread readLoop([&] {
        quint32 id, length, flags;
        // Bytes 0-7 hold the time, 8-15 stay zero, 16-19 hold the flags, 20 the id, 21 the length
        // and 22-29 the payload. The payload is read straight into its place, where 8 bytes just
        // fit.
        char record[30] = {};
        qint64 time;
        while (!done.load()) {
            // A nonzero result counts no frame and leads back to the test of done, which is how
            // the thread gets to end.
            if (reader->read(id, reinterpret_cast<quint8*>(record) + 22, length, flags, time, 100) != 0)
                continue;
            if (records.isOpen()) {
                qToBigEndian<qint64>(time, record);
                qToBigEndian<quint32>(flags, record + 16);
                record[20] = char(id);
                record[21] = char(length);
                records.write(record, sizeof record);
            }
            // Counted only after the record is written; the release pairs with the acquire in the
            // writer's wait below.
            readCount.fetch_add(1, std::memory_order_release);
        }
    });
    const qint64 written = writeBatches(master, [&](qint64 n) {
        while (readCount.load(std::memory_order_acquire) < n)
            std::this_thread::yield();
        return true;
    });
    const qint64 seen = readCount.load();
    done = true;
    // The thread uses records and the channel, so it has to end before the flush and the closes.
    // The time is taken after the flush, so buffered records are paid for.
    readLoop.join();
    if (records.isOpen())
        records.flush();
    const double seconds = t.nsecsElapsed() / 1e9;
    master->close();
    reader->close();
    if (records.isOpen())
        records.remove();
    return written == FramesPerRun && seen == FramesPerRun ? seconds : -1;
}

void BM_LINCaptureRecord(benchmark::State& state)
{
    KyLINDriver* driver = virtualDriver();
    if (!driver) {
        state.SkipWithError("virtual LIN driver not found in plugins/lin");
        return;
    }
    QTemporaryDir dir;
    double totalSeconds = 0;
    double floorSeconds = 0;
    qint64 inFiles = 0;
    bool complete = true;
    quint64 fileId = 0;
    for (auto _ : state) {
        KyLINChannel* master = driver->getChannel(0);
        master->close();
        master->open(true);
        master->busOn();
        KyReference<KyLINSource> source(new KyLINSource(driver->getChannel(1), 1, nullptr));
        source->setMode(1);
        // Acquired before recording starts and the first frame is written, so that its count can
        // match the number written.
        KyReference<KyQueue> listener(source->acquireDataQeue());
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 0));
        file->setObjectID(++fileId);
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("llg"));
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        while (!source->isReady())
            std::this_thread::yield();
        // Recording has to run before the first write, or early frames would be absent from the
        // file.
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        QElapsedTimer t;
        t.start();
        qint64 seen = 0;
        const qint64 written = writeBatches(master, [&](qint64 n) {
            while (seen < n) {
                // Getting nothing ends the run instead of waiting forever; seen then stays below
                // FramesPerRun and the check below reports it.
                KyRefCountingObjBase* item = listener->get(2000);
                if (!item)
                    return false;
                // The temporary ends with this statement, so the loop keeps no frame it has
                // counted.
                KyReference<KyRefCountingObjBase>::adopt(item);
                ++seen;
            }
            return true;
        });
        const double seconds = t.nsecsElapsed() / 1e9;
        // The file is counted only once the source is idle, as records may still be on their way
        // to it. The time was taken before this and leaves the shutdown out.
        source->stop();
        source->waitForIdle();
        master->close();
        source->releaseDataQueue(listener);
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        const qint64 inFile = countRecords(file->getPathAndFileName());
        inFiles += inFile;
        QFile::remove(file->getPathAndFileName());
        // The three counts separate the stages: refused writes, frames that missed the listener,
        // and records that missed the file.
        if (inFile != FramesPerRun || written != FramesPerRun || seen != FramesPerRun) {
            complete = false;
            state.SkipWithError("frames missing from the log file");
            break;
        }
        // Runs after the source has stopped, since it reopens channels 0 and 1 itself. Its file
        // goes to the same directory as the log, so both write to the same file system.
        const double floorRun = bareReadSeconds(driver, dir.filePath(QStringLiteral("floor.bin")));
        if (floorRun < 0) {
            state.SkipWithError("frames lost in the floor's bare read");
            complete = false;
            break;
        }
        floorSeconds += floorRun;
    }
    const double rate = complete && totalSeconds > 0 ? inFiles / totalSeconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? inFiles / floorSeconds : 0);
}

void BM_LINBareRead(benchmark::State& state)
{
    KyLINDriver* driver = virtualDriver();
    if (!driver) {
        state.SkipWithError("virtual LIN driver not found in plugins/lin");
        return;
    }
    double totalSeconds = 0;
    qint64 total = 0;
    for (auto _ : state) {
        // The empty path turns record writing off, leaving only the channel and the read loop.
        const double seconds = bareReadSeconds(driver, QString());
        if (seconds < 0) {
            state.SkipWithError("frames lost");
            break;
        }
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        total += FramesPerRun;
    }
    state.counters["frames_per_s"] = totalSeconds > 0 ? total / totalSeconds : 0;
}

} // namespace

BENCHMARK(BM_LDFParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LDFParseOneLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LDFReadLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Manual time takes the seconds handed to SetIterationTime, which keeps setup, shutdown and the
// floor run out of the reported time.
BENCHMARK(BM_LINCaptureRecord)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LINBareRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
