// A2L descriptions and memory images.
//
// BM_A2LScanFloor: the generated 20 MB description (below) read into memory
//   and its line feeds counted: the floor under any reader; ms_per_scan.
// BM_A2LLoad: the same file read and resolved by A2lParser::read: 40,000
//   measurements, 20,000 characteristics of every kind with their axes
//   (standard, fixed, common axes on 1,000 AXIS_PTS), 2,000 conversions of
//   every kind with 200 verbal tables, 200 record layouts, IF_DATA XCP and
//   memory segments; ms_per_load, and ratio_to_scan against the floor
//   measured in the same run.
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
#include <cstdarg>
#include <cstdio>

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


// ---- the generated description ---------------------------------------------

constexpr int MeasurementCount = 40000;
constexpr int CharacteristicCount = 20000;
constexpr int ConversionCount = 2000;
constexpr int VerbalTableCount = 200;
constexpr int LayoutCount = 200;
constexpr int AxisPtsCount = 1000;

const char* const dataTypes[] = {"UBYTE", "SBYTE", "UWORD", "SWORD", "ULONG", "SLONG", "FLOAT32_IEEE", "FLOAT64_IEEE"};

void appendf(QByteArray& text, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);
void appendf(QByteArray& text, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text.append(line, qMin(n, int(sizeof line) - 1));
}

// Record layouts: 0-49 single values, 50-99 curves (X axis in the record),
// 100-149 maps (X and Y), 150-174 axis points, 175-199 value blocks.
void appendLayouts(QByteArray& text)
{
    for (int i = 0; i < LayoutCount; ++i) {
        const char* type = dataTypes[i % 8];
        const char* axisType = dataTypes[2 + i % 4];
        appendf(text, "    /begin RECORD_LAYOUT RL_%03d\n", i);
        if (i < 50 || i >= 175) {
            appendf(text, "      FNC_VALUES 1 %s COLUMN_DIR DIRECT\n", type);
        } else if (i < 100) {
            appendf(text, "      NO_AXIS_PTS_X 1 UWORD\n      AXIS_PTS_X 2 %s INDEX_INCR DIRECT\n"
                          "      FNC_VALUES 3 %s COLUMN_DIR DIRECT\n", axisType, type);
        } else if (i < 150) {
            appendf(text, "      NO_AXIS_PTS_X 1 UBYTE\n      NO_AXIS_PTS_Y 2 UBYTE\n"
                          "      AXIS_PTS_X 3 %s INDEX_INCR DIRECT\n      AXIS_PTS_Y 4 %s INDEX_INCR DIRECT\n"
                          "      FNC_VALUES 5 %s ROW_DIR DIRECT\n", axisType, axisType, type);
        } else {
            appendf(text, "      NO_AXIS_PTS_X 1 UWORD\n      AXIS_PTS_X 2 %s INDEX_INCR DIRECT\n", axisType);
        }
        text.append("    /end RECORD_LAYOUT\n");
    }
}

// Conversions in turn: linear, rational, identical, verbal table, formula.
void appendConversions(QByteArray& text)
{
    for (int i = 0; i < VerbalTableCount; ++i) {
        appendf(text, "    /begin COMPU_VTAB VT_%03d \"states of switch %d\" TAB_VERB 4\n", i, i);
        text.append("      0 \"Off\"\n      1 \"On\"\n      2 \"Error\"\n      3 \"Not available\"\n");
        text.append("      DEFAULT_VALUE \"invalid\"\n    /end COMPU_VTAB\n");
    }
    for (int i = 0; i < ConversionCount; ++i) {
        switch (i % 5) {
        case 0:
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"linear conversion %d\" LINEAR \"%%8.3\" \"km/h\"\n"
                          "      COEFFS_LINEAR %d.25 -%d\n", i, i, 1 + i % 7, i % 40);
            break;
        case 1:
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"rational conversion %d\" RAT_FUNC \"%%10.4\" \"Nm\"\n"
                          "      COEFFS 0 %d 0 0 0 1\n", i, i, 1 + i % 100);
            break;
        case 2:
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"identity %d\" IDENTICAL \"%%6.0\" \"\"\n", i, i);
            break;
        case 3:
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"switch states %d\" TAB_VERB \"%%4.0\" \"\"\n"
                          "      COMPU_TAB_REF VT_%03d\n", i, i, i % VerbalTableCount);
            break;
        default:
            appendf(text, "    /begin COMPU_METHOD CM_%04d \"formula %d\" FORM \"%%8.2\" \"degC\"\n"
                          "      /begin FORMULA \"X1*0.1-40\"\n        FORMULA_INV \"(X1+40)*10\"\n"
                          "      /end FORMULA\n", i, i);
            break;
        }
        text.append("    /end COMPU_METHOD\n");
    }
}

