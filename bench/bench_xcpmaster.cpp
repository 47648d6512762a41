// Throughput of the XCP master (KyXCPWorkerThread) against the test slave
// (KyTestXcpSlave with KyTestXcpSlaveServer streaming one event channel back
// to back).
//
// BM_XcpSlaveUdpFloor: the slave on UDP streams one event of 60 ULONG and
// FLOAT32 elements (one 241-byte DTO per sample) into a bare non-blocking
// recv() loop that spins (so the slave never pays for waking its reader) on a
// socket with a 64 MiB receive buffer: samples_per_s counts the DTOs read
// with the slave's bytes, what the slave and the loopback give any reader on
// this machine; lost those never read.
// BM_XcpDaqUdp: the master over a UDP socket source on the same stream.
// samples_per_s counts the element records whose value equals the slave's
// memory, per second (0 when any value is wrong); target >= 1,000,000.
// share_of_floor: DTOs decoded per second over the floor's samples per
// second; lost: samples streamed that never became records (the slave sends
// flat out, faster than the master reads), lost_in_kernel those of them the
// socket source never read.
// BM_XcpDaqCan: the master on a CAN source on virtual channel 0, the slave on
// channel 1 streaming 8-byte DTOs (ULONG, UWORD, UBYTE) unthrottled;
// dto_per_s counts DTOs whose three values are right (0 when any value is
// wrong); target >= 100,000. lost: DTOs that never became records (the bus
// holds the slave's writes while channel 0 is full, but the source drops
// frames when the master's listener queue is full, as with a real bus).
//
// Floors in the same run (floor_<figure>, ratio_to_floor): BM_XcpDaqUdp runs
// BM_XcpSlaveUdpFloor's bare reader after each of its runs
// (floor_samples_per_s in element records, ratio_to_floor the same as
// share_of_floor); BM_XcpDaqCan's floor after each run is the slave, its DAQ
// list set up by direct calls, streaming the same DTOs on channel 1 into a
// bare read loop on channel 0 that checks their bytes (floor_dto_per_s).
//
// The benchmark's thread waits and measures; the worker, the source and the
// slave server run on their own threads.
#include <benchmark/benchmark.h>

#include "a2lmeasurement.h"
#include "a2lparser.h"
#include "benchfloor.h"
#include "benchvirtualcan.h"
#include "benchxcpslave.h"
#include "kycanchannel.h"
#include "kycandriverfactory.h"
#include "kycaninterface.h"
#include "kycansource.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kytimer.h"
#include "kyudpsocketsource.h"
#include "kyudpsocketsourceprivate.h"
#include "kyxcpdaqitem.h"
#include "kyxcpdata.h"
#include "kyxcpovercaninterface.h"
#include "kyxcpoverudpinterface.h"
#include "kyxcpworkerowner.h"
#include "kyxcpworkerthread.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 MemoryBase = 0x1000;
constexpr quint16 EventChannel = 1;
// UDP: 60 elements of 4 bytes, one ODT: PID + 240 bytes.
constexpr int UdpElements = 60;
constexpr int UdpDtoSize = 1 + 4 * UdpElements;
constexpr qint64 UdpSamplesPerRun = 100000;
// CAN: ULONG, UWORD, UBYTE in one 8-byte ODT.
constexpr qint64 CanSamplesPerRun = 200000;
constexpr quint32 CanMasterId = 0x7E0;
constexpr quint32 CanSlaveId = 0x7E1;

qint64 nsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

