// MQTT benchmarks.
//
// BM_MqttCapture: mosquitto on 127.0.0.1 (started here, own configuration,
// queues without limit); a Paho publisher (this program started again as a
// process of its own) sends 100,000 64-byte payloads on ten topics at QoS 1
// flat out, up to 1,000 unacknowledged; an MQTT source subscribed at QoS 1
// takes the records on a capture thread (setupSourceForCapture, then
// captureFrame) and writes each to an "mqt" main and side stream on disk as
// the packet worker does. messages_per_s counts the records written, from the
// first publish to the last record, and is 0 when one was lost. In the same
// run mosquitto_sub, subscribed the same way, takes the same stream
// (mosquitto_sub_per_s, its output discarded; 0 when it did not get all).
// The broker carrying both subscribers is the limit on a small machine, so
// the source's rate is judged against the reference subscriber's:
// ratio_to_mosquitto_sub (0 when either lost a message).
// BM_MqttCaptureFlood: the same at QoS 0 (published flat out, up to 1,000
// not yet written; nothing acknowledged, so nothing is sent again): lost
// counts the messages the source did not record (the broker keeps every
// one, see its configuration), beside the same figures.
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
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include "kycandbc.h"
#include "kylogdatafile.h"
#include "kymqttdata.h"
#include "kymqttdbccomponent.h"
#include "kymqttdbcparser.h"
#include "kymqttexporttocsvusingdbc.h"
#include "kymqttsource.h"
#include "kyreference.h"
#include "kytimer.h"

#include <mqtt/async_client.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int CaptureMessages = 100000;
constexpr int Topics = 10;
constexpr int PayloadBytes = 64;
constexpr int PublishWindow = 1000;
constexpr const char* PublisherArgument = "--mqtt-publisher";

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

// The QoS 1 publisher, run in a process of its own (runPublisher): Paho's
// asynchronous clients of one process share one sending and one receiving
// thread under one lock, so a publisher beside the source would take turns
// with the source's client, and a source callback waiting for room in its
// queue would hold up the publisher as well.
//
// Paho looks for a free message id through every queued command and every
// unacknowledged message on each publish, and has 65,535 ids: a client
// handed the whole run at once spends its time in those lists and then
// refuses publishes. The publisher therefore keeps at most PublishWindow
// messages queued or unacknowledged, and publishes the next one as soon as
// an acknowledgement makes room.
class Publisher : public mqtt::callback, public mqtt::iaction_listener
{
public:
    Publisher(const std::string& url, int qos_)
        : client(url, "bench_publisher", PublishWindow, nullptr)
        , qos(qos_)
    {
        client.set_callback(*this);
        for (int t = 0; t < Topics; ++t)
            topics.push_back("bench/topic" + std::to_string(t));
    }

    bool connect()
    {
        try {
            mqtt::connect_options options;
            options.set_clean_session(true);
            options.set_max_inflight(PublishWindow);
            client.connect(options)->wait();
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Publishes messages round robin over the topics and returns whether
    // every one was acknowledged (QoS 1) or written (QoS 0).
    bool publishAll(int messages)
    {
        const std::string payload(PayloadBytes, 'p');
        for (int i = 0; i < messages; ++i) {
            acquire();
            try {
                // A QoS 0 message is done once written (the listener); a
                // QoS 1 message once acknowledged (delivery_complete).
                if (qos == 0)
                    client.publish(topics[size_t(i % Topics)], payload.data(), payload.size(), 0, false, nullptr,
                                   *this);
                else
                    client.publish(topics[size_t(i % Topics)], payload.data(), payload.size(), 1, false);
            } catch (const mqtt::exception& e) {
                std::cerr << "publish: " << e.what() << std::endl;
                return false;
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        return room.wait_for(lock, std::chrono::seconds(30), [this] { return unacknowledged == 0; });
    }

    void disconnect()
    {
        try {
            client.disconnect()->wait_for(std::chrono::seconds(5));
        } catch (const std::exception&) {
        }
    }

private:
    // Waits for room in the window and takes a place in it.
    void acquire()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (unacknowledged >= PublishWindow) {
            waiting = true;
            room.wait(lock, [this] { return unacknowledged < PublishWindow; });
            waiting = false;
        }
        ++unacknowledged;
    }

    // Paho's receiving thread, once per PUBACK.
    void delivery_complete(mqtt::delivery_token_ptr) override
    {
        if (qos != 0)
            release();
    }
    // Paho's sending thread, once a QoS 0 message is written.
    void on_success(const mqtt::token&) override { release(); }
    void on_failure(const mqtt::token&) override { release(); }

    // Frees a place in the window; the publishing thread is woken only when
    // it waits.
    void release()
    {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex);
            --unacknowledged;
            wake = waiting;
        }
        if (wake)
            room.notify_one();
    }

    mqtt::async_client client;
    const int qos;
    std::vector<std::string> topics;
    std::mutex mutex;
    std::condition_variable room;
    int unacknowledged = 0;
    bool waiting = false;
};

// The publisher process: bench_mqtt PublisherArgument <url> <messages>
// <qos>. Exits 0 once every message is acknowledged (QoS 1) or written
// (QoS 0).
int runPublisher(const std::string& url, int messages, int qos)
{
    Publisher publisher(url, qos);
    if (!publisher.connect())
        return 2;
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line))
        return 3;
    const bool all = publisher.publishAll(messages);
    publisher.disconnect();
    return all ? 0 : 4;
}

