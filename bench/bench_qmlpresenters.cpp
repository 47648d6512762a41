// QML views beside a running capture.
//
// BM_SlowQMLHandlerPut: a SourceEventListener of a QML view whose
// onDataReceived spins 50 ms on every 100th datum, while a producer thread
// (the capture side) dispatches a datum every 100 us for 2 s. put_max_us and
// put_p99_us are the producer's longest and 99th-percentile dispatch; the
// floor_* counters are the same producer in the same run without listener.

#include "benchpacketsource.h"
#include "benchqtmain.h"
#include "kyexternalquickpresenter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

#include <algorithm>
#include <atomic>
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
    state.counters["puts"] = double(withView.count);
    state.counters["handled"] = double(handled);
}
BENCHMARK(BM_SlowQMLHandlerPut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    return kyRunQtBenchmarks(argc, argv);
}