bool waitFor(const std::function<bool()>& condition, int timeoutInMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutInMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// --- The ECUs ----------------------------------------------------------------

// One measured element: its A2L name and type, its address and the value its
// bytes in the slave's memory stand for (no conversion: physical = raw).
struct Element
{
    QByteArray name;
    QByteArray type;
    int size = 0;
    quint32 address = 0;
    double value = 0;
};

// The ECU of the UDP runs: 60 elements, ULONG and FLOAT32_IEEE by turns,
// back to back from MemoryBase, little-endian; every value differs.
QVector<Element> udpElements(QByteArray* memory)
{
    QVector<Element> elements;
    memory->fill('\0', 4 * UdpElements);
    for (int i = 0; i < UdpElements; ++i) {
        Element e;
        e.size = 4;
        e.address = MemoryBase + quint32(4 * i);
        char* at = memory->data() + 4 * i;
        if (i % 2 == 0) {
            e.name = "u" + QByteArray::number(i);
            e.type = "ULONG";
            const quint32 raw = 0x80000000u + quint32(i) * 0x01020304u;
            qToLittleEndian(raw, at);
            e.value = raw;
        } else {
            e.name = "f" + QByteArray::number(i);
            e.type = "FLOAT32_IEEE";
            const float raw = -1000.25f + float(i) * 37.5f;
            quint32 bits;
            std::memcpy(&bits, &raw, sizeof bits);
            qToLittleEndian(bits, at);
            e.value = double(raw);
        }
        elements << e;
    }
    return elements;
}

// The ECU of the CAN runs: a ULONG, a UWORD and a UBYTE, 7 bytes.
QVector<Element> canElements(QByteArray* memory)
{
    memory->fill('\0', 8);
    qToLittleEndian<quint32>(0xDEADBEEFu, memory->data());
    qToLittleEndian<quint16>(0xC0DEu, memory->data() + 4);
    (*memory)[6] = char(0x5A);
    return {Element{"counter", "ULONG", 4, MemoryBase, double(0xDEADBEEFu)},
            Element{"speed", "UWORD", 2, MemoryBase + 4, double(0xC0DE)},
            Element{"gear", "UBYTE", 1, MemoryBase + 6, double(0x5A)}};
}

// An A2L description of the elements with the XCP protocol layer of a
// little-endian slave (T1 100 ms, raised to 200 by the master) and its
// transport block.
QByteArray a2lText(const QVector<Element>& elements, int maxCto, int maxDto, const QByteArray& transport)
{
    QByteArray text = "ASAP2_VERSION 1 71\n/begin PROJECT Bench \"\"\n/begin MODULE Ecu \"\"\n"
                      "/begin IF_DATA XCP\n"
                      "/begin PROTOCOL_LAYER 0x0104 100 0 0 0 0 0 0 "
                      + QByteArray::number(maxCto) + " " + QByteArray::number(maxDto)
                      + " BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
                        "/begin DAQ DYNAMIC 16 8 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                        "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                        "NO_OVERLOAD_INDICATION\n"
                        "/begin EVENT \"fast\" \"fast\" 1 DAQ 255 1 6 0\n/end EVENT\n/end DAQ\n"
                      + transport + "\n/end IF_DATA\n";
    for (const Element& e : elements) {
        text += "/begin MEASUREMENT " + e.name + " \"\" " + e.type
                + " NO_COMPU_METHOD 0 0 -4294967296 4294967296 ECU_ADDRESS 0x"
                + QByteArray::number(e.address, 16) + " /end MEASUREMENT\n";
    }
    return text + "/end MODULE\n/end PROJECT\n";
}

// The parsed description; false (the benchmark skipped) when it does not read.
bool readA2l(benchmark::State& state, A2lParser& parser, const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("bench.a2l"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the A2L file");
        return false;
    }
    file.close();
    if (parser.read(path) != 0) {
        state.SkipWithError("the A2L description does not read");
        return false;
    }
    return true;
}

// --- The owner ---------------------------------------------------------------

// Checks every measurement record (id 100 and up) against the value of its
// element, found by name once per id, and keeps the time of the last right
// one. Runs on the worker thread; the counters are read by the benchmark's
// thread while it runs.
class BenchOwner : public KyXCPWorkerOwner
{
public:
    BenchOwner(A2lParser* parser, const QVector<Element>& elements) : m_parser(parser)
    {
        for (const Element& e : elements) {
            KyReference<KyXCPDaqItem> item(new KyXCPDaqItem(parser->findMeasurement(QString::fromLatin1(e.name)), -1));
            item->setEvent(EventChannel, QString());
            m_items.append(item);
            m_values.insert(QString::fromLatin1(e.name), e.value);
        }
    }

    void handleWorkerData(KyXCPData* data) override
    {
        KyReference<KyXCPData> record(data);
        const qint64 id = record->getId();
        if (id < 100)
            return;
        const size_t i = size_t(id - 100);
        if (i >= m_expected.size())
            m_expected.resize(i + 1, std::nan(""));
        if (std::isnan(m_expected[i]))
            m_expected[i] = m_values.value(record->getSignalName(), std::nan(""));
        if (record->getValue() == m_expected[i]) {
            m_correct.fetch_add(1, std::memory_order_relaxed);
            m_lastCorrect.store(nsSince(m_epoch, Clock::now()), std::memory_order_relaxed);
        } else {
            m_wrong.fetch_add(1, std::memory_order_relaxed);
        }
    }
    qint64 getCurrentTimeStampInUs() override { return ++m_timeStamp; }
    void logWorkerMessage(const QString& message) override { m_log.append(message); }
    void abortFromWorker() override {}
    A2lParser* getA2lParser() override { return m_parser; }
    QList<KyReference<KyXCPDaqItem>> getDaqItems() override { return m_items; }
    bool isEtasBadDTOLength() override { return false; }

    qint64 correct() const { return m_correct.load(std::memory_order_relaxed); }
    qint64 wrong() const { return m_wrong.load(std::memory_order_relaxed); }
    // Time of the last right record; the epoch is the owner's construction.
    Clock::time_point lastCorrect() const
    {
        return m_epoch + std::chrono::nanoseconds(m_lastCorrect.load(std::memory_order_relaxed));
    }
    // The worker's log lines; read after the worker ended.
    const QStringList& log() const { return m_log; }

private:
    A2lParser* const m_parser;
    QList<KyReference<KyXCPDaqItem>> m_items;
    QHash<QString, double> m_values;
    std::vector<double> m_expected; // by id - 100; NaN until looked up
    const Clock::time_point m_epoch = Clock::now();
    std::atomic<qint64> m_correct{0};
    std::atomic<qint64> m_wrong{0};
    std::atomic<qint64> m_lastCorrect{0};
    qint64 m_timeStamp = 0;
    QStringList m_log;
};

// Swallows the UDP transport's warnings about counter jumps: every datagram
// the kernel drops while the slave streams flat out gives one, and printing
// them would cost the master more than the loss itself (the lost counter
// counts the loss).
QtMessageHandler g_previousHandler = nullptr;

void dropCounterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "pelkora.xcp") == 0
        && message.contains(QLatin1String("control count missmatch")))
        return;
    g_previousHandler(type, context, message);
}

