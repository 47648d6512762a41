// A2L descriptions and memory images.
//
// BM_HexImageLoad: a 16 MiB image written as S3 records of 32 data bytes
//   (about 40 MB of text, generated once before timing) read by
//   A2lModule::readHEXFile into one declared 16 MiB memory segment: file
//   read, record decoding, checksum checks, copies into the image, reference
//   resolution; image_mb_per_s counts image bytes (MiB) per second.

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"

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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        failures += module.readHEXFile(parser, image) != 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (failures || module.getMemorySegments().size() != 1) {
        state.SkipWithError("the image did not load into its segment");
        return;
    }
    state.counters["image_mb_per_s"] = double(ImageSize) / (1024.0 * 1024.0) * double(state.iterations())
        / elapsed.count();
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
