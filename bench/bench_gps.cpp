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
#include <benchmark/benchmark.h>

#include "kygpsdata.h"
#include "kynmeaparser.h"
#include "kyreference.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QVector>
#include <QtCore/QTemporaryDir>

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

BENCHMARK(BM_NmeaParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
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