// One master session: starts the worker, waits until it takes DTOs, streams
// `samples` samples and waits until the records stop coming for 100 ms.
// Seconds from the stream's start to the last right record; -1 (the
// benchmark skipped) when the session did not get to measuring.
double measure(benchmark::State& state, KyXCPInterface* transport, BenchOwner& owner, KyTestXcpSlave& slave,
               KyTestXcpSlaveServer& server, qint64 samples)
{
    std::unique_ptr<KyXCPWorkerThread> worker(new KyXCPWorkerThread(transport, &owner));
    worker->start();
    if (!waitFor([&] { return worker->isDtoAccepted() && slave.isDaqRunning(); }, 10000)) {
        worker->stop();
        state.SkipWithError(qPrintable(QStringLiteral("the master did not start measuring: ")
                                       + owner.log().join(QLatin1String("; "))));
        return -1;
    }
    const Clock::time_point start = Clock::now();
    server.streamEvent(EventChannel, samples);
    qint64 seen = -1;
    Clock::time_point changed = Clock::now();
    for (;;) {
        QThread::msleep(2);
        const qint64 now = owner.correct() + owner.wrong();
        if (now != seen) {
            seen = now;
            changed = Clock::now();
        } else if (!server.isStreaming() && Clock::now() - changed > std::chrono::milliseconds(100)) {
            break;
        }
    }
    server.stopStreaming();
    worker->stop();
    return owner.correct() > 0 ? nsSince(start, owner.lastCorrect()) / 1e9 : 0;
}