// One capture run at qos: the counters of BM_MqttCapture and
// BM_MqttCaptureFlood.
void runCapture(benchmark::State& state, int qos)
{
    double messagesPerSecond = 0;
    double subPerSecond = 0;
    bool lost = false;
    bool subLost = false;
    qint64 lostMessages = 0;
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
                       QStringLiteral("-q"), QString::number(qos), QStringLiteral("-C"),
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

        // The publisher is a process of its own (see runPublisher): it
        // connects, says "ready", and publishes flat out once told "go".
        QProcess publisher;
        publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        publisher.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(PublisherArgument), url, QString::number(CaptureMessages),
                         QString::number(qos)});
        bool ready = publisher.waitForStarted(3000);
        while (ready && !publisher.canReadLine())
            ready = publisher.waitForReadyRead(5000);
        if (!ready || publisher.readLine().trimmed() != "ready") {
            publisher.kill();
            publisher.waitForFinished(3000);
            stop = true;
            publishing = true;
            capture.join();
            subscriber.join();
            source->finishCapture();
            state.SkipWithError("the publisher did not connect");
            return;
        }
        took.start();
        publishing = true;
        publisher.write("go\n");
        publisher.waitForBytesWritten(1000);
        if (!publisher.waitForFinished(60000))
            publisher.kill();
        publisher.waitForFinished(3000);
        capture.join();
        const double seconds = lastWrittenNs.load() / 1e9;
        subscriber.join();
        const double subSeconds = subDoneNs.load() / 1e9;
        subLost = subState.load() != 2;
        source->finishCapture();
        mainStream.setDevice(nullptr);
        mainFile.close();
        const qint64 recorded = mainFile.size() / KyMQTTData::getEntitySizeInBytes();
        lostMessages = std::max(lostMessages, qint64(CaptureMessages) - recorded);
        if (written.load() != CaptureMessages || recorded != CaptureMessages)
            lost = true;
        messagesPerSecond = seconds > 0 ? CaptureMessages / seconds : 0;
        subPerSecond = subSeconds > 0 ? CaptureMessages / subSeconds : 0;
        state.SetIterationTime(seconds);
    }
    state.counters["messages_per_s"] = lost ? 0 : messagesPerSecond;
    state.counters["mosquitto_sub_per_s"] = subLost ? 0 : subPerSecond;
    state.counters["ratio_to_mosquitto_sub"] =
        lost || subLost || subPerSecond <= 0 ? 0 : messagesPerSecond / subPerSecond;
    if (qos == 0)
        state.counters["lost"] = double(lostMessages);
}

void BM_MqttCapture(benchmark::State& state)
{
    runCapture(state, 1);
}

void BM_MqttCaptureFlood(benchmark::State& state)
{
    runCapture(state, 0);
}

} // namespace

BENCHMARK(BM_MqttCapture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MqttCaptureFlood)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
    if (argc == 5 && std::strcmp(argv[1], PublisherArgument) == 0)
        return runPublisher(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    QStandardPaths::setTestModeEnabled(true);
    return kyRunQtBenchmarks(argc, argv);
}
