// kelotool's firmware path over the tests' simulated Kelo interface.
//
// BM_HexRead: a 64-page image as Intel HEX (16 data bytes a line, about
// 720 kB) through readIntelHexFile: hex_mb_per_s >= 40 (MB of HEX text per
// second, wall clock); srec_cat_mb_per_s is the same run's srec_cat
// converting the same file to binary (process start included), for
// comparison. Floor after the loop: the file read whole and its lines
// decoded, summed and copied into a plain 256 KiB image by a bare loop
// (floor_hex_mb_per_s, ratio_to_floor).
//
// BM_FirmwareUpdate: updateFirmware of 64 pages against the simulated
// interface (flash in memory), the restart wait excluded: ms_per_update <=
// 1,500. That is about 18,400 request/reply round trips; on high-speed USB
// each takes at least two 125 us microframes, 4.6 s on a real interface.
// Floor after each update: as many 32-byte request/reply round trips as the
// update makes (erase, write chunks, read chunks of 64 pages) between this
// thread and a plain thread playing the interface through a mailbox (a mutex
// and a condition variable each way), the chunks copied into and out of a
// plain flash array (floor_ms_per_update, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "kyfirmwareimage.h"
#include "kyfirmwareupdate.h"
#include "kykelocandriver.h"
#include "kykelousbdevice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The HEX file of a 64-page image of pseudo-random bytes.
QString hexFile()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = tempDir().filePath("fw.hex");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    uint32_t state = 66;
    QByteArray text;
    for (uint32_t a = 0; a < 0x40000; a += 16) {
        if ((a & 0xFFFF) == 0) {
            const int upper = int(a >> 16);
            const int sum = 2 + 4 + upper;
            text += QByteArray(":02000004") + QByteArray::number(upper, 16).rightJustified(4, '0').toUpper()
                    + QByteArray::number((-sum) & 0xFF, 16).rightJustified(2, '0').toUpper() + "\n";
        }
        QByteArray record;
        record.append(char(16));
        record.append(char(a >> 8));
        record.append(char(a));
        record.append(char(0));
        for (int i = 0; i < 16; ++i) {
            state = state * 1103515245u + 12345u;
            record.append(char(state >> 24));
        }
        int sum = 0;
        for (char c : record)
            sum += uint8_t(c);
        record.append(char(-sum));
        text += ":" + record.toHex().toUpper() + "\n";
    }
    text += ":00000001FF\n";
    f.write(text);
    return path;
}

// The plainest Intel HEX reader: the file read whole, each record decoded
// and its checksum checked, data copied into image at the extended linear
// address; false on a bad record.
bool plainHexRead(const QString& path, std::vector<uint8_t>& image)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    uint32_t upper = 0;
    uint8_t record[256 + 5];
    bool good = true;
    benchForEachLine(f.readAll(), [&](const char* p, int length) {
        if (length < 1 || *p != ':')
            return true;
        const int n = qMin((length - 1) / 2, int(sizeof record));
        if (n < 5 || (benchHexBytes(p + 1, n, record) & 0xFF) != 0) {
            good = false;
            return false;
        }
        const uint32_t address = upper | uint32_t(record[1]) << 8 | record[2];
        if (record[3] == 0 && address + uint32_t(record[0]) <= image.size())
            std::memcpy(image.data() + address, record + 4, size_t(record[0]));
        else if (record[3] == 4)
            upper = uint32_t(record[4]) << 24 | uint32_t(record[5]) << 16;
        return record[3] != 1; // the end-of-file record
    });
    return good;
}

