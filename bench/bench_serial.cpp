// Serial source benchmarks.
//
// BM_VeDirectParse: a battery monitor's VE.Direct text in memory, 10,000
// records of two blocks each (PID, V, I, P, CE, SOC, TTG and the monitor's
// other labels; H1 .. H18), every block with its checksum and a HEX message
// between the records, fed to the VE.Direct block reader in 1024-byte
// pieces as the serial port delivers them, on a running clock; every block
// is checked and every record built. records_per_s; 0 when a record is
// missing or carries other values than were written. (A device sends one
// record a second.)
//
// BM_MindWaveParse: a MindWave headset's serial traffic, 200 seconds of it
// (512 packets a second: 511 raw-wave packets of 8 bytes and one of 36 bytes
// with signal quality, the eight band powers, attention and meditation),
// read from an in-memory device by the MindWave reader as the raw serial
// capture runs it while bytes are available; each packet becomes a record.
// packets_per_s; 0 when a packet is lost or altered. (A headset sends 513
// packets a second.)
//
// BM_SerialTextCapture: 100,000 numbered 64-byte lines written flat out into
// a socat pty pair whose near end a raw serial source captures in text mode
// at 115200 bit/s, recording through a project (arm, record, stop).
// bytes_per_s: the bytes over the time from the first write to the last
// record reaching the source's listener; 0 when the log does not hold every
// line, unaltered and in order. pty_bytes_per_s: the same bytes read by a
// plain loop of 1024-byte reads from the near end of a second pair.
//
// Floors in the same run (floor_<figure>, ratio_to_floor; wall clock): the
// parses, after their loop, run the same bytes through a plain parser
// (VE.Direct: lines split at their line ends and tabs, every block's byte
// sum checked, values converted with strtol, a record of plain values per
// two blocks; MindWave: sync bytes, length and checksum checked by hand,
// each packet copied into a plain record); the capture's floor is
// pty_bytes_per_s.
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "benchproject.h"
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kymindwavereader.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyrawrs232data.h"
#include "kyrawrs232source.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestserialports.h"
#include "kytestsocatpty.h"
#include "kytimer.h"
#include "kyvictroneddata.h"
#include "kyvictronedreader.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray veBlock(const QByteArray& fields)
{
    QByteArray block;
    for (const QByteArray& field : fields.split(',')) {
        const int eq = field.indexOf('=');
        block += "\r\n" + field.left(eq) + '\t' + field.mid(eq + 1);
    }
    block += "\r\nChecksum\t";
    unsigned sum = 0;
    for (char c : block)
        sum += uchar(c);
    block += char(uchar((256 - sum % 256) % 256));
    return block;
}

// Record k: V = 12000 + k mV, SOC = k % 1000, H18 = k.
QByteArray veRecord(int k)
{
    return veBlock(QByteArray("PID=0xA389,V=") + QByteArray::number(12000 + k)
                   + ",VS=13050,I=-1520,P=-19,CE=-2500,SOC=" + QByteArray::number(k % 1000)
                   + ",TTG=600,Alarm=OFF,Relay=OFF,AR=0,BMV=712 Smart,FW=0408,MON=0")
        + veBlock(QByteArray("H1=-55000,H2=-1000,H3=0,H4=3,H5=0,H6=-120000,H7=11500,H8=14800,H9=3600,H10=1,"
                             "H11=0,H12=0,H15=-12,H16=13000,H17=80,H18=")
                  + QByteArray::number(k))
        + ":A0102000543\n";
}

// The floor's VE.Direct record: the numbers of its fields in order.
struct PlainVeRecord
{
    std::vector<long> values;
};

