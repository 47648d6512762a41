// Phone-session import: the CAN log conversion (beside a bare zlib inflate
// of the same file, the ceiling) and the video re-encoding (beside ffmpeg
// transcoding the same file with the writer's encoder and settings). The
// CAN log is written here with zlib, the video by ffmpeg.
// Floors: after each CAN conversion the same file read with gzread in its
// 31-byte records, each written as a 33-byte CAN record to a plain buffered
// file (floor_records_per_s); for the video, ffmpeg's transcode
// (floor_frames_per_s, the same as ffmpeg_frames_per_s). ratio_to_floor
// beside each.
#include "benchfloor.h"
#include "benchqtmain.h"

#include "kycanframedata.h"
#include "kycansource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessionimportconverterthread.h"
#include "kyvideoio.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <zlib.h>

#include <memory>

namespace {

// Both the log writer and the checks after each conversion use this count: a converted or plain
// file that doesn't yield exactly this many frames turns the reported CAN rate into 0. At 250 us
// per frame it stands for 250 s of traffic.
constexpr int CanRecords = 1000000;

// A gzip version-2 CAN log: one channel, 4,000 frames/s, 8 data bytes.
QString writeCanLog(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("can0.log.gz"));
    gzFile out = gzopen(QFile::encodeName(path).constData(), "wb6");
    QByteArray buffer;
    buffer.reserve(31 * 65536);
    // The width of the argument's type decides how many bytes go out, so the casts at the calls
    // below fix the file layout. Dropping or changing one would shift every later field.
    auto put = [&buffer](auto value) {
        uchar b[sizeof value];
        qToLittleEndian(value, b);
        buffer.append(reinterpret_cast<const char*>(b), int(sizeof b));
    };
    // The header is 4 + 8 = 12 bytes, which is why the readers below consume 12 bytes before their
    // first record.
    put(qint32(2));
    put(qint64(0));
    for (int i = 0; i < CanRecords; ++i) {
        // A record is 8 + 8 + 2 + 4 + 1 + 8 = 31 bytes. The first time is in nanoseconds with a 1
        // ms offset, the second in microseconds from zero: frame 4 gets 2,000,000 and 1,000. The
        // identifier wraps to 0 at frame 2048.
        put(qint64(1000000 + qint64(i) * 250000));
        put(qint64(qint64(i) * 250));
        put(qint16(0));
        put(quint32(i & 0x7ff));
        buffer.append(char(8));
        buffer.append(QByteArray(8, char(i)));
        // Flushing 64 bytes before the reserved size leaves room for one more 31-byte record, so
        // the buffer never has to grow.
        if (buffer.size() >= 31 * 65536 - 64) {
            gzwrite(out, buffer.constData(), unsigned(buffer.size()));
            buffer.clear();
        }
    }
    // Writes the records left since the last flush inside the loop; without it the log would end
    // early.
    gzwrite(out, buffer.constData(), unsigned(buffer.size()));
    gzclose(out);
    return path;
}

// Records per second of a bare gzread of the file in 31-byte records.
double inflateRecordsPerSecond(const QString& path)
{
    gzFile in = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!in)
        return 0;
    // zlib accepts a new buffer size only before the first read, so this has to precede the header
    // read.
    gzbuffer(in, 1 << 16);
    QElapsedTimer timer;
    timer.start();
    char record[31];
    gzread(in, record, 12);
    qint64 n = 0;
    quint64 sum = 0;
    // A short read, the end of the file or a read error (-1) all end the loop, so only whole
    // records count.
    while (gzread(in, record, 31) == 31) {
        // Summing a byte of each record, with the sum handed to DoNotOptimize, gives the loop a
        // result that the compiler must keep.
        sum += uchar(record[0]);
        ++n;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    gzclose(in);
    benchmark::DoNotOptimize(sum);
    return seconds > 0 ? double(n) / seconds : 0;
}

// The floor of the conversion; the records written, -1 on failure.
qint64 plainCanConvert(const QString& path, const QString& target)
{
    gzFile in = gzopen(QFile::encodeName(path).constData(), "rb");
    QFile out(target);
    if (!in || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Either open may have failed, so the gzip handle is closed only if it exists.
        if (in)
            gzclose(in);
        return -1;
    }
    gzbuffer(in, 1 << 16);
    char record[31];
    gzread(in, record, 12);
    qint64 n = 0;
    char frame[33];
    while (gzread(in, record, 31) == 31) {
        const auto* r = reinterpret_cast<const uchar*>(record);
        // The source fields are little-endian and the output big-endian. The microsecond time at
        // offset 8 goes first and the nanosecond time from offset 0 second, so the two swap
        // places.
        const qint64 time = qFromLittleEndian<qint64>(r + 8);
        qToBigEndian<qint64>(time, frame);
        qToBigEndian<qint64>(qFromLittleEndian<qint64>(r), frame + 8);
        // The 16-bit channel widens to 32 bits with its sign: 0 stays 0, while -1 would become
        // 0xffffffff. This widening accounts for the 33 output bytes against 31 read.
        qToBigEndian<quint32>(quint32(qFromLittleEndian<qint16>(r + 16)), frame + 16);
        qToBigEndian<quint32>(qFromLittleEndian<quint32>(r + 18), frame + 20);
        frame[24] = record[22];
        memcpy(frame + 25, record + 23, 8);
        out.write(frame, sizeof frame);
        ++n;
    }
    gzclose(in);
    out.close();
    // Closing and removing the file happen inside the caller's timed section, so they count
    // towards the floor's time.
    out.remove();
    return n;
}

