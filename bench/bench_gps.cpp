// GPS benchmarks.
//
// BM_NmeaParse: a generated NMEA log of a 10 Hz receiver over 1,000 s: GGA
// and RMC every 100 ms, three GSV sentences (the last with one satellite)
// once a second, 23,000 lines with their line ends, fed to KyNMEAParser at
// its default update rate (1000 ms, one fix a second) with the receiver's
// line times; sentences_per_s. In the same run gpsd's own decoder reads the
// same log from a file (gpsdecode -d -j, its process start included);
// gpsdecode_sentences_per_s, 0 when gpsdecode is missing or fails.
// BM_NmeaParseFixPerCycle: the same log at a 100 ms update rate, a fix for
// every cycle (about one per 2.3 lines): what building fixes adds (most of
// it the local date-time of each fix).
// BM_GpsSerialCapture: a writer thread writes 100,000 GGA and RMC lines flat
// out into the master side of a pseudo terminal; a GPS source capturing the
// slave side as its serial receiver reads them on a capture thread of its
// own (setupSourceForCapture, then captureFrame until every line came);
// lines_per_s counts the lines the source parsed, from the first write to
// the last line read, and is 0 when a line was lost.
#include <benchmark/benchmark.h>

#include "kygpsdata.h"
#include "kygpssource.h"
#include "kynmeaparser.h"
#include "kyreference.h"
#include "kytimer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QVector>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Seconds = 1000;
constexpr int CyclesPerSecond = 10;
constexpr qint64 CycleUs = 100000;
constexpr qint64 LineUs = 1000;

QString sentence(const QString& body)
{
    uchar sum = 0;
    for (QChar c : body)
        sum ^= uchar(c.toLatin1());
    return QLatin1Char('$') + body + QLatin1Char('*') + QString::asprintf("%02X", sum) + QStringLiteral("\r\n");
}

struct Line
{
    qint64 timeUs; // receiver clock
    QString text;
};

// A drive north-east from 48.1 N 11.5 E at about 50 km/h.
QVector<Line> generatedLog()
{
    QVector<Line> lines;
    for (int second = 0; second < Seconds; ++second) {
        for (int cycle = 0; cycle < CyclesPerSecond; ++cycle) {
            const int i = second * CyclesPerSecond + cycle;
            qint64 at = i * CycleUs;
            const QString time = QString::asprintf("08%02d%02d.%d0", (second / 60) % 60, second % 60, cycle);
            const QString lat = QString::asprintf("48%07.4f", 6.0 + i * 0.00075);
            const QString lon = QString::asprintf("011%07.4f", 30.0 + i * 0.00075);
            lines.append({at, sentence(QStringLiteral("GPGGA,%1,%2,N,%3,E,1,09,0.9,%4,M,47.1,M,,")
                                           .arg(time, lat, lon)
                                           .arg(510.0 + (i % 100) * 0.1, 0, 'f', 1))});
            const QString rmc = QStringLiteral("GPRMC,%1,A,%2,N,%3,E,027.0,045.0,180425,002.4,E");
            lines.append({at += LineUs, sentence(rmc.arg(time, lat, lon))});
            if (cycle != 0)
                continue;
            const QString gsv1 = QStringLiteral("GPGSV,3,1,09,02,14,035,41,05,67,291,46,07,20,120,39,09,09,331,33");
            const QString gsv2 = QStringLiteral("GPGSV,3,2,09,13,45,076,44,15,28,201,38,18,05,255,27,21,31,161,40");
            lines.append({at += LineUs, sentence(gsv1)});
            lines.append({at += LineUs, sentence(gsv2)});
            lines.append({at += LineUs, sentence(QStringLiteral("GPGSV,3,3,09,30,71,%1,47").arg(300 + second % 50))});
        }
    }
    return lines;
}

// gpsdecode reading the log file; sentences per second, 0 when it does not
// run or reports no fix.
double gpsdecodeRate(const QVector<Line>& lines)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gpsdecode"));
    QTemporaryDir dir;
    if (program.isEmpty() || !dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("drive.nmea"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    for (const Line& line : lines)
        file.write(line.text.toLatin1());
    file.close();

    QProcess gpsdecode;
    gpsdecode.setStandardInputFile(path);
    QElapsedTimer t;
    t.start();
    gpsdecode.start(program, {QStringLiteral("-d"), QStringLiteral("-j")});
    if (!gpsdecode.waitForStarted(10000))
        return 0;
    QByteArray out;
    while (gpsdecode.state() != QProcess::NotRunning) {
        gpsdecode.waitForReadyRead(1000);
        out += gpsdecode.readAllStandardOutput();
    }
    out += gpsdecode.readAllStandardOutput();
    const double s = t.nsecsElapsed() / 1e9;
    if (gpsdecode.exitCode() != 0 || !out.contains("\"class\":\"TPV\""))
        return 0;
    return s > 0 ? lines.size() / s : 0;
}

} // namespace

