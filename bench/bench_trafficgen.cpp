// The traffic generator on the virtual CAN bus: periodic sending of 100
// database messages through the companions and a CAN source (lateness
// against the ideal period), and a gateway forwarding between two networks.
// Floors in the same run: BM_PeriodicSend's 100 precise QTimers writing
// straight to an open channel (floor_p99_late_us; p99_ratio and
// ratio_to_floor = p99_late_us over it); BM_GatewayForward's bare thread
// relaying A to B through the same channels with the same two-byte rewrite
// (ceiling_frames_per_s, also floor_frames_per_s; ratio and ratio_to_floor).

#include "benchfloor.h"

#include "benchproject.h"
#include "benchqtmain.h"

#include "kycandbc.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycansendtool.h"
#include "kycansource.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbctreeitems.h"
#include "kycandbctreewidget.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kysaedbccomponent.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

KyCANDriver* virtualDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            return d;
    }
    return nullptr;
}

// 100 messages 0x100.. with one 16-bit signal each.
QByteArray hundredMessages()
{
    QByteArray dbc = "VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: N\n\n";
    for (int i = 0; i < 100; ++i)
        dbc += QStringLiteral("BO_ %1 M%2: 8 N\n SG_ S%2 : 0|16@1+ (1,0) [0|65535] \"\" N\n\n")
                   .arg(0x100 + i)
                   .arg(i)
                   .toLatin1();
    return dbc;
}

struct Fixture
{
    QTemporaryDir dir;
    KyReference<KyGlobalSettings> settings;
    KyReference<KyProject> project;
    KyReference<KySAEDBCComponent> component;

