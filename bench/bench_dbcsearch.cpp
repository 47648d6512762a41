// Search of a recorded 1,000,000-frame CAN log ("clg", written once into a
// temporary folder) of the demo database's messages by a CAN source's
// search thread with a KyCANDBCSearchFilter attached:
// - BM_DbcSearchExpression: the expression EngineData.EngineSpeed > 3000
//   (one engine call per decodable frame);
// - BM_DbcSearchText: the free text "rpm";
// - BM_DbcSearchNoFilter: the search without the filter (reading and
//   handing over the records), the ceiling the filter is measured against.
// The free-text search also runs the CAN source's own text match on every
// record; it formats only the columns (identifier, data, times, flags) whose
// characters could hold the text, so for "rpm" none.
// Counter records_per_s: log records searched per second (wall clock).
// Floor after each search: the same log read in one piece and its records
// walked by hand, the demo's signals decoded from a table of bit positions,
// no search thread, engine or database model (floor_records_per_s,
// ratio_to_floor): for the expression EngineSpeed compared with 3000 and the
// match text made; for the text every signal's line "Message.Signal value
// unit" formatted and searched; without the filter the records decoded.
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "kycandbcsearchfilter.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kylogdatafile.h"
#include "kyproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 RecordCount = 1000000;

const char DemoDBC[] = R"(VERSION ""


NS_ :
	CM_

BS_:

BU_: Engine Body Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Dash
 SG_ CoolantTemp : 16|8@1+ (1,-40) [-40|215] "degC" Dash
 SG_ ThrottlePos : 24|8@1+ (0.4,0) [0|100] "%" Dash

BO_ 512 VehicleSpeed: 8 Body
 SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] "km/h" Dash
 SG_ Odometer : 16|32@1+ (0.1,0) [0|429496729.5] "km" Dash

BO_ 768 BodyStatus: 2 Body
 SG_ DoorsOpen : 0|4@1+ (1,0) [0|15] "" Dash
 SG_ Headlights : 4|2@1+ (1,0) [0|3] "" Dash

)";

// EngineData every 10 ms, VehicleSpeed every 20 ms, BodyStatus every 100 ms,
// as the demo drive sends them; the engine speed sweeps 800 to 4800 rpm.
void writeLog(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream s(&f);
    s.setVersion(12);
    s << quint64(KyCANSource::LogMagic) << QStringLiteral("Pelkora CAN data log");
    qint64 time = 0;
    for (qint64 i = 0; i < RecordCount; ++i) {
        const int slot = int(i % 8); // 5 engine, 2 speed, 1 body per 8 records
        quint32 id = 256;
        uchar payload[8] = {};
        if (slot < 5) {
            const int raw = (800 + int(i % 4000)) * 4;
            payload[0] = uchar(raw);
            payload[1] = uchar(raw >> 8);
            payload[2] = 130;
            payload[3] = 50;
        } else if (slot < 7) {
            id = 512;
            payload[0] = uchar(i);
            payload[1] = 0x20;
        } else {
            id = 768;
            payload[0] = 0x11;
        }
        time += 2000;
        KyReference<KyCANFrameData> frame(new KyCANFrameData(id, payload, id == 768 ? 2 : 8, 0x2, time, time));
        frame->save(s, 0);
    }
}

struct Fixture
{
    QTemporaryDir dir;
    KyReference<KyProject> project;
    KyReference<KyCANSource> source;
    KyReference<KyLogDataFile> file;
    KyReference<KyCANDBCSearchFilter> filter;

    Fixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("project"));
        project = new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("project")));
        const QString dbcPath = dir.filePath(QStringLiteral("demo.dbc"));
        QFile dbcFile(dbcPath);
        if (!dbcFile.open(QIODevice::WriteOnly))
            qFatal("cannot write the database");
        dbcFile.write(DemoDBC);
        dbcFile.close();
        KyReference<KyDBCComponent> component(
            KyDBCComponentFactory::instance()->createFromFile(project.data(), dbcPath, QString()));
        if (!component)
            qFatal("database not loaded");
        project->addDBC(component.data());
        source = new KyCANSource(nullptr, -1, project.data());
        file = new KyLogDataFile(nullptr, nullptr, source.data(), 1);
        file->setObjectID(2);
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("clg"));
        writeLog(file->getPathAndFileName());
        filter = new KyCANDBCSearchFilter(project.data(), qobject_cast<KyCANDBC*>(component->getDBC()));
    }
    ~Fixture() { source->waitForIdle(); }
};

