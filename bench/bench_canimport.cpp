// CAN log import throughput.
// - BM_AscImport: a 1,000,000-line classic ASC file (8-byte frames, two
//   channels) imported into a new session by the converter thread, no
//   dialog. Counter lines_per_s; python_can_lines_per_s is python-can's
//   ASCReader over the same file in a child process (/usr/bin/python3), 0
//   when python-can is missing. Floor after each import: the file read line
//   by line, each frame line parsed with strtol and appended as a plain
//   33-byte record to its channel's file (floor_lines_per_s,
//   ratio_to_floor).
// - BM_BlfImport: a 1,000,000-frame BLF (classic 8-byte CAN messages, two
//   channels) written by kyblf, imported the same way. Counter frames_per_s;
//   python_can_frames_per_s is python-can's BLFReader (which only decodes)
//   over the same file, kyblf_read_frames_per_s kyblf's bare read, the
//   ceiling of the import. Floor after each import: kyblf's read with every
//   CAN message appended as a plain 33-byte record to its channel's file
//   (floor_frames_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kyblf.h"
#include "kycanblfimporter.h"
#include "kycanimportconverterthread.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <cstdlib>
#include <memory>

namespace {

// The floor's output: one plain file per channel of 33-byte records (time,
// flags, identifier, length, data).
class PlainRecordFiles
{
public:
    explicit PlainRecordFiles(const QString& prefix)
    {
        for (int i = 0; i < 2; ++i) {
            m_files[i].setFileName(prefix + QString::number(i));
            m_files[i].open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
    }
    ~PlainRecordFiles()
    {
        for (QFile& f : m_files)
            f.remove();
    }
    void append(int channel, qint64 timeInUs, quint32 id, int length, const quint8* data)
    {
        char record[33] = {};
        qToBigEndian<qint64>(timeInUs, record);
        qToBigEndian<quint32>(id, record + 20);
        record[24] = char(length);
        memcpy(record + 25, data, size_t(qMin(length, 8)));
        m_files[channel & 1].write(record, sizeof record);
    }
    qint64 bytes()
    {
        qint64 n = 0;
        for (QFile& f : m_files) {
            f.flush();
            n += f.size();
        }
        return n;
    }

private:
    QFile m_files[2];
};

constexpr int LineCount = 1000000;

QString writeAsc(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "date Thu Dec 17 05:00:00.000 am 2026\nbase hex  timestamps absolute\n"
                      "internal events logged\nBegin Triggerblock Thu Dec 17 05:00:00.000 am 2026\n"
                      "   0.000000 Start of measurement\n";
    char line[128];
    for (int i = 0; i < LineCount; ++i) {
        const qint64 us = qint64(i) * 250;
        const int n = qsnprintf(line, sizeof line, "%4lld.%06lld %d  %-15X Rx   d 8 %02X 01 02 03 04 05 06 %02X\n",
                                us / 1000000, us % 1000000, 1 + (i & 1), 0x100 + i % 40, i & 0xFF, (i >> 8) & 0xFF);
        text.append(line, n);
        if (text.size() > (1 << 20)) {
            f.write(text);
            text.clear();
        }
    }
    text += "End TriggerBlock\n";
    f.write(text);
    return path;
}

// Records a second python-can's reader class (ASCReader, BLFReader) yields
// over the file, in a child process; 0 when python-can is missing.
double pythonCanReadsPerSecond(const QString& path, const QString& reader)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, time, can\n"
                            "t = time.perf_counter(); n = sum(1 for _ in can.%1(sys.argv[1]))\n"
                            "print(n / (time.perf_counter() - t))\n")
                 .arg(reader),
             path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return 0;
    return p.readAllStandardOutput().trimmed().toDouble();
}

// The floor of the ASC import: lines read, frame lines parsed and appended
// as records; the frames found.
qint64 plainAscImport(const QString& path, const QString& prefix)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    PlainRecordFiles out(prefix);
    qint64 frames = 0;
    char line[256];
    qint64 n;
    while ((n = f.readLine(line, sizeof line)) > 0) {
        char* p = line;
        const double seconds = strtod(p, &p);
        if (p == line)
            continue;
        const long channel = strtol(p, &p, 10);
        char* idStart = p;
        const quint32 id = quint32(strtoul(p, &p, 16));
        if (p == idStart || channel < 1)
            continue;
        while (*p == ' ')
            ++p;
        if (strncmp(p, "Rx", 2) != 0 && strncmp(p, "Tx", 2) != 0)
            continue;
        p += 2;
        while (*p == ' ')
            ++p;
        if (*p != 'd')
            continue;
        const int length = int(strtol(p + 1, &p, 10));
        quint8 data[8] = {};
        for (int i = 0; i < length && i < 8; ++i)
            data[i] = quint8(strtoul(p, &p, 16));
        out.append(int(channel - 1), qint64(seconds * 1e6 + 0.5), id, length, data);
        ++frames;
    }
    return out.bytes() == frames * 33 ? frames : 0;
}

