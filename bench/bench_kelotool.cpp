// kelotool's firmware path over the tests' simulated Kelo interface.
//
// BM_HexRead: a 64-page image as Intel HEX (16 data bytes a line, about
// 720 kB) through readIntelHexFile: hex_mb_per_s >= 40 (MB of HEX text per
// second); srec_cat_mb_per_s is the same run's srec_cat converting the same
// file to binary (process start included), for comparison.
//
// BM_FirmwareUpdate: updateFirmware of 64 pages against the simulated
// interface (flash in memory), the restart wait excluded: ms_per_update <=
// 1,500. That is about 18,400 request/reply round trips; on high-speed USB
// each takes at least two 125 us microframes, 4.6 s on a real interface.
#include <benchmark/benchmark.h>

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

void BM_HexRead(benchmark::State& state)
{
    const QString path = hexFile();
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    KyFirmwareImage& image = KyFirmwareImage::instance();
    for (auto _ : state) {
        image.clear();
        if (!readIntelHexFile(path) || image.lastPageIndex != 63) {
            state.SkipWithError("HEX file not read");
            return;
        }
    }
    state.counters["hex_mb_per_s"] = benchmark::Counter(megabytes * double(state.iterations()), benchmark::Counter::kIsRate);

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
    for (auto _ : state) {
        timer.start();
        if (!updateFirmware(devices.first().data())) {
            state.SkipWithError("update failed");
            return;
        }
        totalNs += timer.nsecsElapsed();
    }
    state.counters["ms_per_update"] = double(totalNs) / 1e6 / double(state.iterations());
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