// The plain VE.Direct parser; the records of good blocks.
std::vector<PlainVeRecord> plainVeDirect(const QByteArray& text)
{
    std::vector<PlainVeRecord> records;
    PlainVeRecord current;
    int blocks = 0;
    unsigned sum = 0;
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == ':') { // a HEX message, up to its line end
            const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
            p = eol ? eol + 1 : end;
            continue;
        }
        if (end - p < 2 || p[0] != '\r' || p[1] != '\n') {
            ++p;
            continue;
        }
        sum += '\r' + '\n';
        p += 2;
        const char* tab = static_cast<const char*>(memchr(p, '\t', size_t(end - p)));
        if (!tab)
            break;
        for (const char* c = p; c <= tab; ++c)
            sum += uchar(*c);
        const bool checksum = tab - p == 8 && memcmp(p, "Checksum", 8) == 0;
        p = tab + 1;
        if (checksum) {
            if (p < end)
                sum += uchar(*p++);
            if (sum % 256 == 0 && ++blocks == 2) {
                records.push_back(std::move(current));
                current = PlainVeRecord();
                blocks = 0;
            }
            sum = 0;
            continue;
        }
        const char* value = p;
        while (p < end && *p != '\r')
            sum += uchar(*p++);
        current.values.push_back(std::strtol(QByteArray(value, int(p - value)).constData(), nullptr, 0));
    }
    return records;
}

void BM_VeDirectParse(benchmark::State& state)
{
    constexpr int Records = 10000;
    QByteArray text;
    for (int k = 0; k < Records; ++k)
        text += veRecord(k);
    KyReference<KyTimer> clock(new KyTimer);
    QVector<KyReference<KyVictronEdData>> out;
    out.reserve(Records);
    bool allGood = true;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        KyVictronEdReader reader;
        out.clear();
        for (int at = 0; at < text.size(); at += 1024)
            reader.feed(text.constData() + at, qMin(1024, text.size() - at), clock.data(), out);
        seconds += wall.nsecsElapsed() / 1e9;
        state.PauseTiming();
        bool good = out.size() == Records && reader.failedBlockCount() == 0;
        for (int k = 0; good && k < Records; ++k) {
            const KyVictronEdData* r = out.at(k).data();
            good = r->getRawValue(0) == 12000 + k && r->getRawValue(4) == k % 1000 && r->getRawValue(23) == k
                && r->getRawValue(11) == -120000;
        }
        allGood = allGood && good;
        state.ResumeTiming();
    }
    state.counters["records_per_s"] = benchmark::Counter(
        allGood ? double(Records) * double(state.iterations()) : 0.0, benchmark::Counter::kIsRate);
    size_t plainRecords = 0;
    const double floorSeconds = benchSecondsPerCall([&] { plainRecords = plainVeDirect(text).size(); });
    if (plainRecords != size_t(Records))
        state.SkipWithError("the floor's parser lost records");
    benchReportFloor(state, "records_per_s", allGood ? Records * double(state.iterations()) / seconds : 0.0,
                     Records / floorSeconds);
    state.counters["bytes_per_record"] = double(text.size()) / Records;
}

} // namespace

BENCHMARK(BM_VeDirectParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

namespace {

QByteArray mindWavePacket(const QByteArray& payload)
{
    return QByteArray("\xaa\xaa", 2) + char(payload.size()) + payload
        + char(KyMindWaveReader::checksum(payload.constData(), payload.size()));
}

// seconds of headset traffic; packets: how many packets it holds.
QByteArray mindWaveTraffic(int seconds, int& packets)
{
    QByteArray traffic;
    packets = 0;
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 511; ++i) {
            const quint16 raw = quint16((s * 511 + i) % 4096 - 2048);
            traffic += mindWavePacket(QByteArray::fromHex("8002") + char(raw >> 8) + char(raw & 0xff));
            ++packets;
        }
        QByteArray power = QByteArray::fromHex("0200" "8318");
        for (int k = 0; k < 24; ++k)
            power += char((s + k * 37) & 0xff);
        traffic += mindWavePacket(power + QByteArray::fromHex("0435" "052a"));
        ++packets;
    }
    return traffic;
}

