// FIBEX and AUTOSAR XML loading, on the twins of the largest sample DBC
// (gm_global_a_lowspeed_1818125.dbc, 3,210 signals) that canmatrix's
// canconvert writes (tests/lib/kydbc/make_dbc_twins.py; taken from
// $KY_DBC_TWIN_DIR or <build>/tests/dbc-twins, written there when missing).
//
// BM_ARXMLLoad: the AUTOSAR XML twin (10 MB) through KyARXMLComponent to
//   built networks; ms_per_load. Every iteration also runs the floor, a
//   bare QDomDocument parse of the same file (as BM_ARXMLDomFloor), so that
//   the machine's load weighs on both alike: floor_ms_per_load, and
//   ratio_to_floor = ms_per_load / floor_ms_per_load.
// BM_ARXMLDomFloor: a bare QDomDocument parse of the same file (namespace
//   processing), the floor of any DOM reader; ms_per_load.
// BM_ARXMLCanmatrix: canmatrix (Debian's python3) loading the DBC's AUTOSAR
//   3.2.3 export, which it reads (not its own 4.x export); ms_per_load is
//   canmatrix's own load time, without the interpreter's start.
// BM_FibexLoad: the FIBEX twin (9 MB) through KyFibexDBCComponent;
//   ms_per_load, with floor_ms_per_load and ratio_to_floor as for
//   BM_ARXMLLoad (the bare parse of the FIBEX file).

#include "kyarxmlcomponent.h"
#include "kycandbc.h"
#include "kydbcxml.h"
#include "kyfibexdbccomponent.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtXml/QDomDocument>

#include <benchmark/benchmark.h>

namespace {

const QString Base = QStringLiteral("gm_global_a_lowspeed_1818125");

QString repoDir() // <repo>/<build>/out/bin/<bench>
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../.."));
}

QString dataDir()
{
    const QString env = qEnvironmentVariable("KY_TESTDATA_DIR");
    return env.isEmpty() ? repoDir() + QStringLiteral("/tests/data") : env;
}

QString twinDir()
{
    const QString env = qEnvironmentVariable("KY_DBC_TWIN_DIR");
    return env.isEmpty() ? QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../tests/dbc-twins"))
                         : env;
}

// The twin of the largest sample DBC with that suffix; written by the
// tests' set-up script when missing. Empty when it cannot be made.
QString twin(const QString& suffix)
{
    const QString path = twinDir() + QLatin1Char('/') + Base + suffix;
    if (!QFileInfo::exists(path)) {
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          { repoDir() + QStringLiteral("/tests/lib/kydbc/make_dbc_twins.py"),
                            dataDir() + QStringLiteral("/dbc/opendbc"), twinDir() });
    }
    return QFileInfo::exists(path) ? path : QString();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

int signalCount(KyCANDBC* dbc)
{
    int count = 0;
    for (const QVariant& m : dbc->getMessages())
        count += m.value<KyDBCMessage*>()->getSignalCount();
    return count;
}

// Nanoseconds of one bare parse of the file into a document, freed at the
// end.
qint64 domParseNs(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QDomDocument document;
    benchmark::DoNotOptimize(document.setContent(file.readAll(), true));
    document = QDomDocument();
    return timer.nsecsElapsed();
}

// Returns once the document of the last load is freed: a load frees it on
// another thread, and the next read of a database waits for that.
void awaitDocumentFreed()
{
    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    kyReadDatabaseXml(QByteArrayLiteral("<r/>"), document, error, line, column);
}

// Runs load(path) timed in every iteration, each after one bare parse of
// the same file, both after the last load's document is freed (else the
// freeing would slow whichever comes next); sets ms_per_load and the
// floor's counters.
template <class Load>
void timeLoads(benchmark::State& state, const QString& path, Load&& load)
{
    qint64 loadNs = 0, floorNs = 0;
    for (auto _ : state) {
        awaitDocumentFreed();
        floorNs += domParseNs(path);
        QElapsedTimer timer;
        timer.start();
        load();
        loadNs += timer.nsecsElapsed();
    }
    const double ms = double(loadNs) / 1e6 / double(state.iterations());
    const double floorMs = double(floorNs) / 1e6 / double(state.iterations());
    state.counters["ms_per_load"] = ms;
    state.counters["floor_ms_per_load"] = floorMs;
    state.counters["ratio_to_floor"] = floorMs > 0 ? ms / floorMs : 0;
}

void BM_ARXMLLoad(benchmark::State& state)
{
    const QString path = twin(QStringLiteral(".arxml"));
    if (path.isEmpty()) {
        state.SkipWithError("no AUTOSAR XML twin (canconvert missing?)");
        return;
    }
    KyReference<KyARXMLComponent> component(new KyARXMLComponent(nullptr));
    timeLoads(state, path, [&] { component->loadARXML(path); });
    const auto networks = component->getNetworks();
    state.counters["signals"] = networks.isEmpty() ? 0 : signalCount(qobject_cast<KyCANDBC*>(networks.first()->getDBC()));
    state.counters["mbytes"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_ARXMLLoad)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ARXMLDomFloor(benchmark::State& state)
{
    const QString path = twin(QStringLiteral(".arxml"));
    if (path.isEmpty()) {
        state.SkipWithError("no AUTOSAR XML twin (canconvert missing?)");
        return;
    }
    qint64 ns = 0;
    for (auto _ : state)
        ns += domParseNs(path);
    state.counters["ms_per_load"] = double(ns) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_ARXMLDomFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ARXMLCanmatrix(benchmark::State& state)
{
    const QString dbc = dataDir() + QStringLiteral("/dbc/opendbc/") + Base + QStringLiteral(".dbc");
    const QString export323 = twinDir() + QLatin1Char('/') + Base + QStringLiteral(".323.arxml");
    if (!QFileInfo::exists(export323))
        QProcess::execute(QStringLiteral("/usr/bin/canconvert"),
                          { QStringLiteral("--arxmlExportVersion"), QStringLiteral("3.2.3"), dbc, export323 });
    if (!QFileInfo::exists(export323)) {
        state.SkipWithError("canconvert missing");
        return;
    }
    const QString script = QStringLiteral("import sys, time, logging\n"
                                          "logging.disable(logging.CRITICAL)\n"
                                          "import canmatrix.formats\n"
                                          "t = time.perf_counter()\n"
                                          "db = canmatrix.formats.loadp_flat(sys.argv[1])\n"
                                          "print((time.perf_counter() - t) * 1000.0)\n");
    double total = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script, export323 });
        python.waitForFinished(120000);
        const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
        bool ok = false;
        const double ms = lines.isEmpty() ? 0.0 : lines.last().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("canmatrix failed");
            return;
        }
        total += ms;
    }
    state.counters["ms_per_load"] = total / double(state.iterations());
}
BENCHMARK(BM_ARXMLCanmatrix)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FibexLoad(benchmark::State& state)
{
    const QString path = twin(QStringLiteral(".xml"));
    if (path.isEmpty()) {
        state.SkipWithError("no FIBEX twin (canconvert missing?)");
        return;
    }
    KyReference<KyFibexDBCComponent> component(new KyFibexDBCComponent(nullptr));
    timeLoads(state, path, [&] { component->loadDBC(path, QString()); });
    state.counters["signals"] = signalCount(component->getCANDBC());
    state.counters["mbytes"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_FibexLoad)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