// --- UDP -----------------------------------------------------------------------

// The source with its private object in reach (its received bytes).
class BenchUDPSource : public KyUDPSocketSource
{
public:
    BenchUDPSource() : KyUDPSocketSource(nullptr) {}
    qint64 receivedBytes() const { return d->receivedBytes.load(); }

protected:
    ~BenchUDPSource() override = default;
};

KyTestXcpSlave::Config udpSlaveConfig()
{
    KyTestXcpSlave::Config c;
    c.maxCto = 8;
    c.maxDto = 255;
    c.maxOdtEntrySize = 8;
    return c;
}

// The slave's DAQ list of these elements set up by direct calls (the floors
// have no master), started.
bool startDaq(KyTestXcpSlave& slave, const QVector<Element>& elements)
{
    QVector<QPair<int, quint32>> entries;
    for (const Element& e : elements)
        entries.append({e.size, e.address});
    return benchStartSlaveDaq(slave, entries, EventChannel);
}

bool startUdpDaq(KyTestXcpSlave& slave)
{
    QByteArray memory;
    return startDaq(slave, udpElements(&memory));
}

struct FloorRun
{
    double seconds = 0;
    qint64 read = 0;     // DTOs with the slave's bytes
    qint64 streamed = 0; // samples the slave sent
};

// One floor run: a plain socket on 127.0.0.1 connects the slave (CONNECT in
// one datagram, so the server knows where to send), then reads the stream.
bool runUdpFloor(FloorRun* run, qint64 samples)
{
    QByteArray memory;
    udpElements(&memory);
    KyTestXcpSlave slave(udpSlaveConfig(), MemoryBase, memory);
    KyTestXcpSlaveServer server(&slave);
    const quint16 port = server.startUdp();
    if (port == 0)
        return false;
    const int fd = benchConnectUdpSlave(port, 64 * 1024 * 1024);
    if (fd < 0)
        return false;
    if (!waitFor([&slave] { return slave.isConnected(); }, 3000) || !startUdpDaq(slave)) {
        ::close(fd);
        return false;
    }
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    server.streamEvent(EventChannel, samples);
    char buffer[2048];
    qint64 read = 0;
    Clock::time_point lastAny = start;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (!server.isStreaming() && Clock::now() - lastAny > std::chrono::milliseconds(100))
                break; // 100 ms without a datagram after the last sample
            continue;
        }
        lastAny = Clock::now();
        // LEN, CTR, then PID 0 and the elements' bytes.
        if (n == 4 + UdpDtoSize && buffer[4] == 0 && std::memcmp(buffer + 5, memory.constData(), 4 * UdpElements) == 0) {
            ++read;
            last = Clock::now();
        }
    }
    ::close(fd);
    run->seconds = nsSince(start, last) / 1e9;
    run->read = read;
    run->streamed = server.streamedSamples();
    return true;
}

// The floor's samples per second of the last BM_XcpSlaveUdpFloor run.
double g_udpFloorSamplesPerS = 0;

void BM_XcpSlaveUdpFloor(benchmark::State& state)
{
    double seconds = 0;
    qint64 read = 0;
    qint64 lost = 0;
    for (auto _ : state) {
        FloorRun run;
        if (!runUdpFloor(&run, UdpSamplesPerRun)) {
            state.SkipWithError("the slave did not start streaming");
            return;
        }
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        read += run.read;
        lost += run.streamed - run.read;
    }
    g_udpFloorSamplesPerS = seconds > 0 ? read / seconds : 0;
    state.counters["samples_per_s"] = g_udpFloorSamplesPerS;
    state.counters["lost"] = double(lost);
}