void appendMeasurements(QByteArray& text)
{
    for (int i = 0; i < MeasurementCount; ++i) {
        const char* type = dataTypes[i % 8];
        appendf(text, "    /begin MEASUREMENT M_%05d \"Measurement %d of the generated engine controller\"\n"
                      "      %s CM_%04d 0 0 -1000 1000\n      ECU_ADDRESS 0x%08X\n      FORMAT \"%%10.3\"\n"
                      "      DISPLAY_IDENTIFIER Display_M_%05d\n",
                i, i, type, i % ConversionCount, 0x70000000u + 8u * unsigned(i), i);
        text.append("      BIT_MASK 0xFFFFFFFF\n");
        if (i % 10 == 0)
            appendf(text, "      ARRAY_SIZE %d\n", 2 + i % 6);
        if (i % 2 == 0)
            text.append("      /begin ANNOTATION\n        ANNOTATION_LABEL \"origin\"\n"
                        "        /begin ANNOTATION_TEXT \"generated for the load benchmark\" /end ANNOTATION_TEXT\n"
                        "      /end ANNOTATION\n");
        if (i % 4 == 0)
            text.append("      /begin IF_DATA XCP\n        /begin DAQ_EVENT VARIABLE\n"
                        "          /begin DEFAULT_EVENT_LIST EVENT 0x0001 /end DEFAULT_EVENT_LIST\n"
                        "        /end DAQ_EVENT\n      /end IF_DATA\n");
        text.append("    /end MEASUREMENT\n");
    }
}

// Axis points for the common axes, 16 points each.
void appendAxisPts(QByteArray& text)
{
    for (int i = 0; i < AxisPtsCount; ++i)
        appendf(text, "    /begin AXIS_PTS AP_%04d \"common axis %d\" 0x%08X M_%05d RL_%03d 0 CM_%04d 16 0 8000\n"
                      "      FORMAT \"%%8.1\"\n    /end AXIS_PTS\n",
                i, i, 0x80300000u + 64u * unsigned(i), i, 150 + i % 25, i % ConversionCount);
}

void appendAxis(QByteArray& text, const char* kind, int i, int points, const char* extra)
{
    appendf(text, "      /begin AXIS_DESCR %s M_%05d CM_%04d %d 0 8000\n%s      /end AXIS_DESCR\n", kind,
            (i * 7) % MeasurementCount, (i * 3) % ConversionCount, points, extra);
}

// Characteristics in turn: value, curve, map, common-axis curve, fixed-axis
// map, value block, text.
void appendCharacteristics(QByteArray& text)
{
    char extra[128];
    for (int i = 0; i < CharacteristicCount; ++i) {
        const unsigned address = 0x80000000u + 128u * unsigned(i);
        const int kind = i % 7;
        const char* kindWord = kind == 0 ? "VALUE" : kind == 1 || kind == 3 ? "CURVE" : kind == 2 || kind == 4 ? "MAP"
            : kind == 5 ? "VAL_BLK" : "ASCII";
        const int layout = kind == 0 || kind == 6 ? i % 50 : kind == 1 ? 50 + i % 50 : kind == 2 ? 100 + i % 50
            : kind == 5 ? 175 + i % 25 : i % 50;
        appendf(text, "    /begin CHARACTERISTIC C_%05d \"Calibration value %d of the generated engine controller\"\n"
                      "      %s 0x%08X RL_%03d 0 CM_%04d -1000 8000\n      FORMAT \"%%8.2\"\n"
                      "      EXTENDED_LIMITS -2000 16000\n",
                i, i, kindWord, address, layout, kind == 6 ? 2 : i % ConversionCount);
        switch (kind) {
        case 1:
            appendAxis(text, "STD_AXIS", i, 8, "");
            break;
        case 2:
            appendAxis(text, "STD_AXIS", i, 6, "");
            appendAxis(text, "STD_AXIS", i + 1, 4, "");
            break;
        case 3:
            std::snprintf(extra, sizeof extra, "        AXIS_PTS_REF AP_%04d\n", i % AxisPtsCount);
            appendAxis(text, "COM_AXIS", i, 16, extra);
            break;
        case 4:
            appendAxis(text, "FIX_AXIS", i, 5, "        FIX_AXIS_PAR_DIST 0 100 5\n");
            appendAxis(text, "FIX_AXIS", i, 3, "        FIX_AXIS_PAR 10 2 3\n");
            break;
        case 5:
            appendf(text, "      NUMBER %d\n", 4 + i % 12);
            break;
        case 6:
            text.append("      NUMBER 16\n");
            break;
        default:
            break;
        }
        text.append("    /end CHARACTERISTIC\n");
    }
}

