// QML views beside a running capture.
//
// BM_GaugePage: 20 gauges on 20 database signals of 20 messages that a peer
// writes at 500 Hz each (10,000 frames/s) on the virtual CAN bus, rendered
// offscreen with the software scene graph for 5 s. updates_per_s counts the
// values the gauges handed their pages (each needle move). A page takes at
// most one value per frame shown (KyQuickPresenter::frameIntervalMs), so
// the floor_* counters are the same 20 pages fed from a bare timer at that
// interval, one value each per tick, in the same run: the most the pages
// may show; ratio_to_floor is updates_per_s over floor_updates_per_s. The
// ceiling_* counters are the same pages fed from a zero-interval timer,
// past that limit, and ratio is updates_per_s over the ceiling.
// frames_sent, source_rx and source_overruns show whether the source kept
// every frame.
//
// BM_GaugeCpu: the demo's traffic on the virtual CAN bus (EngineData every
// 10 ms, VehicleSpeed every 20 ms, BodyStatus every 100 ms, the demo drive's
// values) into one RPM gauge on EngineSpeed and one statistics page of the
// source, rendered offscreen with the software scene graph for 5 s.
// gui_cpu_percent is the GUI thread's CPU time over the wall time of the
// run; value_updates_per_s counts the values the gauge page received,
// frames_rendered_per_s the gauge's rendered frames; frames_sent and
// source_rx (the statistics page's received count) show no frame was lost.
// floor_gui_cpu_percent is the same two pages, the gauge fed from a bare
// timer at the live run's update rate, without source or bus, in the same
// run; ratio_to_floor is gui_cpu_percent over it.
//
// BM_SlowQMLHandlerPut: a SourceEventListener of a QML view whose
// onDataReceived spins 50 ms on every 100th datum, while a producer thread
// (the capture side) dispatches a datum every 100 us for 2 s. put_max_us and
// put_p99_us are the producer's longest and 99th-percentile dispatch; the
// floor_* counters are the same producer in the same run without listener,
// and ratio_to_floor is put_max_us over floor_put_max_us.

#include "benchpacketsource.h"
#include "benchproject.h"
#include "benchqtmain.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycangaugepresenter.h"
#include "kycansource.h"
#include "kycanstatisticspresenter.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kydbcsignal.h"
#include "kyexternalquickpresenter.h"
#include "kyfixedpresenter.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kyquickpresenter.h"
#include "kysaefixedlist.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QThread>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QGridLayout>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The capture side's entry point, reachable from the producer thread.
class DispatchSource : public BenchPacketSource
{
public:
    using KySource::dispatchIncomingData;
};

struct PutTimes
{
    double maxUs = 0;
    double p99Us = 0;
    qint64 count = 0;
};

// A producer thread dispatches a CAN frame every 100 us for runMs while this
// thread runs the event loop; the durations of the dispatches.
PutTimes produce(DispatchSource* source, int runMs)
{
    std::vector<qint64> times;
    times.reserve(size_t(runMs) * 12);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        const uchar payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        QElapsedTimer run;
        run.start();
        qint64 i = 0;
        while (run.elapsed() < runMs) {
            KyReference<KyData> frame(new KyCANFrameData(0x100, payload, 8, 0x2, i, i));
            QElapsedTimer t;
            t.start();
            source->dispatchIncomingData(frame);
            times.push_back(t.nsecsElapsed());
            ++i;
            QThread::usleep(100);
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    producer.join();
    QCoreApplication::processEvents();

    PutTimes result;
    result.count = qint64(times.size());
    if (times.empty())
        return result;
    std::sort(times.begin(), times.end());
    result.maxUs = double(times.back()) / 1000.0;
    result.p99Us = double(times[std::min(times.size() - 1, times.size() * 99 / 100)]) / 1000.0;
    return result;
}

const char SlowView[] = R"(import QtQuick 2.0
import com.drevant.Pelkora 1.0
Item {
    property int handled: 0
    SourceEventListener {
        source: benchSource
        onDataReceived: {
            handled++
            if (handled % 100 === 0) {
                var end = Date.now() + 50
                while (Date.now() < end) {}
            }
        }
    }
}
)";