void BM_XcpDaqUdp(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray memory;
    const QVector<Element> elements = udpElements(&memory);
    A2lParser parser;
    if (!readA2l(state, parser, dir,
                 a2lText(elements, 8, 255, "/begin XCP_ON_UDP_IP 0x0104 5555 ADDRESS \"127.0.0.1\"\n/end XCP_ON_UDP_IP")))
        return;
    g_previousHandler = qInstallMessageHandler(dropCounterWarnings);
    double seconds = 0;
    qint64 correct = 0;
    qint64 wrong = 0;
    qint64 streamed = 0;
    qint64 receivedDtos = 0;
    double floorSeconds = 0;
    qint64 floorRead = 0;
    for (auto _ : state) {
        KyTestXcpSlave slave(udpSlaveConfig(), MemoryBase, memory);
        KyTestXcpSlaveServer server(&slave);
        const quint16 port = server.startUdp();
        KyReference<BenchUDPSource> source(new BenchUDPSource);
        source->setSocketMode(0);
        source->setSocketPort(port);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        std::atomic<bool> connected{false};
        QObject::connect(source.data(), &KyGenericSocketSource::socketConnected, [&connected] { connected = true; });
        KyReference<KyTimer> clock(new KyTimer);
        if (port == 0 || !source->prepare(clock.data()) || !waitFor([&connected] { return connected.load(); }, 3000)) {
            state.SkipWithError("the UDP socket source did not connect to the slave");
            break;
        }
        KyReference<KyXCPInterface> transport(new KyXCPOverUDPInterface(source.data(), clock.data()));
        BenchOwner owner(&parser, elements);
        const double runSeconds = measure(state, transport.data(), owner, slave, server, UdpSamplesPerRun);
        transport.reset();
        source->stop();
        source->waitForIdle();
        if (runSeconds < 0)
            break;
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        correct += owner.correct();
        wrong += owner.wrong();
        streamed += server.streamedSamples();
        // Responses and the set-up's few frames are far below one DTO frame.
        receivedDtos += source->receivedBytes() / (4 + UdpDtoSize);
        FloorRun run;
        if (!runUdpFloor(&run, UdpSamplesPerRun)) {
            state.SkipWithError("the slave did not start streaming to the floor's reader");
            break;
        }
        floorSeconds += run.seconds;
        floorRead += run.read;
    }
    qInstallMessageHandler(g_previousHandler);
    const double perS = seconds > 0 && wrong == 0 ? correct / seconds : 0;
    const double floorDtosPerS = floorSeconds > 0 ? floorRead / floorSeconds : 0;
    state.counters["samples_per_s"] = perS;
    state.counters["share_of_floor"] = floorDtosPerS > 0 ? perS / UdpElements / floorDtosPerS : 0;
    benchReportFloor(state, "samples_per_s", perS, floorDtosPerS * UdpElements);
    state.counters["lost"] = double(streamed - (correct + wrong) / UdpElements);
    // Of those, the datagrams the socket source never read (the kernel
    // dropped them); the rest the source dropped on a full queue.
    state.counters["lost_in_kernel"] = double(streamed - receivedDtos);
    state.counters["wrong"] = double(wrong);
}

// --- CAN -----------------------------------------------------------------------

// The CAN floor: DTOs read right per second; 0 when the slave did not start.
double bareCanDtoRate(KyCANDriver* driver, const QVector<Element>& elements, const QByteArray& memory)
{
    KyCANChannel* reader = driver->getChannel(0);
    KyCANChannel* slaveChannel = driver->getChannel(1);
    reader->close();
    slaveChannel->close();
    if (!reader->open(0) || !reader->busOn() || !slaveChannel->open(0) || !slaveChannel->busOn())
        return 0;
    KyTestXcpSlave::Config config;
    config.maxCto = 8;
    config.maxDto = 8;
    KyTestXcpSlave slave(config, MemoryBase, memory);
    KyTestXcpSlaveServer server(&slave);
    slave.handleCommand(QByteArray::fromHex("ff00"));
    if (!server.startCan(slaveChannel, CanMasterId, CanSlaveId) || !startDaq(slave, elements)) {
        reader->close();
        slaveChannel->close();
        return 0;
    }
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    server.streamEvent(EventChannel, CanSamplesPerRun);
    qint64 good = 0;
    quint32 id, length, flags;
    quint8 data[64];
    qint64 deviceTime, time;
    Clock::time_point lastAny = start;
    for (;;) {
        if (reader->read(id, data, length, flags, deviceTime, time, 20) != 0) {
            if (!server.isStreaming() && Clock::now() - lastAny > std::chrono::milliseconds(100))
                break;
            continue;
        }
        lastAny = Clock::now();
        if (id == CanSlaveId && length == 8 && data[0] == 0 && std::memcmp(data + 1, memory.constData(), 7) == 0) {
            ++good;
            last = lastAny;
        }
    }
    server.stopStreaming();
    server.stopServing();
    reader->close();
    slaveChannel->close();
    const double seconds = nsSince(start, last) / 1e9;
    return seconds > 0 ? good / seconds : 0;
}