void BM_HexRead(benchmark::State& state)
{
    const QString path = hexFile();
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    KyFirmwareImage& image = KyFirmwareImage::instance();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        image.clear();
        if (!readIntelHexFile(path) || image.lastPageIndex != 63) {
            state.SkipWithError("HEX file not read");
            return;
        }
    }
    const double rate = megabytes * double(state.iterations()) / (wall.nsecsElapsed() / 1e9);
    std::vector<uint8_t> plain(0x40000);
    bool plainRead = true;
    const double floorSeconds = benchSecondsPerCall([&] { plainRead = plainHexRead(path, plain) && plainRead; });
    if (!plainRead) {
        state.SkipWithError("the floor did not read the HEX file");
        return;
    }
    state.counters["hex_mb_per_s"] = rate;
    benchReportFloor(state, "hex_mb_per_s", rate, megabytes / floorSeconds);

    const QString srecCat = QStandardPaths::findExecutable("srec_cat");
    if (!srecCat.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        const int runs = 3;
        for (int i = 0; i < runs; ++i)
            QProcess::execute(srecCat, {path, "-intel", "-o", tempDir().filePath("fw.bin"), "-binary"});
        state.counters["srec_cat_mb_per_s"] = megabytes * runs / (double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_HexRead)->Unit(benchmark::kMillisecond);

// The floor of the update (see the top of the file); seconds.
double plainRoundTripSeconds()
{
    constexpr int Pages = 64;
    constexpr int PageSize = 4096;
    constexpr int RecordSize = 32;
    // Per page: the erase, 147 write chunks and the write, the read and 137
    // read chunks, as the interface's flash protocol takes them.
    constexpr int WriteChunks = 147;
    constexpr int ReadChunks = 137;
    std::vector<uint8_t> flash(size_t(Pages) * PageSize);
    std::mutex mutex;
    std::condition_variable toInterface;
    std::condition_variable toHost;
    uint8_t request[RecordSize] = {};
    uint8_t reply[RecordSize] = {};
    bool pending = false;
    bool answered = false;
    bool done = false;
    std::thread interface([&] {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            toInterface.wait(lock, [&] { return pending || done; });
            if (done)
                return;
            pending = false;
            // Chunks carry their page and offset in bytes 1 .. 4.
            const size_t at = (size_t(request[1]) * PageSize + (size_t(request[2]) | size_t(request[3]) << 8))
                              % (flash.size() - 28);
            if (request[0] == 1)
                std::memcpy(flash.data() + at, request + 4, 28);
            else if (request[0] == 2)
                std::memcpy(reply + 2, flash.data() + at, 30 - 2);
            reply[0] = request[0];
            answered = true;
            toHost.notify_one();
        }
    });
    const auto roundTrip = [&](uint8_t type, int page, int offset) {
        std::unique_lock<std::mutex> lock(mutex);
        request[0] = type;
        request[1] = uint8_t(page);
        request[2] = uint8_t(offset);
        request[3] = uint8_t(offset >> 8);
        pending = true;
        answered = false;
        toInterface.notify_one();
        toHost.wait(lock, [&] { return answered; });
    };
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < Pages; ++p)
        roundTrip(0, p, 0);
    for (int p = 0; p < Pages; ++p) {
        for (int c = 0; c < WriteChunks; ++c)
            roundTrip(1, p, c * 28);
        roundTrip(0, p, 0);
    }
    for (int p = 0; p < Pages; ++p) {
        roundTrip(0, p, 0);
        for (int c = 0; c < ReadChunks; ++c)
            roundTrip(2, p, c * 30);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    toInterface.notify_one();
    interface.join();
    return seconds;
}

void BM_FirmwareUpdate(benchmark::State& state)
{
    static KyKeloCANDriver* driver = new KyKeloCANDriver; // lives until exit
    const KyKeloDeviceList devices = driver->getDeviceList();
    if (devices.isEmpty()) {
        state.SkipWithError("no simulated Kelo interface");
        return;
    }
    KyFirmwareImage& image = KyFirmwareImage::instance();
    image.clear();
    if (!readIntelHexFile(hexFile())) {
        state.SkipWithError("HEX file not read");
        return;
    }
    qputenv("KELOTOOL_RESTART_WAIT_MS", "0");
    QElapsedTimer timer;
    qint64 totalNs = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        timer.start();
        if (!updateFirmware(devices.first().data())) {
            state.SkipWithError("update failed");
            return;
        }
        totalNs += timer.nsecsElapsed();
        floorSeconds += plainRoundTripSeconds();
    }
    const double ms = double(totalNs) / 1e6 / double(state.iterations());
    state.counters["ms_per_update"] = ms;
    benchReportFloor(state, "ms_per_update", ms, 1000 * floorSeconds / double(state.iterations()));
}
BENCHMARK(BM_FirmwareUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Log lines of the update (one per page) go nowhere.
static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

int main(int argc, char** argv)
{
#ifdef KY_FAKE_KELO
    if (!qEnvironmentVariableIsSet("PELKORA_KELO_USB_BACKEND"))
        qputenv("PELKORA_KELO_USB_BACKEND", KY_FAKE_KELO);
#endif
    qunsetenv("PELKORA_KELO_FAKE_FLASH");
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