void BM_SlowQMLHandlerPut(benchmark::State& state)
{
    KyExternalQuickPresenterDescriptor::instance()->registerGlobalResources();
    KyReference<DispatchSource> source(new DispatchSource);
    PutTimes floor;
    PutTimes withView;
    qint64 handled = 0;
    for (auto _ : state) {
        floor = produce(source.data(), 2000);

        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("benchSource"), source.data());
        QQmlComponent component(&engine);
        component.setData(SlowView, QUrl(QStringLiteral("file:///slowview.qml")));
        QScopedPointer<QObject> root(component.create());
        if (!root) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        withView = produce(source.data(), 2000);
        handled = root->property("handled").toLongLong();
    }
    state.counters["put_max_us"] = withView.maxUs;
    state.counters["put_p99_us"] = withView.p99Us;
    state.counters["floor_put_max_us"] = floor.maxUs;
    state.counters["floor_put_p99_us"] = floor.p99Us;
    state.counters["ratio_to_floor"] = floor.maxUs > 0 ? withView.maxUs / floor.maxUs : 0;
    state.counters["puts"] = double(withView.count);
    state.counters["handled"] = double(handled);
}
BENCHMARK(BM_SlowQMLHandlerPut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// --- BM_GaugePage ------------------------------------------------------------------

// Counts the needle moves of the pages it watches (GUI thread).
class NeedleCounter : public QObject
{
    Q_OBJECT
public:
    qint64 moves = 0;
public slots:
    void onNeedleMoved() { ++moves; }
};

namespace {

constexpr int GaugeCount = 20;
constexpr int PeriodUs = 2000; // 500 Hz per message
constexpr int RunMs = 5000;

// 20 messages 0x200.. with one 16-bit "rpm" signal each (RPM dial pages).
QByteArray twentyGaugeMessages()
{
    QByteArray dbc = "VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: N\n\n";
    for (int i = 0; i < GaugeCount; ++i)
        dbc += QStringLiteral("BO_ %1 G%2: 8 N\n SG_ R%2 : 0|16@1+ (1,0) [0|9000] \"rpm\" N\n\n")
                   .arg(0x200 + i)
                   .arg(i)
                   .toLatin1();
    return dbc;
}

KyCANDriver* gaugeBusDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            return d;
    }
    return nullptr;
}

void runEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Opens the peer channel (which writes the traffic), has *lastRx follow the
// source's received-frame count (context: the caller's counter object) and
// arms the project; false after reporting the error to the benchmark.
bool startLiveRun(benchmark::State& state, KyCANChannel* peer, KyCANSourceBase* source, KyProject* project,
                  QObject* context, qint64* lastRx)
{
    peer->close();
    if (!peer->open(0) || !peer->busOn()) {
        state.SkipWithError("peer channel");
        return false;
    }
    QObject::connect(source, &KyCANSourceBase::updateCANStatistics, context,
                     [lastRx](qlonglong r, qlonglong, qlonglong, int, int, int) {
                         *lastRx = std::max(*lastRx, qint64(r));
                     });
    if (!benchArmProject(project, 3000)) {
        state.SkipWithError("project not armed");
        return false;
    }
    return true;
}