// The demo's signals for the floor: unsigned, little-endian.
struct PlainSignal
{
    quint32 id;
    const char* line; // "Message.Signal "
    int start;
    int size;
    double factor;
    double offset;
    const char* unit;
};
const PlainSignal PlainSignals[] = {
    {256, "EngineData.EngineSpeed ", 0, 16, 0.25, 0, " rpm"},
    {256, "EngineData.CoolantTemp ", 16, 8, 1, -40, " degC"},
    {256, "EngineData.ThrottlePos ", 24, 8, 0.4, 0, " %"},
    {512, "VehicleSpeed.Speed ", 0, 16, 0.01, 0, " km/h"},
    {512, "VehicleSpeed.Odometer ", 16, 32, 0.1, 0, " km"},
    {768, "BodyStatus.DoorsOpen ", 0, 4, 1, 0, ""},
    {768, "BodyStatus.Headlights ", 4, 2, 1, 0, ""},
};

double plainValue(const PlainSignal& signal, const uchar* data)
{
    const quint64 raw = (qFromLittleEndian<quint64>(data) >> signal.start) & ((quint64(1) << signal.size) - 1);
    return double(raw) * signal.factor + signal.offset;
}

enum class PlainMode { Read, Expression, Text };

// The floor's pass over the log at path; the matches, -1 when the file does
// not read.
qint64 plainSearch(const QString& path, PlainMode mode, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = benchLogRecords(f);
    const auto* p = reinterpret_cast<const uchar*>(all.constData());
    qint64 matches = 0;
    quint64 check = 0;
    QString line;
    for (qint64 at = 0; at + 33 <= all.size(); at += 33) {
        const quint32 id = qFromBigEndian<quint32>(p + at + 20);
        const uchar* data = p + at + 25;
        check += id + p[at + 24] + data[0];
        if (mode == PlainMode::Expression && id == 256) {
            const double speed = plainValue(PlainSignals[0], data);
            if (speed > 3000) {
                line = QStringLiteral("EngineData.EngineSpeed=") + QString::number(speed) + QLatin1Char(' ');
                ++matches;
            }
        } else if (mode == PlainMode::Text) {
            for (const PlainSignal& signal : PlainSignals) {
                if (signal.id != id)
                    continue;
                line.resize(0);
                line += QLatin1String(signal.line);
                line += QString::number(plainValue(signal, data));
                line += QLatin1String(signal.unit);
                if (line.contains(text)) {
                    ++matches;
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(check);
    return matches;
}

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture.reset(new Fixture);
    return *g_fixture;
}

void runSearch(benchmark::State& state, KySourceSearchFilter::SearchType type, const QString& text, bool withFilter,
               PlainMode floorMode)
{
    Fixture& fx = fixture();
    if (withFilter)
        fx.source->addSearchFilter(fx.filter.data());
    std::atomic<bool> ended{false};
    std::atomic<qint64> matches{0};
    QObject receiver;
    QObject::connect(fx.source.data(), &KyDataSource::endSearch, &receiver, [&] { ended.store(true); },
                     Qt::DirectConnection);
    QObject::connect(fx.source.data(), &KyDataSource::searchAborted, &receiver, [&] { ended.store(true); },
                     Qt::DirectConnection);
    QObject::connect(fx.source.data(), &KyDataSource::match, &receiver, [&] { ++matches; }, Qt::DirectConnection);
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        ended.store(false);
        matches.store(0);
        seconds += benchSecondsOf([&] {
            if (!fx.source->startSearch(type, false, fx.file.data(), text))
                state.SkipWithError("search did not start");
            while (!ended.load())
                QThread::usleep(200);
        });
        fx.source->waitForIdle();
        floorSeconds += benchSecondsOf(
            [&] { benchmark::DoNotOptimize(plainSearch(fx.file->getPathAndFileName(), floorMode, text)); });
    }
    if (withFilter)
        fx.source->removeSearchFilter(fx.filter.data());
    state.SetItemsProcessed(state.iterations() * RecordCount);
    const double records = double(state.iterations() * RecordCount);
    state.counters["records_per_s"] = records / seconds;
    benchReportFloor(state, "records_per_s", records / seconds, records / floorSeconds);
    state.counters["matches"] = double(matches.load());
}

void BM_DbcSearchExpression(benchmark::State& state)
{
    runSearch(state, KySourceSearchFilter::ExpressionSearch, QStringLiteral("EngineData.EngineSpeed > 3000"), true,
              PlainMode::Expression);
}

void BM_DbcSearchText(benchmark::State& state)
{
    runSearch(state, KySourceSearchFilter::FreeTextSearch, QStringLiteral("rpm"), true, PlainMode::Text);
}

void BM_DbcSearchNoFilter(benchmark::State& state)
{
    // An expression search: the source's own free-text match does not run,
    // so this is the cost of reading and handing over the records alone.
    runSearch(state, KySourceSearchFilter::ExpressionSearch, QStringLiteral("EngineData.EngineSpeed > 3000"), false,
              PlainMode::Read);
}

} // namespace

BENCHMARK(BM_DbcSearchExpression)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DbcSearchText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DbcSearchNoFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