// The plain MindWave parser: packets found whole with a good checksum, each
// copied into a plain record.
int plainMindWave(const QByteArray& traffic)
{
    std::vector<QByteArray> records;
    const auto* p = reinterpret_cast<const uchar*>(traffic.constData());
    const int size = traffic.size();
    int at = 0;
    while (at + 4 <= size) {
        if (p[at] != 0xAA || p[at + 1] != 0xAA) {
            ++at;
            continue;
        }
        const int length = p[at + 2];
        if (length > 169 || at + 4 + length > size) {
            ++at;
            continue;
        }
        unsigned sum = 0;
        for (int i = 0; i < length; ++i)
            sum += p[at + 3 + i];
        if (uchar(~sum) != p[at + 3 + length]) {
            ++at;
            continue;
        }
        records.emplace_back(traffic.constData() + at, length + 4);
        at += length + 4;
    }
    return int(records.size());
}

void BM_MindWaveParse(benchmark::State& state)
{
    int expected = 0;
    QByteArray traffic = mindWaveTraffic(200, expected);
    qint64 packets = 0;
    double seconds = 0;
    bool intact = true;
    for (auto _ : state) {
        QBuffer device(&traffic);
        device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        KyMindWaveReader reader;
        QByteArray packet;
        int count = 0;
        qint64 position = 0;
        QElapsedTimer timer;
        timer.start();
        while (device.bytesAvailable() > 0) {
            if (!reader.run(device, packet))
                break;
            if (!reader.isComplete())
                continue;
            reader.restart();
            KyReference<KyRawRS232Data> record(
                new KyRawRS232Data(KyRawRS232Data::Received, packet, count, count + 1, 0, 0));
            // Every packet comes out whole and in order.
            if (record->data() != QByteArray::fromRawData(traffic.constData() + position, packet.size()))
                intact = false;
            position += packet.size();
            ++count;
        }
        const double elapsed = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        intact = intact && count == expected && position == traffic.size();
        packets += count;
    }
    const double rate = intact && seconds > 0 ? double(packets) / seconds : 0.0;
    state.counters["packets_per_s"] = rate;
    int plain = 0;
    const double floorSeconds = benchSecondsPerCall([&] { plain = plainMindWave(traffic); });
    if (plain != expected)
        state.SkipWithError("the floor's parser lost packets");
    benchReportFloor(state, "packets_per_s", rate, expected / floorSeconds);
}

} // namespace

