// CAN log exports of a "clg" log of 1,000,000 8-byte frames: Vector ASC,
// BLF and raw CSV, each on its export thread while the calling thread runs
// the (silent) progress dialog. Reports frames (rows) per second; ASC and
// BLF also run python-can's writers (Debian's python3-can, /usr/bin/python3)
// in a child process on as many frames for comparison.
// Floor after each export (floor_frames_per_s or floor_rows_per_s,
// ratio_to_floor): the log read whole, its 33-byte records walked by hand
// and written the plainest way on this thread: ASC and CSV lines by
// snprintf through one buffer, BLF as kyblf's CAN messages by kyblf's writer.
#include "benchfloor.h"
#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include "benchvirtualcan.h"
#include <benchmark/benchmark.h>

#include "kyblf.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kydialogprovider.h"
#include "kyexporter.h"
#include "kylogdatafile.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <cstdio>

namespace {

// Serves as frame count, as the row count added per iteration, and as the smallest accepted export
// size in bytes, and it is also pasted into the Python script, so every rate follows a change
// here.
constexpr int Frames = 1000000;

// Writes the header and then one record per frame through KyCANFrameData::save, so the exporters
// read the class's own record format and not a copy of it made here.
void writeLog(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream s(&f);
    // The stream version decides how the QString is encoded. The header is 8 bytes of number, 4
    // bytes of string length and 20 UTF-16 characters, 52 bytes in all, and the records follow
    // directly.
    s.setVersion(12);
    s << quint64(0xbadebadeca3ca3caULL) << QStringLiteral("Pelkora CAN data log");
    for (int i = 0; i < Frames; ++i) {
        // The first four bytes hold the frame index, high byte first, so payloads differ: frame
        // 258 carries 00 00 01 02 01 02 03 04.
        const uchar payload[8] = {uchar(i >> 24), uchar(i >> 16), uchar(i >> 8), uchar(i), 1, 2, 3, 4};
        // Microseconds, 100 apart from 1000 on; the last frame lands at 100000900, about 100
        // seconds into the log.
        const qint64 t = 1000 + qint64(i) * 100;
        // The mask keeps identifiers within 0x100 to 0x4ff, which fits the 11 bits of a standard
        // frame. Both timestamps get the same value.
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100 + (i & 0x3ff), payload, 8, 0x2, t, t));
        frame->save(s, 0);
    }
}

// Selects the floor's output: Blf has its own loop of message objects, while Asc and Csv share the
// text loop and differ only in header, line format and trailer.
enum class Plain { Asc, Blf, Csv };

// The floor of an export; the frames written, -1 on failure.
qint64 plainExport(const QString& logPath, const QString& target, Plain kind)
{
    QFile in(logPath);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = benchLogRecords(in);
    const auto* p = reinterpret_cast<const uchar*>(all.constData());
    qint64 frames = 0;
    if (kind == Plain::Blf) {
        Vector::BLF::File file;
        file.open(QFile::encodeName(target).toStdString(), std::ios_base::out);
        if (!file.is_open())
            return -1;
        // The bound drops an incomplete record at the end: 70 bytes give two records and the last
        // 4 bytes are ignored.
        for (int at = 0; at + 33 <= all.size(); at += 33, ++frames) {
            const uchar* r = p + at;
            auto* m = new Vector::BLF::CanMessage;
            m->channel = 1;
            m->id = qFromBigEndian<quint32>(r + 20);
            // Only 8 data bytes are copied, so the length is capped to match them.
            m->dlc = qMin<uchar>(r[24], 8);
            memcpy(m->data.data(), r + 25, 8);
            // The log counts microseconds and the BLF object nanoseconds: 1000 becomes 1000000.
            m->objectTimeStamp = quint64(qFromBigEndian<qint64>(r)) * 1000;
            file.write(m);
        }
        file.close();
        return frames;
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QByteArray buffer = kind == Plain::Asc
                            ? QByteArray("date Thu Jan 1 00:00:00.000 am 1970\nbase hex  timestamps absolute\n"
                                         "internal events logged\nBegin Triggerblock\n")
                            : QByteArray("Time;DeviceTime;Flags;Id;DLC;B0;B1;B2;B3;B4;B5;B6;B7\n");
    // snprintf returns the length the full line needs, so appending n bytes is right only while a
    // line fits here. The longest CSV line has 100 characters; check this again when adding
    // columns.
    char line[160];
    for (int at = 0; at + 33 <= all.size(); at += 33, ++frames) {
        // Big-endian record layout: time at 0, device time at 8, flags at 16, identifier at 20,
        // length at 24, data at 25 to 32.
        const uchar* r = p + at;
        const qint64 time = qFromBigEndian<qint64>(r);
        const quint32 flags = qFromBigEndian<quint32>(r + 16);
        const quint32 id = qFromBigEndian<quint32>(r + 20);
        const uchar* d = r + 25;
        int n;
        if (kind == Plain::Asc)
            n = std::snprintf(line, sizeof line,
                              "%4lld.%06lld 1  %-15X Rx   d %u %02X %02X %02X %02X %02X %02X %02X %02X\n",
                              time / 1000000, time % 1000000, id, qMin<uchar>(r[24], 8), d[0], d[1], d[2], d[3], d[4],
                              d[5], d[6], d[7]);
        else
            n = std::snprintf(line, sizeof line, "%lld;%lld;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u\n", time,
                              qFromBigEndian<qint64>(r + 8), flags, id, r[24], d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                              d[7]);
        buffer.append(line, n);
        // Writes in blocks of about 64 KiB; what remains after the last record goes out after the
        // loop, together with the ASC trailer.
        if (buffer.size() > (1 << 16)) {
            out.write(buffer);
            buffer.clear();
        }
    }
    if (kind == Plain::Asc)
        buffer += "End TriggerBlock\n";
    out.write(buffer);
    return frames;
}

// python-can's writer on Frames frames; frames per second, 0 when it does
// not run.
double pythonCanRate(const char* writer, const QString& target)
{
    // Identifiers and timestamps follow writeLog: 1e-3 s start, 1e-4 s steps. The clock starts
    // after the import and the opening of the writer, but includes stop(), which finishes the
    // file.
    const QString script = QStringLiteral(
                               "import can, sys, time\n"
                               "m = can.Message(arbitration_id=0x100, data=bytes(range(8)), is_extended_id=False)\n"
                               "w = can.%1(sys.argv[1])\n"
                               "t = time.perf_counter()\n"
                               "for i in range(%2):\n"
                               "    m.timestamp = 1e-3 + i * 1e-4\n"
                               "    m.arbitration_id = 0x100 + (i & 0x3ff)\n"
                               "    w.on_message_received(m)\n"
                               "w.stop()\n"
                               "print(%2 / (time.perf_counter() - t))\n")
                               .arg(QLatin1String(writer))
                               .arg(Frames);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, target});
    // A missing interpreter, a failed import of python-can (non-zero exit code) and a run beyond
    // ten minutes all end as 0, so the benchmark itself still completes.
    if (!python.waitForStarted(10000) || !python.waitForFinished(600000) || python.exitCode() != 0)
        return 0;
    return python.readAllStandardOutput().trimmed().toDouble();
}

