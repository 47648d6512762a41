// MQTT benchmarks.
//
// BM_MqttDecode: records of one topic whose ".mqtt" database message has
// eight signals (integers of 8 to 64 bits, signed and scaled, float32 and
// float64) decoded as the decoders do: the record's message found through
// the database (topic id, MQTT id translator), the plain parse into a value
// list, then each value's text read; 256 different payloads in turn, so
// every text is printed anew. ns_per_signal: wall time per signal.
// BM_MqttCsvExport: "Export to CSV using DBC" of a 1,000,000-record "mqt"
// log (written as the source writes it) of two topics with ten signals
// each, 20 columns, on the export thread while the calling thread runs the
// (silent) progress dialog; rows_per_s, 0 when the table is short.
#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include <benchmark/benchmark.h>

#include "kycandbc.h"
#include "kymqttdata.h"
#include "kymqttdbccomponent.h"
#include "kymqttdbcparser.h"
#include "kylogdatafile.h"
#include "kymqttexporttocsvusingdbc.h"
#include "kymqttsource.h"
#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Eight signals over 32 bytes.
const char* const kEightSignals = "topic: plant/boiler1 : binary\n"
                                  "temp : int16 - degC . 1 * 0.1\n"
                                  "state : uint8\n"
                                  "flags : uint8 # 3\n"
                                  "pressure : uint32 - kPa . 2 * 0.01\n"
                                  "flow : float32 - l/min\n"
                                  "energy : float64 - kWh\n"
                                  "counter : uint64\n"
                                  "delta : int32 - W\n";

KyReference<KyMQTTDBCComponent> loadDatabase(const QByteArray& text)
{
    KyReference<KyMQTTDBCComponent> component(new KyMQTTDBCComponent(nullptr));
    KyReference<KyMQTTDBCParser> parser(new KyMQTTDBCParser(component.data()));
    QTextStream stream(text);
    parser->parse(stream);
    return component;
}

KyReference<KyMQTTData> makeRecord(const QByteArray& topic, const QByteArray& payload, qint64 time)
{
    KyMQTTData::Message message;
    message.topic = topic;
    message.payload = payload;
    message.qos = 1;
    return KyReference<KyMQTTData>(new KyMQTTData(KyMQTTData::topicToId(topic), message, time));
}

// A payload of size bytes that moves with i by an odd step per byte; the
// float32 at byte 8 and the float64 at byte 12 (both layouts below) hold
// measured-looking values, not bit patterns of 1e300.
QByteArray payloadFor(int i, int size)
{
    QByteArray payload(size, '\0');
    for (int j = 0; j < size; ++j)
        payload[j] = char(i * (2 * j + 37) + j * 11);
    const float flow = float(i % 10000) * 0.37f - 1200.0f;
    const double energy = double(i) * 12.625 + 0.001 * (i % 7);
    std::memcpy(payload.data() + 8, &flow, 4);
    std::memcpy(payload.data() + 12, &energy, 8);
    return payload;
}

void BM_MqttDecode(benchmark::State& state)
{
    const KyReference<KyMQTTDBCComponent> component = loadDatabase(kEightSignals);
    KyCANDBC* dbc = component->getCANDBC();
    std::vector<KyReference<KyMQTTData>> records;
    for (int i = 0; i < 256; ++i)
        records.push_back(makeRecord("plant/boiler1", payloadFor(i, 34), i));
    KyReference<KyDBCMessage> probe = dbc->getMessage(records[0].data());
    if (!probe || probe->getSignalCount() != 8) {
        state.SkipWithError("the topic's message with eight signals was not read");
        return;
    }
    KyDBCSignalValueList values = probe->createValueList();
    probe.reset();

    size_t index = 0;
    qint64 signalsDecoded = 0;
    qint64 textLength = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        KyMQTTData* record = records[index].data();
        const KyReference<KyDBCMessage> message = dbc->getMessage(record);
        message->parse(values, record);
        for (const auto& value : values)
            textLength += value->getFormatedValueNoUnit().size();
        index = (index + 1) & 255;
        signalsDecoded += values.size();
    }
    const double elapsedNs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(textLength);
    state.counters["ns_per_signal"] = signalsDecoded ? elapsedNs / double(signalsDecoded) : 0.0;
}
BENCHMARK(BM_MqttDecode);

constexpr int ExportRecords = 1000000;

// Two topics of ten signals over 32 bytes.
QByteArray tenSignals(const char* topic)
{
    return QByteArray("topic: ") + topic + " : binary\n"
           "a : int16 - degC . 1 * 0.1\nb : uint8\nc : uint8 # 3\nd : uint32 - kPa . 2 * 0.01\n"
           "e : float32 - l/min\nf : float64 - kWh\ng : uint16\nh : int32 - W\ni : uint8\nj : int8\n";
}

void writeExportLog(const QString& path)
{
    QFile main(path);
    QFile side(path + QStringLiteral(".data"));
    main.open(QIODevice::WriteOnly | QIODevice::Truncate);
    side.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream m(&main);
    QDataStream s(&side);
    m.setVersion(12);
    s.setVersion(12);
    m << qint64(0xee39bbe1ca8cf3ccULL) << QStringLiteral("Pelkora MQTT data file");
    s << qint64(0xee35bbe2ca9ce5ccULL) << QStringLiteral("MQTT packet data log file");
    for (int i = 0; i < ExportRecords; ++i) {
        const QByteArray topic = (i & 1) ? QByteArrayLiteral("plant/boiler2") : QByteArrayLiteral("plant/boiler1");
        makeRecord(topic, payloadFor(i, 32), 1000 + qint64(i) * 100)->save(m, s, 0);
    }
}

void BM_MqttCsvExport(benchmark::State& state)
{
    QTemporaryDir dir;
    BenchSilentDialogs dialogs;
    KyDialogProvider* previous = KyDialogProvider::setCurrent(&dialogs);
    KyReference<KyMQTTSource> source(new KyMQTTSource(nullptr, QStringLiteral("tcp://127.0.0.1:1")));
    const KyReference<KyMQTTDBCComponent> one = loadDatabase(tenSignals("plant/boiler1"));
    const KyReference<KyMQTTDBCComponent> two = loadDatabase(tenSignals("plant/boiler2"));
    source->attachDBC(KyReference<KyCANDBC>(one->getCANDBC()));
    source->attachDBC(KyReference<KyCANDBC>(two->getCANDBC()));
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), source->getObjectID()));
    file->setObjectID(1);
    file->setProjectDirectory(dir.path());
    file->setSuffix(QStringLiteral("mqt"));
    writeExportLog(file->getPathAndFileName());
    KyReference<KyMqttExportToCSVUsingDBC> exporter(new KyMqttExportToCSVUsingDBC(source.data()));
    const QString target = dir.filePath(QStringLiteral("out.csv"));
    double seconds = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        exporter->exportLogFile(file.data(), target);
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        QFile out(target);
        int lines = 0;
        if (out.open(QIODevice::ReadOnly)) {
            while (!out.readLine().isEmpty())
                ++lines;
        }
        if (lines != ExportRecords + 1) {
            state.SkipWithError("the export is short");
            seconds = 0;
            break;
        }
        seconds += s;
        rows += ExportRecords;
    }
    state.counters["rows_per_s"] = seconds > 0 ? rows / seconds : 0;
    exporter.reset();
    source.reset();
    KyDialogProvider::setCurrent(previous);
}
BENCHMARK(BM_MqttCsvExport)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