BENCHMARK(BM_MindWaveParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- raw serial

namespace {

constexpr int TextLines = 100000;
constexpr int TextLineBytes = 64;

// Line i: its number in ten digits, a blank, filler, a line feed; 64 bytes.
QByteArray numberedLine(int i)
{
    QByteArray line = QByteArray::number(i).rightJustified(10, '0') + ' ';
    for (int k = line.size(); k < TextLineBytes - 1; ++k)
        line += char('a' + (i + k) % 26);
    return line + '\n';
}

QByteArray numberedLines()
{
    QByteArray all;
    all.reserve(TextLines * TextLineBytes);
    for (int i = 0; i < TextLines; ++i)
        all += numberedLine(i);
    return all;
}

// Opens a pty end raw; -1 when it cannot.
int openRaw(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio {};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Writes all of bytes to path on a thread of its own, flat out.
std::thread writeFlatOut(const QString& path, const QByteArray& bytes, std::atomic<bool>& failed)
{
    return std::thread([path, &bytes, &failed] {
        const int fd = openRaw(path, O_WRONLY);
        if (fd < 0) {
            failed = true;
            return;
        }
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(std::min<qint64>(65536, bytes.size() - done)));
            if (n > 0)
                done += n;
            else if (errno != EINTR && errno != EAGAIN) {
                failed = true;
                break;
            }
        }
        ::close(fd);
    });
}

// A plain loop reading 1024 bytes at a time from the near end while the far
// end is written flat out: bytes per second, 0 when the bytes differ.
double plainPtyRate(const QByteArray& bytes)
{
    KyTestSocatPty pair;
    if (!pair.isReady())
        return 0;
    const int fd = openRaw(pair.nearEnd(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::atomic<bool> failed{false};
    QByteArray got;
    got.reserve(bytes.size());
    QElapsedTimer timer;
    timer.start();
    std::thread writer = writeFlatOut(pair.farEnd(), bytes, failed);
    char buffer[1024];
    while (got.size() < bytes.size() && !failed) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, int(n));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    writer.join();
    ::close(fd);
    return got == bytes ? bytes.size() / seconds : 0;
}

} // namespace

static void BM_SerialTextCapture(benchmark::State& state)
{
    const QByteArray bytes = numberedLines();
    double rate = 0;
    double ptyRate = 0;
    for (auto _ : state) {
        KyTestSocatPty pair;
        if (!pair.isReady()) {
            state.SkipWithError(qPrintable(pair.errorString()));
            return;
        }
        KyTestSerialPorts ports;
        ports.add(pair.nearPort());
        QTemporaryDir dir;
        KyReference<KyProject> project(new KyProject(QStringLiteral("Bench"), dir.path()));
        KyReference<KyRawRS232Source> source(new KyRawRS232Source(project.data()));
        source->setDevice(0);
        source->setBaudRateIndex(6);
        source->setDataMode(KyRawRS232Source::TextData);
        source->setObjectID(project->nextObjectID());
        project->addDataSource(source.data());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        if (!benchArmProject(project.data()) || !project->startRecord(QStringLiteral("Run"), QString())) {
            state.SkipWithError("the project did not record");
            return;
        }

        // A line is stamped from when its first byte reached the line, as
        // many character times back as bytes were waiting (up to 88 ms at
        // 115200 bit/s); the pty brings them at once, so the lines start a
        // moment after the log's time zero, which would not keep earlier ones.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::atomic<bool> failed{false};
        QElapsedTimer timer;
        timer.start();
        std::thread writer = writeFlatOut(pair.farEnd(), bytes, failed);
        int seen = 0;
        qint64 lastNs = 0;
        QElapsedTimer quiet;
        quiet.start();
        // Until every line came, or nothing came for 2 s.
        while (seen < TextLines && quiet.elapsed() < 2000) {
            KyRefCountingObjBase* object = listener->get(50);
            if (!object)
                continue;
            object->unref();
            ++seen;
            lastNs = timer.nsecsElapsed();
            quiet.restart();
        }
        writer.join();
        source->releaseDataQueue(listener);

        bool seekDone = false;
        QObject::connect(project.data(), &KyProject::seekDone, [&] { seekDone = true; });
        project->stop();
        QElapsedTimer wait;
        wait.start();
        while (!seekDone && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        // Every line in the log, in order and unaltered.
        int intact = 0;
        KyReference<KyLogDataFile> file;
        if (KySession* session = project->getCurrentSession()) {
            for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList()) {
                if (f->getSource().data() == source.data())
                    file = f;
            }
        }
        if (KyReference<KyDataSourceIterator> it = file ? source->startIterate(file.data()) : nullptr) {
            while (KyReference<KyData> record = it->nextData()) {
                if (record->toByteArray() != numberedLine(intact))
                    break;
                ++intact;
            }
        }
        rate = !failed && intact == TextLines && lastNs > 0 ? bytes.size() / (lastNs / 1e9) : 0;
        ptyRate = plainPtyRate(bytes);
        source.reset();
        project.reset();
    }
    state.counters["bytes_per_s"] = rate;
    state.counters["pty_bytes_per_s"] = ptyRate;
    benchReportFloor(state, "bytes_per_s", rate, ptyRate);
}
BENCHMARK(BM_SerialTextCapture)->Iterations(1)->Unit(benchmark::kMillisecond);

// A Qt application object for the benchmarks that need one (serial ports,
// events); the parsers need none.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