void BM_GaugePage(benchmark::State& state)
{
    QTemporaryDir dir;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(dir.filePath(QStringLiteral("settings"))));
    KyCANDriver* driver = gaugeBusDriver();
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("virtual CAN driver not loaded");
        return;
    }
    const QString dbcPath = dir.filePath(QStringLiteral("gauges.dbc"));
    {
        QFile f(dbcPath);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("database file");
            return;
        }
        f.write(twentyGaugeMessages());
    }
    QDir(dir.path()).mkpath(QStringLiteral("p"));

    double updatesPerS = 0, floorPerS = 0, ceilingPerS = 0, renderedPerS = 0, ceilingRenderedPerS = 0;
    qint64 sent = 0, rx = 0, overruns = 0;
    for (auto _ : state) {
        KyReference<KyProject> project(new KyProject(QStringLiteral("P"), dir.filePath(QStringLiteral("p"))));
        KyCANChannel* own = driver->getChannel(0);
        const int deviceIndex =
            KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(own));
        KyReference<KyCANSource> source(new KyCANSource(own, deviceIndex, project.data()));
        project->addDataSource(source.data());
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(nullptr, dbcPath, QString()));
        KyReference<KyFixedPresenter> fixed(new KyFixedPresenter(project.data(), KyReference<KySource>(source.data())));
        project->addPresenter(fixed.data());
        fixed->attachDBCComponent(dbc.data());

        // The 20 gauges in one window, each view 210 x 210.
        QWidget window;
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        NeedleCounter counter;
        qint64 rendered = 0;
        QList<QQuickWidget*> views;
        for (int i = 0; i < GaugeCount; ++i) {
            const KyReference<KyDBCSignal> signal = fixed->getModel()->getDBC()->getSignalMatching(
                QStringLiteral("G%1.R%1").arg(i));
            fixed->createGauge(signal.data());
            auto* gauge = qobject_cast<KyCANGaugePresenter*>(project->getPresenterList().last().data());
            auto* view = gauge ? qobject_cast<QQuickWidget*>(gauge->createPresenterWidget()) : nullptr;
            if (!view) {
                state.SkipWithError("gauge view");
                return;
            }
            view->setFixedSize(210, 210);
            grid->addWidget(view, i / 5, i % 5);
            gauge->showPresenterWindow(&window);
            views << view;
        }
        window.show();
        runEventsFor(200);
        for (QQuickWidget* view : views) {
            if (!view->rootObject()) {
                state.SkipWithError("gauge page not loaded");
                return;
            }
            QObject::connect(view->rootObject(), SIGNAL(needleAngleChanged()), &counter, SLOT(onNeedleMoved()));
            QObject::connect(view->quickWindow(), &QQuickWindow::afterRendering, &counter,
                             [&rendered] { ++rendered; });
        }

        // Live: the peer writes while the project is armed.
        KyCANChannel* peer = driver->getChannel(1);
        qint64 lastRx = 0;
        if (!startLiveRun(state, peer, source.data(), project.data(), &counter, &lastRx))
            return;

        std::atomic<bool> done{false};
        std::atomic<qint64> written{0};
        counter.moves = 0;
        rendered = 0;
        QElapsedTimer clock;
        clock.start();
        std::thread writer([&] {
            qint64 cycle = 0;
            while (clock.elapsed() < RunMs) {
                for (int i = 0; i < GaugeCount; ++i) {
                    const quint16 value = quint16((cycle * 37 + i * 11) % 9000);
                    const quint8 data[8] = { quint8(value & 0xff), quint8(value >> 8), 0, 0, 0, 0, 0, 0 };
                    if (peer->write(quint32(0x200 + i), data, 8, 0x2, 100) == 0)
                        ++written;
                }
                // The peer's own acknowledges would fill its queue.
                quint32 id, length, flags;
                quint8 buffer[64];
                qint64 deviceTime, time;
                while (peer->read(id, buffer, length, flags, deviceTime, time, 0) == 0) {
                }
                ++cycle;
                const qint64 next = cycle * PeriodUs * 1000;
                const qint64 now = clock.nsecsElapsed();
                if (next > now)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(next - now));
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double liveSeconds = double(clock.elapsed()) / 1000.0;
        writer.join();
        updatesPerS = double(counter.moves) / liveSeconds;
        renderedPerS = double(rendered) / liveSeconds;
        // The source's statistics come once a second: wait for the last.
        runEventsFor(1500);
        sent = written.load();
        rx = lastRx;
        overruns = source->getXRunCount();
        project->stop();
        source->waitForIdle();
        peer->close();
        QCoreApplication::processEvents();

        // The same pages fed from a bare timer, one value each per tick:
        // every frame period (the floor), then as fast as the loop goes (the
        // ceiling). Returns the needle moves per second.
        int tick = 0;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, &counter, [&] {
            ++tick;
            for (int i = 0; i < views.size(); ++i)
                views[i]->rootContext()->setContextProperty(QStringLiteral("value"),
                                                            double((tick * 37 + i * 11) % 9000));
        });
        auto feedFor = [&](int intervalMs, double* renderedPerSecond) {
            counter.moves = 0;
            rendered = 0;
            feed.setInterval(intervalMs);
            clock.restart();
            feed.start();
            runEventsFor(RunMs);
            feed.stop();
            const double seconds = double(clock.elapsed()) / 1000.0;
            if (renderedPerSecond)
                *renderedPerSecond = double(rendered) / seconds;
            return double(counter.moves) / seconds;
        };
        floorPerS = feedFor(KyQuickPresenter::frameIntervalMs(), nullptr);
        ceilingPerS = feedFor(0, &ceilingRenderedPerS);
        for (QQuickWidget* view : views)
            QObject::disconnect(view->quickWindow(), nullptr, &counter, nullptr);
    }
    state.counters["updates_per_s"] = updatesPerS;
    state.counters["floor_updates_per_s"] = floorPerS;
    state.counters["ratio_to_floor"] = floorPerS > 0 ? updatesPerS / floorPerS : 0;
    state.counters["ceiling_updates_per_s"] = ceilingPerS;
    state.counters["ratio"] = ceilingPerS > 0 ? updatesPerS / ceilingPerS : 0;
    state.counters["frames_rendered_per_s"] = renderedPerS;
    state.counters["ceiling_frames_rendered_per_s"] = ceilingRenderedPerS;
    state.counters["frames_sent"] = double(sent);
    state.counters["source_rx"] = double(rx);
    state.counters["source_overruns"] = double(overruns);
}
BENCHMARK(BM_GaugePage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// --- BM_GaugeCpu -------------------------------------------------------------------

namespace {

// CPU time of the calling thread, in ns.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BM_GaugeCpu(benchmark::State& state)
{
    QTemporaryDir dir;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(dir.filePath(QStringLiteral("settings"))));
    KyCANDriver* driver = gaugeBusDriver();
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("virtual CAN driver not loaded");
        return;
    }
    // The demo's own database, copied beside the project.
    const QString dbcPath = dir.filePath(QStringLiteral("demo.dbc"));
    if (!QFile::copy(QStringLiteral(KY_DEMO_DBC), dbcPath)) {
        state.SkipWithError("demo database not found");
        return;
    }
    QDir(dir.path()).mkpath(QStringLiteral("p"));

    double cpuPercent = 0, floorCpuPercent = 0, updatesPerS = 0, renderedPerS = 0;
    qint64 sent = 0, rx = 0;
    for (auto _ : state) {
        KyReference<KyProject> project(new KyProject(QStringLiteral("P"), dir.filePath(QStringLiteral("p"))));
        KyCANChannel* own = driver->getChannel(0);
        const int deviceIndex =
            KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(own));
        KyReference<KyCANSource> source(new KyCANSource(own, deviceIndex, project.data()));
        project->addDataSource(source.data());
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(nullptr, dbcPath, QString()));
        KyReference<KyFixedPresenter> fixed(new KyFixedPresenter(project.data(), KyReference<KySource>(source.data())));
        project->addPresenter(fixed.data());
        fixed->attachDBCComponent(dbc.data());

        QWidget window;
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(0, 0, 0, 0);
        const KyReference<KyDBCSignal> signal =
            fixed->getModel()->getDBC()->getSignalMatching(QStringLiteral("EngineData.EngineSpeed"));
        fixed->createGauge(signal.data());
        auto* gauge = qobject_cast<KyCANGaugePresenter*>(project->getPresenterList().last().data());
        auto* gaugeView = gauge ? qobject_cast<QQuickWidget*>(gauge->createPresenterWidget()) : nullptr;
        KyReference<KyCANStatisticsPresenter> statistics(new KyCANStatisticsPresenter(project.data(), source.data()));
        project->addPresenter(statistics.data());
        auto* statisticsView = qobject_cast<QQuickWidget*>(statistics->createPresenterWidget());
        if (!gaugeView || !statisticsView) {
            state.SkipWithError("views");
            return;
        }
        gaugeView->setFixedSize(210, 210);
        grid->addWidget(gaugeView, 0, 0);
        grid->addWidget(statisticsView, 0, 1);
        gauge->showPresenterWindow(&window);
        statistics->showPresenterWindow(&window);
        window.show();
        runEventsFor(200);
        if (!gaugeView->rootObject() || !statisticsView->rootObject()) {
            state.SkipWithError("pages not loaded");
            return;
        }
        NeedleCounter counter;
        qint64 rendered = 0;
        QObject::connect(gaugeView->rootObject(), SIGNAL(readingChanged()), &counter, SLOT(onNeedleMoved()));
        QObject::connect(gaugeView->quickWindow(), &QQuickWindow::afterRendering, &counter,
                         [&rendered] { ++rendered; });

        KyCANChannel* peer = driver->getChannel(1);
        qint64 lastRx = 0;
        if (!startLiveRun(state, peer, source.data(), project.data(), &counter, &lastRx))
            return;

        std::atomic<bool> done{false};
        std::atomic<qint64> written{0};
        counter.moves = 0;
        rendered = 0;
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        // The demo drive: a 10 ms cycle, VehicleSpeed every second one,
        // BodyStatus every tenth.
        std::thread writer([&] {
            qint64 cycle = 0;
            quint32 odometer = 123456;
            auto write = [&](quint32 id, const quint8* data, quint32 length) {
                if (peer->write(id, data, length, 0x2, 100) == 0)
                    ++written;
            };
            while (clock.elapsed() < RunMs) {
                const double t = double(cycle) / 100.0;
                const quint32 rpm = quint32((1800 + 1000 * std::sin(t * 0.9)) / 0.25);
                const quint8 engine[8] = { quint8(rpm), quint8(rpm >> 8), quint8(120 + std::min(10, int(t / 10))),
                                           quint8(int((50 + 45 * std::sin(t * 1.7)) / 0.4)), 0, 0, 0, 0 };
                write(0x100, engine, 8);
                if (cycle % 2 == 0) {
                    const quint32 speed = quint32((60 + 30 * std::sin(t * 0.5)) / 0.01);
                    ++odometer;
                    const quint8 data[8] = { quint8(speed), quint8(speed >> 8), quint8(odometer), quint8(odometer >> 8),
                                             quint8(odometer >> 16), quint8(odometer >> 24), 0, 0 };
                    write(0x200, data, 8);
                }
                if (cycle % 10 == 0) {
                    const int second = int(t);
                    const quint8 body[2] = { quint8((second % 4 == 1 ? 0x1 : 0x0) | (((second / 2) % 3) << 4)), 0 };
                    write(0x300, body, 2);
                }
                quint32 id, length, flags;
                quint8 buffer[64];
                qint64 deviceTime, time;
                while (peer->read(id, buffer, length, flags, deviceTime, time, 0) == 0) {
                }
                ++cycle;
                const qint64 next = cycle * 10 * 1000000;
                const qint64 now = clock.nsecsElapsed();
                if (next > now)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(next - now));
            }
            done = true;
        });
        // A blocking event loop: polling processEvents() would spin and
        // count its own polling as GUI time.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        poll.stop();
        const double cpuNs = double(threadCpuNs() - cpuStart);
        const double wallNs = double(clock.nsecsElapsed());
        writer.join();
        cpuPercent = 100.0 * cpuNs / wallNs;
        updatesPerS = double(counter.moves) * 1e9 / wallNs;
        renderedPerS = double(rendered) * 1e9 / wallNs;
        // The source's statistics come once a second: wait for the last.
        runEventsFor(1500);
        sent = written.load();
        rx = lastRx;
        QObject::disconnect(gaugeView->quickWindow(), nullptr, &counter, nullptr);
        project->stop();
        source->waitForIdle();
        peer->close();
        QCoreApplication::processEvents();

        // Floor: the same pages, the gauge fed from a bare timer at the live
        // run's update rate, in the same kind of blocking loop.
        int tick = 0;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        feed.setInterval(std::max(1, int(std::lround(1000.0 / std::max(updatesPerS, 1.0)))));
        QObject::connect(&feed, &QTimer::timeout, &counter, [&] {
            ++tick;
            gaugeView->rootContext()->setContextProperty(
                QStringLiteral("value"), 1800 + 1000 * std::sin(double(tick) * feed.interval() / 1000.0 * 0.9));
        });
        QEventLoop floorLoop;
        QTimer::singleShot(RunMs, &floorLoop, &QEventLoop::quit);
        clock.restart();
        const qint64 floorCpuStart = threadCpuNs();
        feed.start();
        floorLoop.exec();
        feed.stop();
        floorCpuPercent = 100.0 * double(threadCpuNs() - floorCpuStart) / double(clock.nsecsElapsed());
    }
    state.counters["gui_cpu_percent"] = cpuPercent;
    state.counters["floor_gui_cpu_percent"] = floorCpuPercent;
    state.counters["ratio_to_floor"] = floorCpuPercent > 0 ? cpuPercent / floorCpuPercent : 0;
    state.counters["value_updates_per_s"] = updatesPerS;
    state.counters["frames_rendered_per_s"] = renderedPerS;
    state.counters["frames_sent"] = double(sent);
    state.counters["source_rx"] = double(rx);
}
BENCHMARK(BM_GaugeCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    return kyRunQtBenchmarks(argc, argv);
}

#include "bench_qmlpresenters.moc"