static void parseLog(benchmark::State& state, int updateRateInMs, bool withGpsdecode)
{
    static const QVector<Line> lines = generatedLog();
    KyReference<KyNMEAParser> parser(new KyNMEAParser);
    parser->setUpdateRateInMs(updateRateInMs);
    qint64 fixes = 0;
    for (auto _ : state) {
        parser->reset();
        for (const Line& line : lines) {
            KyReference<KyGPSData> fix = parser->parse(line.timeUs, line.text);
            if (fix)
                ++fixes;
            benchmark::DoNotOptimize(fix.data());
        }
    }
    state.counters["sentences_per_s"] =
        benchmark::Counter(double(lines.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["fixes_per_run"] = double(fixes) / qMax<qint64>(1, state.iterations());
    if (withGpsdecode) {
        // Once per process: the benchmark is entered several times while it
        // settles on an iteration count.
        static const double gpsdecode = gpsdecodeRate(lines);
        state.counters["gpsdecode_sentences_per_s"] = gpsdecode;
    }
}

static void BM_NmeaParse(benchmark::State& state)
{
    parseLog(state, 1000, true);
}

static void BM_NmeaParseFixPerCycle(benchmark::State& state)
{
    parseLog(state, int(CycleUs / 1000) - 1, false);
}

namespace {

// The capture hooks, called from the benchmark's capture thread.
class BenchGPSSource : public KyGPSSource
{
public:
    using KyGPSSource::KyGPSSource;
    using KyGPSSource::captureFrame;
    using KyGPSSource::finishCapture;
    using KyGPSSource::setupSourceForCapture;

protected:
    ~BenchGPSSource() override = default;
};

constexpr int CaptureLines = 100000;

} // namespace

static void BM_GpsSerialCapture(benchmark::State& state)
{
    QByteArray log;
    for (int i = 0; i < CaptureLines / 2; ++i) {
        const QString time = QString::asprintf("08%02d%02d.%d0", (i / 600) % 60, (i / 10) % 60, i % 10);
        log += sentence(QStringLiteral("GPGGA,%1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").arg(time))
                   .toLatin1();
        log += sentence(QStringLiteral("GPRMC,%1,A,4807.038,N,01131.000,E,022.4,084.4,180425,003.1,W").arg(time))
                   .toLatin1();
    }
    double linesPerSecond = 0;
    bool lost = false;
    for (auto _ : state) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            state.SkipWithError("no pseudo terminal");
            return;
        }
        termios raw {};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);

        KyReference<BenchGPSSource> source(
            new BenchGPSSource(nullptr, QStringLiteral("RS232://") + QString::fromLocal8Bit(name), QString()));
        std::atomic<int> lines{0};
        QObject::connect(source.get(), &KyGPSSource::nmeaLineReceived, source.get(),
                         [&lines](const QString&) { lines.fetch_add(1, std::memory_order_relaxed); },
                         Qt::DirectConnection);
        KyReference<KyTimerBase> clock(new KyTimer);
        source->setCaptureTimer(clock.get());
        std::atomic<bool> ready{false};
        std::atomic<bool> failed{false};
        std::atomic<bool> finished{false};
        std::thread capture([&] {
            if (!source->setupSourceForCapture()) {
                failed = true;
                ready = true;
                return;
            }
            ready = true;
            bool flag = false;
            // Ends once every line came, or after a second without a new one.
            int last = -1;
            QElapsedTimer idle;
            idle.start();
            while (lines.load() < CaptureLines) {
                benchmark::DoNotOptimize(source->captureFrame(100, clock.get(), flag).data());
                if (lines.load() != last) {
                    last = lines.load();
                    idle.restart();
                } else if (idle.elapsed() > 1000) {
                    break;
                }
            }
            source->finishCapture();
            finished = true;
        });
        while (!ready)
            std::this_thread::yield();
        if (failed) {
            capture.join();
            ::close(master);
            ::close(slave);
            state.SkipWithError("the serial port did not open");
            return;
        }
        QElapsedTimer took;
        took.start();
        qint64 done = 0;
        while (done < log.size()) {
            const ssize_t n = ::write(master, log.constData() + done, size_t(log.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // The capture thread ends on its own once lines stop coming.
        while (lines.load() < CaptureLines && !finished.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = took.nsecsElapsed() / 1e9;
        capture.join();
        ::close(master);
        ::close(slave);
        if (lines.load() != CaptureLines)
            lost = true;
        linesPerSecond = CaptureLines / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["lines_per_s"] = lost ? 0 : linesPerSecond;
}

BENCHMARK(BM_NmeaParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GpsSerialCapture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_NmeaParseFixPerCycle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
