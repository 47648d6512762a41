// A2L descriptions and memory images.
//
// BM_A2LScanFloor: the generated 20 MB description (benchgenerateda2l.h) read
//   and its line feeds counted: the floor under any reader; ms_per_scan.
// BM_A2LLoad: the same file read and resolved by A2lParser::read: 40,000
//   measurements, 20,000 characteristics of every kind with their axes
//   (standard, fixed, common axes on 1,000 AXIS_PTS), 2,000 conversions of
//   every kind with 200 verbal tables, 200 record layouts, IF_DATA XCP and
//   memory segments; ms_per_load, and its floor in the same benchmark: the
//   scan above after each read (floor_ms_per_load, ratio_to_floor; the same
//   ratio as ratio_to_scan).
// BM_HexImageLoad: a 16 MiB image written as S3 records of 32 data bytes
//   (about 40 MB of text, generated once before timing) read by
//   A2lModule::readHEXFile into one declared 16 MiB memory segment: file
//   read, record decoding, checksum checks, copies into the image, reference
//   resolution; image_mb_per_s counts image bytes (MiB) per second. Floor
//   after each load: the same file read and its S3 lines decoded, summed
//   and copied into a plain 16 MiB buffer by a bare loop
//   (floor_image_mb_per_s, ratio_to_floor).

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "benchfloor.h"
#include "benchgenerateda2l.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

constexpr quint32 ImageBase = 0x80000000u;
constexpr int ImageSize = 16 * 1024 * 1024;

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The image as S3 records of 32 bytes with their checksums.
QByteArray s3Image()
{
    static const char digits[] = "0123456789ABCDEF";
    QRandomGenerator random(42);
    QByteArray text;
    text.reserve(ImageSize / 32 * 80 + 64);
    text.append("S0080000000048445219\n");
    for (int offset = 0; offset < ImageSize; offset += 32) {
        unsigned char record[37];
        record[0] = 37;
        const quint32 address = ImageBase + quint32(offset);
        for (int i = 0; i < 4; ++i)
            record[1 + i] = uchar(address >> (24 - 8 * i));
        for (int i = 0; i < 32; ++i)
            record[5 + i] = uchar(random.generate());
        unsigned sum = 0;
        text.append("S3");
        for (unsigned char b : record) {
            sum += b;
            text.append(digits[b >> 4]).append(digits[b & 0xf]);
        }
        const unsigned checksum = ~sum & 0xff;
        text.append(digits[checksum >> 4]).append(digits[checksum & 0xf]).append('\n');
    }
    text.append("S70500000000FA\n");
    return text;
}


using benchgenerateda2l::descriptionFile;

// The scan: the file read into memory and its line feeds counted; -1 when
// it does not read.
qint64 scanLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    return text.count('\n');
}

// The plainest S3 reader: the file read, every S3 line's bytes decoded and
// summed, its data copied into image; false on a bad checksum or address.
bool plainS3Load(const QString& path, std::vector<uchar>& image)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    uchar record[256];
    return benchForEachLine(f.readAll(), [&](const char* p, int length) {
        if (length <= 4 || p[0] != 'S' || p[1] != '3')
            return true;
        const int n = qMin((length - 2) / 2, int(sizeof record));
        if ((benchHexBytes(p + 2, n, record) & 0xff) != 0xff)
            return false;
        const quint32 offset =
            (quint32(record[1]) << 24 | quint32(record[2]) << 16 | quint32(record[3]) << 8 | record[4]) - ImageBase;
        const int bytes = n - 6;
        if (bytes < 0 || offset + quint32(bytes) > image.size())
            return false;
        memcpy(image.data() + offset, record + 5, size_t(bytes));
        return true;
    });
}

void BM_A2LScanFloor(benchmark::State& state)
{
    const QString path = descriptionFile();
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the description");
        return;
    }
    qint64 lines = 0;
    qint64 bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the description");
            return;
        }
        const QByteArray text = f.readAll();
        bytes = text.size();
        lines = text.count('\n');
        benchmark::DoNotOptimize(lines);
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["ms_per_scan"] = elapsed.count() / double(state.iterations());
    state.counters["lines"] = double(lines);
    state.counters["file_mb"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_A2LScanFloor)->Unit(benchmark::kMillisecond);

void BM_A2LLoad(benchmark::State& state)
{
    const QString path = descriptionFile();
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the description");
        return;
    }
    A2lParser parser;
    int messages = 0; // errors and warnings of the last read: 0 for this file
    QObject::connect(&parser, &A2lParser::error, [&messages](const QString& text, int line) {
        ++messages;
        qCWarning(kyXcp).noquote() << "line" << line << text;
    });
    QObject::connect(&parser, &A2lParser::warning, [&messages](const QString& text, int line) {
        ++messages;
        qCWarning(kyXcp).noquote() << "line" << line << text;
    });
    int failures = 0;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        messages = 0;
        seconds += benchSecondsOf([&] { failures += parser.read(path) != 0; });
        floorSeconds += benchSecondsOf([&] { failures += scanLines(path) < 0; });
    }
    if (failures) {
        state.SkipWithError("the description does not read");
        return;
    }
    const double ms = 1000 * seconds / double(state.iterations());
    const double floorMs = 1000 * floorSeconds / double(state.iterations());
    state.counters["ms_per_load"] = ms;
    benchReportFloor(state, "ms_per_load", ms, floorMs);
    state.counters["ratio_to_scan"] = floorMs > 0 ? ms / floorMs : 0;
    state.counters["messages"] = messages;
    state.counters["segments"] = parser.getDefaultModule() ? parser.getDefaultModule()->getMemorySegments().size() : 0;
}
BENCHMARK(BM_A2LLoad)->Unit(benchmark::kMillisecond);

// ---- the memory image ------------------------------------------------------

void BM_HexImageLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString a2l = dir.filePath(QStringLiteral("image.a2l"));
    const QString image = dir.filePath(QStringLiteral("image.s19"));
    const QByteArray description = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                                   "/begin MOD_PAR \"\"\n/begin MEMORY_SEGMENT Flash \"\" DATA FLASH INTERN "
                                   "0x80000000 0x1000000 -1 -1 -1 -1 -1\n/end MEMORY_SEGMENT\n/end MOD_PAR\n"
                                   "/end MODULE\n/end PROJECT\n";
    const QByteArray text = s3Image();
    if (!dir.isValid() || !writeFile(a2l, description) || !writeFile(image, text)) {
        state.SkipWithError("cannot write the files");
        return;
    }
    A2lParser parser;
    if (parser.read(a2l) != 0 || !parser.getDefaultModule()) {
        state.SkipWithError("the description does not read");
        return;
    }
    A2lModule& module = *parser.getDefaultModule();
    int failures = 0;
    double seconds = 0;
    double floorSeconds = 0;
    std::vector<uchar> plainImage(ImageSize);
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { failures += module.readHEXFile(parser, image) != 0; });
        floorSeconds += benchSecondsOf([&] { failures += !plainS3Load(image, plainImage); });
    }
    if (failures || module.getMemorySegments().size() != 1) {
        state.SkipWithError("the image did not load into its segment");
        return;
    }
    const double mib = double(ImageSize) / (1024.0 * 1024.0) * double(state.iterations());
    state.counters["image_mb_per_s"] = mib / seconds;
    benchReportFloor(state, "image_mb_per_s", mib / seconds, mib / floorSeconds);
    state.counters["file_mb"] = double(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_HexImageLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
