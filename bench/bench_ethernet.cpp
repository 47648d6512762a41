// Ethernet capture, decode, dispatch, export and import throughput.
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kydialogrunner.h"
#include "kyglobalimporterfactory.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysourcefactory.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>

// --- ethpcap ---
// - BM_PcapImport: a classic pcap file of 200,000 128-byte frames imported
//   into a new session of a new project by the "PCAP" importer of the
//   ethernet_source plug-in (loaded from plugins/source), its progress
//   dialog answered at once. Counter frames_per_s.

namespace {

constexpr int PcapImportFrames = 200000;
constexpr int PcapImportFrameSize = 128;

// A classic pcap file (microsecond stamps, Ethernet): UDP-looking frames
// 10 µs apart.
bool writeImportPcap(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(0xa1b2c3d4) << quint16(2) << quint16(4) << qint32(0) << quint32(0) << quint32(65535) << quint32(1);
    QByteArray frame(PcapImportFrameSize, '\0');
    frame[12] = '\x08';
    for (int i = 0; i < PcapImportFrames; ++i) {
        const qint64 us = qint64(i) * 10;
        s << quint32(1700000000 + us / 1000000) << quint32(us % 1000000) << quint32(PcapImportFrameSize)
          << quint32(PcapImportFrameSize);
        frame[20] = char(i);
        s.writeRawData(frame.constData(), frame.size());
    }
    return s.status() == QDataStream::Ok;
}

KyGlobalImporter* pcapImporter()
{
    KySourceFactory::instance()->loadPlugins();
    for (const KyReference<KyGlobalImporter>& i : KyGlobalImporterFactory::instance()->getImporterList()) {
        if (i->getObjectText() == QLatin1String("PCAP"))
            return i.data();
    }
    return nullptr;
}

void BM_PcapImport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.pcap"));
    KyGlobalImporter* importer = pcapImporter();
    if (!importer) {
        state.SkipWithError("ethernet_source not found in plugins/source");
        return;
    }
    if (!writeImportPcap(path)) {
        state.SkipWithError("cannot write the pcap file");
        return;
    }
    const KyDialogRunner::Handler previous =
        KyDialogRunner::setHandler([](QDialog*) { return int(QDialog::Accepted); });
    double seconds = 0;
    qint64 frames = 0;
    int run = 0;
    for (auto _ : state) {
        KyReference<KyProject> project(
            new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("p%1").arg(run++))));
        QElapsedTimer t;
        t.start();
        importer->importSession(project.data(), path, nullptr, nullptr);
        seconds += t.nsecsElapsed() / 1e9;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        const auto sessions = project->getAllSessionList();
        if (sessions.isEmpty()) {
            state.SkipWithError("nothing imported");
            break;
        }
        frames += PcapImportFrames;
    }
    KyDialogRunner::setHandler(previous);
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
}
BENCHMARK(BM_PcapImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

// --- end ethpcap ---

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