void BM_XcpDaqCan(benchmark::State& state)
{
    KyCANDriver* driver = benchVirtualCANDriver(state, 2);
    if (!driver)
        return;
    QTemporaryDir dir;
    QByteArray memory;
    const QVector<Element> elements = canElements(&memory);
    A2lParser parser;
    if (!readA2l(state, parser, dir,
                 a2lText(elements, 8, 8,
                         "/begin XCP_ON_CAN 0x0104\nCAN_ID_MASTER 0x7E0\nCAN_ID_SLAVE 0x7E1\nBAUDRATE 500000\n"
                         "/end XCP_ON_CAN")))
        return;
    KyCANChannel* slaveChannel = driver->getChannel(1);
    const int deviceIndex
        = KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(driver->getChannel(0)));
    KyTestXcpSlave::Config config;
    config.maxCto = 8;
    config.maxDto = 8;
    double seconds = 0;
    qint64 correct = 0;
    qint64 wrong = 0;
    qint64 streamed = 0;
    double floorRates = 0;
    int floorRuns = 0;
    for (auto _ : state) {
        slaveChannel->close();
        if (!slaveChannel->open(0) || !slaveChannel->busOn()) {
            state.SkipWithError("virtual channel 1 does not open");
            break;
        }
        KyTestXcpSlave slave(config, MemoryBase, memory);
        KyTestXcpSlaveServer server(&slave);
        KyReference<KyCANSource> source(new KyCANSource(driver->getChannel(0), deviceIndex, nullptr));
        KyReference<KyTimer> clock(new KyTimer);
        if (!server.startCan(slaveChannel, CanMasterId, CanSlaveId) || !source->prepare(clock.data())
            || !waitFor([&source] { return source->isReady(); }, 3000)) {
            state.SkipWithError("the CAN source or the slave did not start");
            break;
        }
        KyReference<KyXCPInterface> transport(
            new KyXCPOverCANInterface(qobject_cast<KyCANInterface*>(source.data()), CanMasterId, CanSlaveId, false));
        BenchOwner owner(&parser, elements);
        const double runSeconds = measure(state, transport.data(), owner, slave, server, CanSamplesPerRun);
        transport.reset();
        source->stop();
        source->waitForIdle();
        server.stopServing();
        streamed += server.streamedSamples();
        slaveChannel->close();
        if (runSeconds < 0)
            break;
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        correct += owner.correct();
        wrong += owner.wrong();
        floorRates += bareCanDtoRate(driver, elements, memory);
        ++floorRuns;
    }
    const double dtoPerS = seconds > 0 && wrong == 0 ? correct / double(elements.size()) / seconds : 0;
    state.counters["dto_per_s"] = dtoPerS;
    benchReportFloor(state, "dto_per_s", dtoPerS, floorRuns ? floorRates / floorRuns : 0);
    state.counters["lost"] = double(streamed - (correct + wrong) / elements.size());
    state.counters["wrong"] = double(wrong);
}

} // namespace

BENCHMARK(BM_XcpSlaveUdpFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XcpDaqUdp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XcpDaqCan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