void runExport(benchmark::State& state, const QString& exporterText, const char* suffix, const char* counter,
               const char* pythonWriter, Plain plain)
{
    QTemporaryDir dir;
    BenchSilentDialogs dialogs;
    // dialogs is a local object, so the previous provider must be put back before this function
    // returns; the loop leaves with break, not return, to reach that line.
    KyDialogProvider* previous = KyDialogProvider::setCurrent(&dialogs);
    KyReference<KyCANSource> source(new KyCANSource(nullptr, -1, nullptr));
    KyReference<KyLogDataFile> file = benchCANLogFile(source.data(), dir.path(), 1);
    // Written once, outside the measured time; all iterations and the floor read this same log.
    writeLog(file->getPathAndFileName());
    KyExporter* exporter = nullptr;
    // The exporter is looked up by its text, so the strings passed in by the benchmarks must equal
    // getObjectText() exactly.
    for (const KyReference<KyExporter>& e : source->exporters()) {
        if (e->getObjectText() == exporterText)
            exporter = e.data();
    }
    const QString target = dir.filePath(QStringLiteral("out.") + QLatin1String(suffix));
    double seconds = 0;
    double floorSeconds = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        exporter->exportLogFile(file.data(), target);
        const double s = t.nsecsElapsed() / 1e9;
        // Only the export counts as iteration time; the floor below runs in the same loop but is
        // timed separately.
        state.SetIterationTime(s);
        seconds += s;
        frames += Frames;
        // A coarse check of at least one byte per frame; it catches an empty or early-ended
        // export, not a few missing frames.
        if (QFileInfo(target).size() < Frames) {
            state.SkipWithError("the export is too short");
            break;
        }
        qint64 plainFrames = 0;
        floorSeconds += benchSecondsOf([&] {
            plainFrames = plainExport(file->getPathAndFileName(),
                                      dir.filePath(QStringLiteral("floor.") + QLatin1String(suffix)), plain);
        });
        if (plainFrames != Frames) {
            state.SkipWithError("the floor did not export every frame");
            break;
        }
    }
    // Totals over all iterations: three exports of 2 s each give 3000000 / 6 = 500000 per second.
    // The zero tests avoid a division when the loop ended early.
    const double rate = seconds > 0 ? frames / seconds : 0;
    state.counters[counter] = rate;
    benchReportFloor(state, counter, rate, floorSeconds > 0 ? frames / floorSeconds : 0);
    // Runs once, after the measured loop; CSV passes a null writer and gets no such counter.
    if (pythonWriter)
        state.counters["python_can_frames_per_s"] =
            pythonCanRate(pythonWriter, dir.filePath(QStringLiteral("python.") + QLatin1String(suffix)));
    KyDialogProvider::setCurrent(previous);
}

void BM_AscExport(benchmark::State& state)
{
    runExport(state, QStringLiteral("Export to Vector ASCII"), "asc", "frames_per_s", "ASCWriter", Plain::Asc);
}

void BM_BlfExport(benchmark::State& state)
{
    runExport(state, QStringLiteral("Export to Vector BLF"), "blf", "frames_per_s", "BLFWriter", Plain::Blf);
}

void BM_CsvExport(benchmark::State& state)
{
    runExport(state, QStringLiteral("Export to CSV"), "csv", "rows_per_s", nullptr, Plain::Csv);
}

} // namespace

// UseManualTime makes the library use the value given to SetIterationTime; without it the floor's
// time would count too.
BENCHMARK(BM_AscExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