// Imports the file into a new project under dir with the converter thread
// Thread, no dialog; returns the import's wall time in seconds.
template <typename Thread>
double timedImport(const QTemporaryDir& dir, const QString& path, KyReference<KyProject>& project)
{
    project = new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("p")));
    Thread thread(project.data(), path, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    thread.start();
    thread.wait();
    const double seconds = t.nsecsElapsed() / 1e9;
    thread.finish();
    return seconds;
}

void BM_AscImport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeAsc(dir.filePath(QStringLiteral("bench.asc")));
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the ASC file");
        return;
    }
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        KyReference<KyProject> project;
        seconds += timedImport<KyCANCsvImportConverterThread>(dir, path, project);
        benchmark::DoNotOptimize(project->getAllSessionList().size());
        qint64 frames = 0;
        floorSeconds += benchSecondsOf([&] { frames = plainAscImport(path, dir.filePath(QStringLiteral("floor"))); });
        if (frames != LineCount) {
            state.SkipWithError("the floor did not read every line");
            return;
        }
    }
    const double lines = double(LineCount) * double(state.iterations());
    state.counters["lines_per_s"] = benchmark::Counter(lines / seconds);
    benchReportFloor(state, "lines_per_s", lines / seconds, lines / floorSeconds);
    state.counters["python_can_lines_per_s"] = pythonCanReadsPerSecond(path, QStringLiteral("ASCReader"));
}
BENCHMARK(BM_AscImport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

constexpr int FrameCount = 1000000;

QString writeBlf(const QString& path)
{
    Vector::BLF::File file;
    file.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
    if (!file.is_open())
        return {};
    file.fileStatistics.measurementStartTime = {2026, 12, 4, 17, 5, 0, 0, 0};
    file.fileStatistics.lastObjectTime = {2026, 12, 4, 17, 5, 4, 10, 0};
    for (int i = 0; i < FrameCount; ++i) {
        auto* m = new Vector::BLF::CanMessage;
        m->channel = quint16(1 + (i & 1));
        m->id = quint32(0x100 + i % 40);
        m->dlc = 8;
        m->data = {quint8(i), 1, 2, 3, 4, 5, 6, quint8(i >> 8)};
        m->objectTimeStamp = quint64(i) * 250000; // 250 us apart, in ns
        file.write(m);
    }
    file.close();
    return path;
}

// The floor of the BLF import: kyblf's read, every CAN message appended as
// a record; the messages found.
qint64 plainBlfImport(const QString& path, const QString& prefix)
{
    Vector::BLF::File file;
    file.open(QFile::encodeName(path).toStdString(), std::ios_base::in);
    if (!file.is_open())
        return 0;
    PlainRecordFiles out(prefix);
    qint64 frames = 0;
    while (!file.eof()) {
        std::unique_ptr<Vector::BLF::ObjectHeaderBase> object(file.read());
        if (!object)
            break;
        if (object->objectType != Vector::BLF::ObjectType::CAN_MESSAGE)
            continue;
        const auto* m = static_cast<const Vector::BLF::CanMessage*>(object.get());
        out.append(m->channel - 1, qint64(m->objectTimeStamp / 1000), m->id, m->dlc, m->data.data());
        ++frames;
    }
    return out.bytes() == frames * 33 ? frames : 0;
}

double kyblfReadFramesPerSecond(const QString& path)
{
    Vector::BLF::File file;
    file.open(QFile::encodeName(path).toStdString(), std::ios_base::in);
    if (!file.is_open())
        return 0;
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    while (!file.eof()) {
        std::unique_ptr<Vector::BLF::ObjectHeaderBase> object(file.read());
        if (!object)
            break;
        ++n;
    }
    return double(n) / (t.nsecsElapsed() / 1e9);
}

void BM_BlfImport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeBlf(dir.filePath(QStringLiteral("bench.blf")));
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the BLF file");
        return;
    }
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        KyReference<KyProject> project;
        seconds += timedImport<KyCANBLFImportConverterThread>(dir, path, project);
        qint64 floorFrames = 0;
        floorSeconds +=
            benchSecondsOf([&] { floorFrames = plainBlfImport(path, dir.filePath(QStringLiteral("floor"))); });
        if (floorFrames != FrameCount) {
            state.SkipWithError("the floor did not read every frame");
            return;
        }
        // Every frame must have reached the two channels' logs (a CAN
        // record takes at least 24 bytes).
        const auto sessions = project->getAllSessionList();
        qint64 bytes = 0;
        if (!sessions.isEmpty()) {
            for (const KyReference<KyLogDataFile>& f : sessions.first()->getLogDataFileList())
                bytes += QFileInfo(f->getPathAndFileName()).size();
        }
        if (bytes < qint64(FrameCount) * 24) {
            state.SkipWithError("the import wrote too little");
            return;
        }
    }
    const double frames = double(FrameCount) * double(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames / seconds);
    benchReportFloor(state, "frames_per_s", frames / seconds, frames / floorSeconds);
    state.counters["kyblf_read_frames_per_s"] = kyblfReadFramesPerSecond(path);
    state.counters["python_can_frames_per_s"] = pythonCanReadsPerSecond(path, QStringLiteral("BLFReader"));
}
BENCHMARK(BM_BlfImport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
