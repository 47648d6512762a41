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
// Floors: the parses measure, after their loop, the same lines through a
// plain parser (checksum checked, fields split at commas and converted, a
// plain fix made at the same update rate with its UTC date-time);
// floor_sentences_per_s. BM_GpsSerialCapture runs, after each run, the same
// writer against a bare read loop on the slave side splitting lines and
// parsing them plainly; floor_lines_per_s. ratio_to_floor beside each.
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "kygpsdata.h"
#include "kygpssource.h"
#include "kynmeaparser.h"
#include "kyreference.h"
#include "kytimer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QVector>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

#include <memory>

#include <poll.h>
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
    Line(qint64 time, const QString& sentence) : timeUs(time), text(sentence), bytes(sentence.toLatin1()) {}
    qint64 timeUs; // receiver clock
    QString text;
    QByteArray bytes; // as the source reads it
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
        file.write(line.bytes);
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

// The floor's parser: what a fix needs from GGA, RMC and GSV sentences.
struct PlainFix
{
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double speed = 0;
    double course = 0;
    double hdop = 0;
    int satellites = 0;
    int inView = 0;
    QDateTime time;
};

class PlainNmea
{
public:
    explicit PlainNmea(int updateRateInMs) : m_rateUs(qint64(updateRateInMs) * 1000) {}

    // A new fix when the update rate has passed since the last one.
    std::unique_ptr<PlainFix> parse(qint64 timeUs, const QString& line)
    {
        const int star = line.lastIndexOf(QLatin1Char('*'));
        if (!line.startsWith(QLatin1Char('$')) || star < 0)
            return nullptr;
        uchar sum = 0;
        for (int i = 1; i < star; ++i)
            sum ^= uchar(line.at(i).toLatin1());
        bool ok = false;
        if (line.midRef(star + 1, 2).toUInt(&ok, 16) != sum || !ok)
            return nullptr;
        const QVector<QStringRef> f = line.midRef(1, star - 1).split(QLatin1Char(','));
        const QStringRef type = f.at(0).mid(2);
        if (type == QLatin1String("GGA") && f.size() >= 10) {
            m_clock = f.at(1).toString();
            m_fix.latitude = degrees(f.at(2), f.at(3));
            m_fix.longitude = degrees(f.at(4), f.at(5));
            m_fix.satellites = f.at(7).toInt();
            m_fix.hdop = f.at(8).toDouble();
            m_fix.altitude = f.at(9).toDouble();
        } else if (type == QLatin1String("RMC") && f.size() >= 10) {
            m_fix.speed = f.at(7).toDouble() * 1.852;
            m_fix.course = f.at(8).toDouble();
            m_date = f.at(9).toString();
        } else if (type == QLatin1String("GSV") && f.size() >= 4) {
            m_fix.inView = f.at(3).toInt();
        }
        if (m_last >= 0 && timeUs - m_last < m_rateUs)
            return nullptr;
        m_last = timeUs;
        std::unique_ptr<PlainFix> fix(new PlainFix(m_fix));
        const auto number = [](const QString& text, int at, int length) { return text.midRef(at, length).toInt(); };
        fix->time = QDateTime(QDate(2000 + number(m_date, 4, 2), number(m_date, 2, 2), number(m_date, 0, 2)),
                              QTime(number(m_clock, 0, 2), number(m_clock, 2, 2), number(m_clock, 4, 2),
                                    int(m_clock.midRef(6).toDouble() * 1000)),
                              Qt::UTC);
        return fix;
    }

private:
    static double degrees(const QStringRef& value, const QStringRef& side)
    {
        const double v = value.toDouble();
        const double d = int(v / 100) + (v - 100 * int(v / 100)) / 60;
        return side == QLatin1String("S") || side == QLatin1String("W") ? -d : d;
    }

    const qint64 m_rateUs;
    qint64 m_last = -1;
    PlainFix m_fix;
    QString m_clock;
    QString m_date;
};

} // namespace

static void parseLog(benchmark::State& state, int updateRateInMs, bool withGpsdecode)
{
    static const QVector<Line> lines = generatedLog();
    KyReference<KyNMEAParser> parser(new KyNMEAParser);
    parser->setUpdateRateInMs(updateRateInMs);
    qint64 fixes = 0;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        parser->reset();
        for (const Line& line : lines) {
            KyReference<KyGPSData> fix = parser->parse(line.timeUs, line.bytes);
            if (fix)
                ++fixes;
            benchmark::DoNotOptimize(fix.data());
        }
    }
    const double rate = double(lines.size()) * double(state.iterations()) / (wall.nsecsElapsed() / 1e9);
    const double floorSeconds = benchSecondsOf([&] {
        PlainNmea plain(updateRateInMs);
        for (const Line& line : lines)
            benchmark::DoNotOptimize(plain.parse(line.timeUs, line.text).get());
    });
    state.counters["sentences_per_s"] = rate;
    benchReportFloor(state, "sentences_per_s", rate, lines.size() / floorSeconds);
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

// A pseudo terminal pair in raw mode; false when none.
bool openRawPty(int& master, int& slave, char* name)
{
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    return true;
}

// Writes all of log into fd.
void writeAll(int fd, const QByteArray& log)
{
    qint64 done = 0;
    while (done < log.size()) {
        const ssize_t n = ::write(fd, log.constData() + done, size_t(log.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

// The floor of the capture: the same writer on the master side, a bare read
// loop on the slave side splitting lines and parsing each plainly. Lines
// per second from the first write to the last line; 0 when one was lost.
double bareSerialCaptureRate(const QByteArray& log)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (!openRawPty(master, slave, name))
        return 0;
    int lines = 0;
    QElapsedTimer took;
    took.start();
    std::thread reader([&] {
        PlainNmea parser(1000);
        QElapsedTimer clock;
        clock.start();
        QByteArray pending;
        char buffer[4096];
        while (lines < CaptureLines) {
            pollfd p{slave, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::read(slave, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, int(n));
            int start = 0;
            int end;
            while ((end = pending.indexOf('\n', start)) >= 0) {
                const QString line = QString::fromLatin1(pending.constData() + start, end + 1 - start);
                benchmark::DoNotOptimize(parser.parse(clock.nsecsElapsed() / 1000, line).get());
                ++lines;
                start = end + 1;
            }
            pending.remove(0, start);
        }
    });
    writeAll(master, log);
    reader.join();
    const double seconds = took.nsecsElapsed() / 1e9;
    ::close(master);
    ::close(slave);
    return lines == CaptureLines ? CaptureLines / seconds : 0;
}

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
    double floorLinesPerSecond = 0;
    bool lost = false;
    for (auto _ : state) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (!openRawPty(master, slave, name)) {
            state.SkipWithError("no pseudo terminal");
            return;
        }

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
        writeAll(master, log);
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
        floorLinesPerSecond = bareSerialCaptureRate(log);
    }
    state.counters["lines_per_s"] = lost ? 0 : linesPerSecond;
    benchReportFloor(state, "lines_per_s", lost ? 0 : linesPerSecond, floorLinesPerSecond);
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