void appendXcp(QByteArray& text)
{
    text.append("    /begin IF_DATA XCP\n"
                "      /begin PROTOCOL_LAYER\n"
                "        0x0104 2000 100 0 200 0 0 0\n        0xF8 0x0400\n"
                "        BYTE_ORDER_MSB_LAST\n        ADDRESS_GRANULARITY_BYTE\n"
                "        OPTIONAL_CMD GET_COMM_MODE_INFO\n        OPTIONAL_CMD SET_MTA\n"
                "      /end PROTOCOL_LAYER\n"
                "      /begin DAQ\n"
                "        DYNAMIC 0x10 3 0\n        OPTIMISATION_TYPE_DEFAULT\n        ADDRESS_EXTENSION_FREE\n"
                "        IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE\n        GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE\n"
                "        0x07\n        NO_OVERLOAD_INDICATION\n");
    for (int e = 0; e < 8; ++e)
        appendf(text, "        /begin EVENT \"%d ms\" \"e%d\" %d DAQ 255 %d 6 0\n        /end EVENT\n", 1 << e, e, e,
                1 << e);
    text.append("      /end DAQ\n"
                "      /begin XCP_ON_CAN 0x0102\n"
                "        CAN_ID_MASTER 0x7E0\n        CAN_ID_SLAVE 0x7E8\n        BAUDRATE 500000\n"
                "      /end XCP_ON_CAN\n"
                "    /end IF_DATA\n");
}

QByteArray generatedDescription()
{
    QByteArray text;
    text.reserve(24 * 1024 * 1024);
    text.append("ASAP2_VERSION 1 71\n/begin PROJECT Generated \"generated engine controller\"\n"
                "  /begin HEADER \"benchmark\"\n    VERSION \"1.0\"\n  /end HEADER\n"
                "  /begin MODULE Engine \"engine controller\"\n"
                "    /begin MOD_COMMON \"\"\n      BYTE_ORDER MSB_LAST\n      ALIGNMENT_BYTE 1\n"
                "    /end MOD_COMMON\n"
                "    /begin MOD_PAR \"\"\n      VERSION \"generated\"\n"
                "      /begin MEMORY_SEGMENT Calibration \"\" DATA FLASH INTERN 0x80000000 0x400000 -1 -1 -1 -1 -1\n"
                "      /end MEMORY_SEGMENT\n"
                "      /begin MEMORY_SEGMENT Variables \"\" VARIABLES RAM INTERN 0x70000000 0x80000 -1 -1 -1 -1 -1\n"
                "      /end MEMORY_SEGMENT\n"
                "    /end MOD_PAR\n");
    appendXcp(text);
    appendLayouts(text);
    appendConversions(text);
    appendMeasurements(text);
    appendAxisPts(text);
    appendCharacteristics(text);
    text.append("  /end MODULE\n/end PROJECT\n");
    return text;
}

// Written once per run; the benchmarks share it.
const QString& descriptionFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("generated.a2l"));
        return dir.isValid() && writeFile(p, generatedDescription()) ? p : QString();
    }();
    return path;
}

double g_scanMs = 0;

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
    g_scanMs = elapsed.count() / double(state.iterations());
    state.counters["ms_per_scan"] = g_scanMs;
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        messages = 0;
        failures += parser.read(path) != 0;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (failures) {
        state.SkipWithError("the description does not read");
        return;
    }
    const double ms = elapsed.count() / double(state.iterations());
    state.counters["ms_per_load"] = ms;
    if (g_scanMs > 0)
        state.counters["ratio_to_scan"] = ms / g_scanMs;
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
