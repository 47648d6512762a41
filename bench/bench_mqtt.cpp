// MQTT benchmarks.
//
// BM_MqttCapture: mosquitto on 127.0.0.1 (started here, own configuration,
// queues without limit); a Paho publisher sends 100,000 64-byte payloads on
// ten topics at QoS 1 flat out; an MQTT source subscribed to them at QoS 1
// takes the records on a capture thread (setupSourceForCapture, then
// captureFrame) and writes each to an "mqt" main and side stream on disk as
// the packet worker does. messages_per_s counts the records written, from the
// first publish to the last record, and is 0 when one was lost. In the same
// run mosquitto_sub, subscribed the same way, takes the same stream
// (mosquitto_sub_per_s, its output discarded; 0 when it did not get all).
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kymqttdata.h"
#include "kymqttsource.h"
#include "kyreference.h"
#include "kytimer.h"

#include <mqtt/async_client.h>

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <atomic>
#include <thread>

namespace {

constexpr int CaptureMessages = 100000;
constexpr int Topics = 10;
constexpr int PayloadBytes = 64;

class BenchMQTTSource : public KyMQTTSource
{
public:
    using KyMQTTSource::KyMQTTSource;
    using KyMQTTSource::captureFrame;
    using KyMQTTSource::finishCapture;
    using KyMQTTSource::setupSourceForCapture;

protected:
    ~BenchMQTTSource() override = default;
};

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool waitForListener(quint16 port)
{
    for (int i = 0; i < 50; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(100);
    }
    return false;
}

struct Broker
{
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

    bool start()
    {
        port = freePort();
        const QString config = dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 0\nmax_inflight_messages 0\n")
                       .arg(port)
                       .toUtf8());
        file.close();
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), config});
        return process.waitForStarted(3000) && waitForListener(port);
    }
    ~Broker()
    {
        process.kill();
        process.waitForFinished(3000);
    }
};