    bool init()
    {
        settings = new KyGlobalSettings(dir.filePath(QStringLiteral("settings")));
        const QString path = dir.filePath(QStringLiteral("m.dbc"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(hundredMessages());
        f.close();
        QDir(dir.path()).mkpath(QStringLiteral("p"));
        project = new KyProject(QStringLiteral("P"), dir.filePath(QStringLiteral("p")));
        KyReference<KyDBCComponent> c(KyDBCComponentFactory::instance()->createFromFile(project.data(), path, QString()));
        component = qobject_cast<KySAEDBCComponent*>(c.data());
        if (!component)
            return false;
        project->addDBC(c.data());
        return true;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Lateness in us of every arrival after each id's first, against first + k x period.
std::vector<double> lateness(const std::vector<std::pair<quint32, qint64>>& arrivals, qint64 periodUs)
{
    std::map<quint32, std::pair<qint64, int>> first;
    std::vector<double> late;
    for (const auto& a : arrivals) {
        auto it = first.find(a.first);
        if (it == first.end()) {
            first[a.first] = {a.second, 0};
            continue;
        }
        const int k = ++it->second.second;
        late.push_back(double(std::max<qint64>(0, a.second - (it->second.first + k * periodUs))));
    }
    return late;
}

// Reads the peer until stop, noting (id, arrival time in us).
void readPeer(KyCANChannel* peer, std::atomic<bool>& stop, std::vector<std::pair<quint32, qint64>>& out,
              const QElapsedTimer& clock)
{
    while (!stop.load()) {
        quint32 id, length, flags;
        quint8 data[64];
        qint64 device, time;
        if (peer->read(id, data, length, flags, device, time, 20) == 0)
            out.emplace_back(id, clock.nsecsElapsed() / 1000);
    }
}

void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_PeriodicSend(benchmark::State& state)
{
    KyCANDriver* driver = virtualDriver();
    if (!driver) {
        state.SkipWithError("virtual CAN driver not loaded");
        return;
    }
    for (auto _ : state) {
        Fixture fx;
        if (!fx.init()) {
            state.SkipWithError("fixture");
            return;
        }
        KyCANChannel* peer = driver->getChannel(1);
        peer->close();
        peer->open(0);
        peer->busOn();
        KyReference<KyCANSource> source(new KyCANSource(driver->getChannel(0), KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(driver->getChannel(0))), fx.project.data()));
        fx.project->addDataSource(source.data());
        // Bit rate 0: the virtual channel does not pace (10,000 frames/s is
        // more than a 1 Mbit/s bus carries).
        source->setCANParameters(0, 75, 1);
        fx.component->setSourceIndexList({0});
        auto* tool = new KyCANSendTool(nullptr, fx.project.data());
        for (const KyReference<KyDBCMessage>& m : fx.component->getCANDBC()->getMessageList())
            tool->addMessage(m.data());
        for (KyDBCFrameTreeItem* f : tool->tree()->dbcItems().first()->frameItems())
            f->setInterval(10);
        if (!benchArmProject(fx.project.data())) {
            state.SkipWithError("project not armed");
            return;
        }

        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> stop{false};
        std::vector<std::pair<quint32, qint64>> arrivals;
        std::thread reader(readPeer, peer, std::ref(stop), std::ref(arrivals), std::cref(clock));
        tool->startStopTrafficGeneration();
        runFor(5000);
        tool->stopTrafficGeneration();
        stop = true;
        reader.join();
        fx.project->stop();
        source->waitForIdle();
        delete tool;
        const std::vector<double> late = lateness(arrivals, 10000);

        // Floor: 100 precise timers writing straight to an open channel.
        KyCANChannel* writer = driver->getChannel(0);
        writer->close();
        writer->open(0);
        writer->setBusParameters(0, 75, 1);
        std::vector<std::pair<quint32, qint64>> floorArrivals;
        stop = false;
        QElapsedTimer clock2;
        clock2.start();
        std::thread reader2(readPeer, peer, std::ref(stop), std::ref(floorArrivals), std::cref(clock2));
        std::vector<QTimer*> timers;
        for (int i = 0; i < 100; ++i) {
            auto* t = new QTimer;
            t->setTimerType(Qt::PreciseTimer);
            const quint32 id = quint32(0x100 + i);
            QObject::connect(t, &QTimer::timeout, [writer, id]() {
                const quint8 d[8] = {};
                writer->write(id, d, 8, 2, 0);
            });
            t->start(10);
            timers.push_back(t);
        }
        runFor(5000);
        for (QTimer* t : timers)
            delete t;
        stop = true;
        reader2.join();
        writer->close();
        peer->close();
        const std::vector<double> floorLate = lateness(floorArrivals, 10000);

        state.counters["frames"] = double(arrivals.size());
        state.counters["p99_late_us"] = percentile(late, 0.99);
        state.counters["median_late_us"] = percentile(late, 0.5);
        state.counters["floor_p99_late_us"] = percentile(floorLate, 0.99);
        state.counters["floor_median_late_us"] = percentile(floorLate, 0.5);
        state.counters["p99_ratio"] = percentile(late, 0.99) / std::max(1.0, percentile(floorLate, 0.99));
        benchReportFloor(state, "p99_late_us", percentile(late, 0.99), percentile(floorLate, 0.99));
    }
}
BENCHMARK(BM_PeriodicSend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GatewayForward(benchmark::State& state)
{
    KyCANDriver* driver = virtualDriver();
    if (!driver || driver->getChannelCount() < 4) {
        state.SkipWithError("virtual CAN driver with 4 channels not loaded");
        return;
    }
    const int batches = 50, batch = 1000;
    for (auto _ : state) {
        Fixture fx;
        if (!fx.init()) {
            state.SkipWithError("fixture");
            return;
        }
        // Network A: channels 0 (Rx source) and 1 (writer); B: 2 (Tx source) and 3 (reader).
        driver->getChannel(0)->setProperty("network", QStringLiteral("benchA"));
        driver->getChannel(1)->setProperty("network", QStringLiteral("benchA"));
        driver->getChannel(2)->setProperty("network", QStringLiteral("benchB"));
        driver->getChannel(3)->setProperty("network", QStringLiteral("benchB"));
        auto deviceIndex = [&](int i) {
            return KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(driver->getChannel(i)));
        };
        KyReference<KyCANSource> rx(new KyCANSource(driver->getChannel(0), deviceIndex(0), fx.project.data()));
        KyReference<KyCANSource> tx(new KyCANSource(driver->getChannel(2), deviceIndex(2), fx.project.data()));
        fx.project->addDataSource(rx.data());
        fx.project->addDataSource(tx.data());
        // Unpaced channels (bit rate 0), as the ceiling's.
        rx->setCANParameters(0, 75, 1);
        tx->setCANParameters(0, 75, 1);
        auto* tool = new KyCANSendTool(nullptr, fx.project.data());
        for (int i = 0; i < 10; ++i)
            tool->addMessage(fx.component->getCANDBC()->getMessage(ulong(0x100 + i)).data());
        KyDBCTreeItem* item = tool->tree()->dbcItems().first();
        item->modeBox()->setCurrentIndex(1);
        item->txBox()->setCurrentIndex(1);
        for (KyDBCFrameTreeItem* f : item->frameItems()) {
            KyDBCSignalTreeItem* s = f->signalItems().first();
            s->setTransmit(true);
            s->setValue(0x55AA);
        }
        KyCANChannel* writer = driver->getChannel(1);
        KyCANChannel* reader = driver->getChannel(3);
        writer->close();
        reader->close();
        writer->open(0);
        reader->open(0);
        reader->busOn();
        if (!benchArmProject(fx.project.data())) {
            state.SkipWithError("project not armed");
            return;
        }
        tool->startStopTrafficGeneration();
        if (!item->isGatewayThreadRunning()) {
            state.SkipWithError("gateway did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        qint64 forwarded = 0;
        bool rewritten = true;
        for (int b = 0; b < batches; ++b) {
            for (int i = 0; i < batch; ++i) {
                const quint8 d[8] = {1, 2, 3, 4, 5, 6, 7, quint8(i)};
                writer->write(quint32(0x100 + i % 10), d, 8, 2, 1000);
            }
            // The next batch once the reader has the last of this one.
            int got = 0;
            while (got < batch) {
                quint32 id, length, flags;
                quint8 data[64];
                qint64 device, time;
                if (reader->read(id, data, length, flags, device, time, 2000) != 0)
                    break;
                rewritten = rewritten && data[0] == 0xAA && data[1] == 0x55;
                ++got;
            }
            forwarded += got;
            if (got < batch)
                break;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        tool->stopTrafficGeneration();
        fx.project->stop();
        rx->waitForIdle();
        tx->waitForIdle();
        delete tool;

        // Ceiling (the floor): a bare thread relaying A to B through the
        // same channels, setting the same signal.
        KyCANChannel* a = driver->getChannel(0);
        KyCANChannel* bch = driver->getChannel(2);
        a->close();
        bch->close();
        a->open(0);
        a->busOn();
        bch->open(0);
        bch->setBusParameters(0, 75, 1);
        std::atomic<bool> stop{false};
        std::thread relay([&]() {
            while (!stop.load()) {
                quint32 id, length, flags;
                quint8 data[64];
                qint64 device, time;
                if (a->read(id, data, length, flags, device, time, 20) == 0) {
                    data[0] = 0xAA; // the signal the gateway sets
                    data[1] = 0x55;
                    bch->write(id, data, length, flags, 1000);
                }
            }
        });
        QElapsedTimer clock2;
        clock2.start();
        qint64 relayed = 0;
        for (int b = 0; b < batches; ++b) {
            for (int i = 0; i < batch; ++i) {
                const quint8 d[8] = {};
                writer->write(quint32(0x100 + i % 10), d, 8, 2, 1000);
            }
            int got = 0;
            while (got < batch) {
                quint32 id, length, flags;
                quint8 data[64];
                qint64 device, time;
                if (reader->read(id, data, length, flags, device, time, 2000) != 0)
                    break;
                ++got;
            }
            relayed += got;
            if (got < batch)
                break;
        }
        const double seconds2 = double(clock2.nsecsElapsed()) / 1e9;
        stop = true;
        relay.join();
        for (int i = 0; i < 4; ++i) {
            driver->getChannel(i)->close();
            driver->getChannel(i)->setProperty("network", QString());
        }
        state.counters["forwarded"] = double(forwarded);
        state.counters["rewritten_ok"] = rewritten ? 1 : 0;
        state.counters["frames_per_s"] = double(forwarded) / seconds;
        state.counters["ceiling_frames_per_s"] = double(relayed) / seconds2;
        state.counters["ratio"] = (double(forwarded) / seconds) / std::max(1.0, double(relayed) / seconds2);
        benchReportFloor(state, "frames_per_s", double(forwarded) / seconds, double(relayed) / seconds2);
    }
}
BENCHMARK(BM_GatewayForward)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