// Reads a converted log back and counts its records, leaving out those with flag bit 0x10000 set.
// Returns -1 if the file can't be opened or a record can't be read, which can't match the expected
// count.
qint64 framesIn(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::BigEndian);
    quint64 magic;
    QString header;
    // Both values are read only to move the stream to the first record.
    s >> magic >> header;
    qint64 n = 0;
    while (!s.atEnd()) {
        KyReference<KyCANFrameData> r(KyCANFrameData::read(s));
        if (!r)
            return -1;
        if (!(r->getFlags() & 0x10000))
            ++n;
    }
    return n;
}

// Prepares a converter that is never started as a thread here: the benchmarks call its import
// methods directly, on their own thread. It holds a raw project pointer, so callers declare the
// project first and it outlives the converter.
std::unique_ptr<KySessionImportConverterThread> newThread(KyProject* project)
{
    std::unique_ptr<KySessionImportConverterThread> thread(
        new KySessionImportConverterThread(project, QString(), nullptr, false));
    thread->session = KyReference<KySession>(new KySession(project->getRecordTimer()));
    thread->session->setObjectID(project->nextObjectID());
    thread->session->createSessionSubDirectory(project);
    return thread;
}

// Only the import call is inside the first timer; project setup and reading the result back stay
// out of it. Each run gets its own project directory, p0, p1 and so on.
void BM_PhoneCanLogConvert(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeCanLog(dir);
    double seconds = 0;
    double floorSeconds = 0;
    bool same = true;
    int run = 0;
    for (auto _ : state) {
        KyReference<KyProject> project(
            new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("p%1").arg(run++))));
        auto thread = newThread(project.data());
        QFile input(path);
        QElapsedTimer timer;
        timer.start();
        const bool ok = thread->importCANData(input, 0);
        seconds += double(timer.nsecsElapsed()) / 1e9;
        const auto files = thread->session->getLogDataFileList();
        // One failed run is enough to clear this for good, and the rate is then reported as 0
        // instead of a figure for incomplete output.
        same = same && ok && files.size() == 1 && framesIn(files.first()->getPathAndFileName()) == CanRecords;
        qint64 plain = 0;
        floorSeconds +=
            benchSecondsOf([&] { plain = plainCanConvert(path, dir.filePath(QStringLiteral("floor.bin"))); });
        same = same && plain == CanRecords;
    }
    const double records = double(CanRecords) * double(state.iterations());
    state.counters["records_per_s"] = benchmark::Counter(same ? records / seconds : 0);
    benchReportFloor(state, "records_per_s", same ? records / seconds : 0, records / floorSeconds);
    state.counters["inflate_records_per_s"] = inflateRecordsPerSecond(path);
}
// The registered time covers the whole loop body, including setup, checking and the floor, so the
// conversion speed is to be read from the counters.
BENCHMARK(BM_PhoneCanLogConvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int VideoFrames = 300;

void BM_PhoneVideoConvert(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("video.mp4"));
    // A missing ffmpeg also gives a nonzero result here, so the benchmark is skipped before its
    // loop starts.
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-frames:v",
                           QString::number(VideoFrames), "-c:v", "libx264", "-pix_fmt", "yuv420p", video})
        != 0) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    cvInitCapture();
    double seconds = 0;
    qint64 frames = 0;
    int run = 0;
    for (auto _ : state) {
        KyReference<KyProject> project(
            new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("p%1").arg(run++))));
        auto thread = newThread(project.data());
        QElapsedTimer timer;
        timer.start();
        // The counter was already advanced for the project directory, so project p0 goes with
        // out1.avi.
        thread->convertMP4toAVI(video, dir.filePath(QStringLiteral("out%1.avi").arg(run)));
        seconds += double(timer.nsecsElapsed()) / 1e9;
        // Derives the frame count from the converted length, using the 30 frames/s of the
        // generated clip: 10,000,000 us gives 300. The division rounds down, so 9,999,999 us gives
        // 299. Changing the clip's rate means changing this factor too.
        frames += thread->videoLengthInUs * 30 / 1000000;
    }
    const double ours = seconds > 0 ? double(frames) / seconds : 0;
    // The writer's encoder and settings for "h264" without options: libx264,
    // preset veryfast, tune zerolatency, CRF 23, one thread, yuv420p.
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                     {"-v", "error", "-y", "-i", video, "-c:v", "libx264", "-preset", "veryfast",
                                      "-tune", "zerolatency", "-crf", "23", "-threads", "1", "-pix_fmt", "yuv420p",
                                      dir.filePath(QStringLiteral("ffmpeg.avi"))});
    // The time includes starting the ffmpeg process. A failed run gives 0, which the percentage
    // below tests for before dividing.
    const double ffmpeg = rc == 0 ? VideoFrames / (double(timer.nsecsElapsed()) / 1e9) : 0;
    state.counters["frames_per_s"] = ours;
    state.counters["ffmpeg_frames_per_s"] = ffmpeg;
    state.counters["pct_of_ffmpeg"] = ffmpeg > 0 ? 100.0 * ours / ffmpeg : 0;
    benchReportFloor(state, "frames_per_s", ours, ffmpeg);
}
BENCHMARK(BM_PhoneVideoConvert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