void BM_MqttCapture(benchmark::State& state)
{
    double messagesPerSecond = 0;
    double subPerSecond = 0;
    bool lost = false;
    bool subLost = false;
    for (auto _ : state) {
        Broker broker;
        if (!broker.start()) {
            state.SkipWithError("mosquitto did not start");
            return;
        }
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(broker.port);
        KyReference<BenchMQTTSource> source(new BenchMQTTSource(nullptr, url));
        source->setTopics(QStringLiteral("bench/#"));
        std::atomic<int> connected{0};
        QObject::connect(source.get(), &KyComponent::newLogMessage, source.get(),
                         [&connected](const QString& line) {
                             if (line.contains(QStringLiteral("MQTT Connection success: ")))
                                 connected = 1;
                         },
                         Qt::DirectConnection);
        KyReference<KyTimerBase> clock(new KyTimer);
        source->setCaptureTimer(clock.get());

        // The log the worker would write: main records and the side stream.
        QFile mainFile(broker.dir.filePath(QStringLiteral("bench.mqt")));
        QFile sideFile(broker.dir.filePath(QStringLiteral("bench.mqt.data")));
        if (!mainFile.open(QIODevice::WriteOnly) || !sideFile.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no log files");
            return;
        }
        QDataStream mainStream(&mainFile);
        QDataStream sideStream(&sideFile);
        for (QDataStream* s : {&mainStream, &sideStream}) {
            s->setVersion(12);
            s->setByteOrder(QDataStream::BigEndian);
        }

        if (!source->setupSourceForCapture()) {
            state.SkipWithError("the MQTT client did not start");
            return;
        }
        QElapsedTimer wait;
        wait.start();
        while (!connected.load() && wait.elapsed() < 5000)
            QThread::msleep(10);
        QThread::msleep(300); // the subscription is not awaited by the source

        // mosquitto_sub runs on a thread of its own so that its end is timed
        // when it comes, from the same start as the capture.
        std::atomic<int> subState{0}; // 1 subscribed, 2 all taken, 3 failed
        std::atomic<qint64> subDoneNs{0};
        QElapsedTimer took;
        std::atomic<bool> publishing{false};
        std::thread subscriber([&] {
            QProcess sub;
            sub.setStandardOutputFile(QProcess::nullDevice());
            sub.start(QStringLiteral("mosquitto_sub"),
                      {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(broker.port), QStringLiteral("-t"), QStringLiteral("bench/#"),
                       QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-C"),
                       QString::number(CaptureMessages)});
            if (!sub.waitForStarted(3000)) {
                subState = 3;
                return;
            }
            QThread::msleep(300);
            subState = 1;
            while (!publishing.load())
                QThread::msleep(1);
            const bool finished = sub.waitForFinished(60000);
            subDoneNs = took.nsecsElapsed();
            subState = finished && sub.exitStatus() == QProcess::NormalExit && sub.exitCode() == 0 ? 2 : 3;
            if (!finished) {
                sub.kill();
                sub.waitForFinished(3000);
            }
        });
        while (subState.load() == 0)
            QThread::msleep(1);

        std::atomic<int> written{0};
        std::atomic<qint64> lastWrittenNs{0};
        std::atomic<bool> stop{false};
        std::thread capture([&] {
            bool error = false;
            QElapsedTimer idle;
            idle.start();
            while (written.load() < CaptureMessages && !stop.load()) {
                KyReference<KyData> record = source->captureFrame(100, clock.get(), error);
                if (!record) {
                    if (idle.elapsed() > 3000)
                        break;
                    continue;
                }
                idle.restart();
                static_cast<KyMQTTData*>(record.get())->save(mainStream, sideStream, 0);
                lastWrittenNs = took.nsecsElapsed();
                written.fetch_add(1);
            }
        });

        // No persistence for the publisher: only the subscriber side is measured.
        mqtt::async_client publisher("tcp://127.0.0.1:" + std::to_string(broker.port), "bench_publisher");
        try {
            mqtt::connect_options options;
            options.set_clean_session(true);
            publisher.connect(options)->wait();
        } catch (const std::exception&) {
            stop = true;
            publishing = true;
            capture.join();
            subscriber.join();
            source->finishCapture();
            state.SkipWithError("the publisher did not connect");
            return;
        }
        const std::string payload(PayloadBytes, 'p');
        std::vector<std::string> topics;
        for (int t = 0; t < Topics; ++t)
            topics.push_back("bench/topic" + std::to_string(t));
        took.start();
        publishing = true;
        mqtt::delivery_token_ptr last;
        for (int i = 0; i < CaptureMessages; ++i) {
            for (;;) {
                try {
                    last = publisher.publish(topics[size_t(i % Topics)], payload.data(), payload.size(), 1, false);
                    break;
                } catch (const mqtt::exception&) {
                    // The client's send queue is full: let it drain.
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
        }
        if (last)
            last->wait_for(std::chrono::seconds(30));
        capture.join();
        const double seconds = lastWrittenNs.load() / 1e9;
        subscriber.join();
        const double subSeconds = subDoneNs.load() / 1e9;
        subLost = subState.load() != 2;
        publisher.disconnect()->wait_for(std::chrono::seconds(5));
        source->finishCapture();
        mainStream.setDevice(nullptr);
        mainFile.close();
        if (written.load() != CaptureMessages
            || mainFile.size() != qint64(CaptureMessages) * KyMQTTData::getEntitySizeInBytes())
            lost = true;
        messagesPerSecond = seconds > 0 ? CaptureMessages / seconds : 0;
        subPerSecond = subSeconds > 0 ? CaptureMessages / subSeconds : 0;
        state.SetIterationTime(seconds);
    }
    state.counters["messages_per_s"] = lost ? 0 : messagesPerSecond;
    state.counters["mosquitto_sub_per_s"] = subLost ? 0 : subPerSecond;
}

} // namespace

BENCHMARK(BM_MqttCapture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return kyRunQtBenchmarks(argc, argv);
}
