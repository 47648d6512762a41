// The XCP source's user-facing paths.
//
// BM_A2LExplorerFilter: the A2L explorer's tree model rebuilt for one
//   keystroke of its search filter over the generated 20 MB description
//   (benchgenerateda2l.h: 40,000 measurements, 20,000 characteristics):
//   typing "M_0123" and erasing it again, one filter text per iteration,
//   the empty text (every object) included; us_per_filter, at most 50,000.
//   Floor after the loop: the same keystrokes filtering the measurements'
//   names in a plain QStringList (floor_us_per_filter, ratio_to_floor).
// BM_XcpSourceRecord: an XCP source of a recording project on a UDP socket
//   source, the test slave streaming 60 elements (one 241-byte DTO per
//   sample) flat out for 2 s. rows_per_s: measured-value rows in log_data
//   per second from the stream's start until the stopped project closed the
//   log; 0 when a row holds a wrong value, an element has no rows or fewer
//   than the others (but for the last sample's, cut by the stop's time).
//   Target at least 150,000. What the slave sends beyond that is lost
//   in the kernel (the worker waits while the store queue is full). stop_s:
//   the seconds of each run the project's stop took (the worker's closing
//   commands, the last commit, closing the log).
//   floor_rows_per_s: after each run the same number of rows inserted
//   straight into a database opened, laid out and indexed as the source's,
//   on one thread (the SQL alone); ratio_to_floor: rows_per_s of it.
// BM_XcpSourceRecordSqlFloor: that floor on its own, 600,000 rows a run.
// BM_XcpMeasurementLatency: one element on an event the slave samples every
//   millisecond while the project records; from the sample to the record at
//   a listener of the element's signal source: latency_p99_us, at most
//   2,000. Floor after the run: the same stamping and sampling over UDP to a
//   bare socket thread handing each sample through a plain queue (a mutex, a
//   deque, a condition variable) to the thread that times it
//   (floor_latency_p99_us, ratio_to_floor).
//
// The benchmark's thread runs the event loop and measures; the worker, the
// sources' threads, the store thread and the slave server run on their own.

#include "a2lparser.h"
#include "benchfloor.h"
#include "benchgenerateda2l.h"
#include "benchproject.h"
#include "benchqtmain.h"
#include "benchsqlsource.h"
#include "benchxcpslave.h"
#include "kysqllogdatabase.h"
#include "kytestrecording.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"
#include "kyudpsocketsource.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpdaqitem.h"
#include "kyxcpdata.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"
#include "kyxcptestselection.h"

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

namespace {

void BM_A2LExplorerFilter(benchmark::State& state)
{
    const QString path = benchgenerateda2l::descriptionFile();
    A2lParser parser;
    if (path.isEmpty() || parser.read(path) != 0) {
        state.SkipWithError("the description does not read");
        return;
    }
    KyXCPTestSelection selection(&parser);
    KyXCPA2lTreeModel model;
    model.setSource(&selection);
    const QModelIndex measurements = model.measurementsIndex();
    if (model.rowCount(measurements) != benchgenerateda2l::MeasurementCount) {
        state.SkipWithError("the tree does not list every measurement");
        return;
    }

    // The texts a user types and erases, one keystroke each.
    const QString word = QStringLiteral("M_0123");
    QStringList keystrokes;
    for (int n = 0; n <= word.size(); ++n)
        keystrokes << word.left(n);
    for (int n = word.size() - 1; n > 0; --n)
        keystrokes << word.left(n);

    // The floor's names, read once from the unfiltered tree.
    QStringList names;
    for (int r = 0; r < model.rowCount(measurements); ++r)
        names << model.index(r, 0, measurements).data().toString();

    int i = 0;
    qint64 rows = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        model.setSearchFilter(keystrokes.at(i));
        rows += model.rowCount(measurements);
        i = (i + 1) % keystrokes.size();
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    int plainRows = 0;
    const double floorSeconds = benchSecondsPerCall([&] {
        for (const QString& filter : keystrokes) {
            QStringList shown;
            for (const QString& name : qAsConst(names)) {
                if (name.contains(filter, Qt::CaseInsensitive))
                    shown << name;
            }
            plainRows += shown.size();
        }
    });
    benchmark::DoNotOptimize(plainRows);

    // "M_0123" lists M_01230 to M_01239.
    model.setSearchFilter(word);
    if (model.rowCount(measurements) != 10) {
        state.SkipWithError("the filter lists the wrong measurements");
        return;
    }
    state.counters["us_per_filter"] = elapsed.count() / double(state.iterations());
    benchReportFloor(state, "us_per_filter", elapsed.count() / double(state.iterations()),
                     1e6 * floorSeconds / keystrokes.size());
    state.counters["rows_per_filter"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_A2LExplorerFilter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- Recording and latency --------------------------------------------------------
//
// An XCP source of a project on a UDP socket source towards the test slave
// (KyTestXcpSlave served by KyTestXcpSlaveServer on 127.0.0.1), its
// measurements selected through the source's selection, the project armed
// and recording into its session's SQLite log.

using Clock = std::chrono::steady_clock;

constexpr quint32 MemoryBase = 0x1000;
constexpr int RecordElements = 60;
// The event the slave samples: channel 0, the first of the A2L's list.
constexpr quint16 EventChannel = 0;
// How long the slave streams in one BM_XcpSourceRecord run.
constexpr int RecordStreamMs = 2000;
// How long one BM_XcpMeasurementLatency run samples (1 ms period).
constexpr int LatencyRunMs = 3000;

bool waitFor(const std::function<bool()>& condition, int timeoutInMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutInMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Long enough not to take a core from the threads measured.
        QThread::msleep(2);
    }
    return true;
}

// One measured element and the value of its bytes in the slave's memory.
struct Element
{
    QByteArray name;
    QByteArray type;
    quint32 address = 0;
    double value = 0;
};

// 60 elements, ULONG and FLOAT32_IEEE by turns, back to back from
// MemoryBase, little-endian; every value differs.
QVector<Element> recordElements(QByteArray* memory)
{
    QVector<Element> elements;
    memory->fill('\0', 4 * RecordElements);
    for (int i = 0; i < RecordElements; ++i) {
        Element e;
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

// The description: a little-endian slave (MAX_DTO 255 taken from CONNECT),
// one event on channel 0, the elements without conversion.
QByteArray ecuA2l(const QVector<Element>& elements)
{
    QByteArray text = "ASAP2_VERSION 1 71\n/begin PROJECT Bench \"\"\n/begin MODULE Ecu \"\"\n"
                      "/begin IF_DATA XCP\n"
                      "/begin PROTOCOL_LAYER 0x0104 100 0 0 0 0 0 0 8 255 BYTE_ORDER_MSB_LAST "
                      "ADDRESS_GRANULARITY_BYTE\n/end PROTOCOL_LAYER\n"
                      "/begin DAQ DYNAMIC 16 8 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                      "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                      "NO_OVERLOAD_INDICATION\n"
                      "/begin EVENT \"fast\" \"fast\" 0 DAQ 255 1 6 0\n/end EVENT\n/end DAQ\n"
                      "/end IF_DATA\n";
    for (const Element& e : elements) {
        text += "/begin MEASUREMENT " + e.name + " \"\" " + e.type
                + " NO_COMPU_METHOD 0 0 -1e30 1e30 ECU_ADDRESS 0x" + QByteArray::number(e.address, 16)
                + " /end MEASUREMENT\n";
    }
    return text + "/end MODULE\n/end PROJECT\n";
}

KyTestXcpSlave::Config slaveConfig()
{
    KyTestXcpSlave::Config c;
    c.maxCto = 8;
    c.maxDto = 255;
    return c;
}

// Swallows the UDP transport's warnings about counter jumps: every datagram
// the kernel drops while the slave streams flat out gives one.
QtMessageHandler g_previousHandler = nullptr;

void dropCounterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "pelkora.xcp") == 0
        && message.contains(QLatin1String("control count missmatch")))
        return;
    g_previousHandler(type, context, message);
}

// The project, the slave and its server, the two sources. start() arms and
// records; stop() stops the project.
class XcpSourceRun
{
public:
    XcpSourceRun(const QByteArray& memory)
        : m_slave(slaveConfig(), MemoryBase, memory), m_server(&m_slave)
    {
    }
    ~XcpSourceRun()
    {
        if (m_project)
            m_project->stop();
        m_server.stopServing();
    }

    // Builds the project and records; the error text, empty once the slave
    // runs the DAQ list of the selected elements.
    QString start(const QVector<Element>& elements)
    {
        const QString a2lPath = m_dir.filePath(QStringLiteral("ecu.a2l"));
        QFile file(a2lPath);
        const QByteArray text = ecuA2l(elements);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QStringLiteral("cannot write the A2L file");
        file.close();
        const quint16 port = m_server.startUdp();
        if (port == 0)
            return QStringLiteral("the slave's UDP socket does not open");
        m_project = new KyProject(QStringLiteral("Bench"), m_dir.path());
        KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(m_project.data()));
        udp->setSocketMode(0);
        udp->setSocketPort(port);
        udp->setClientAddress(QStringLiteral("127.0.0.1"));
        m_project->addDataSource(udp.data());
        m_xcp = new KyXCPSource(m_project.data(), udp.data());
        m_project->addDataSource(m_xcp.data());
        m_xcp->setA2LFile(a2lPath);
        A2lParser* parser = m_xcp->getA2lParser();
        if (!parser->isValid())
            return QStringLiteral("the A2L description does not read");
        for (const Element& e : elements)
            m_xcp->addMeasurment(parser->findMeasurement(QString::fromLatin1(e.name)), 0, EventChannel, quint64(-1));
        if (m_xcp->getPrivate()->daqItems.size() != elements.size())
            return QStringLiteral("the selection does not hold every element");
        if (!benchArmProject(m_project.data()) || !m_project->startRecord(QStringLiteral("Run"), QString()))
            return QStringLiteral("the project does not record");
        if (!waitFor([this] { return m_slave.isDaqRunning(); }, 10000))
            return QStringLiteral("the XCP source does not start measuring");
        return QString();
    }

    // Stops the project: once this returns the source has committed its
    // last rows and closed the log.
    void stop()
    {
        m_seekDone.reset(new QSignalSpy(m_project.data(), &KyProject::seekDone));
        m_project->stop();
    }
    // After stop(): lets the project seek back, then the log's path; empty
    // when there is none.
    QString logPath()
    {
        if (m_seekDone && m_seekDone->isEmpty())
            m_seekDone->wait(3000);
        const KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), m_xcp.data());
        return file ? file->getPathAndFileName() : QString();
    }

    KyTestXcpSlave& slave() { return m_slave; }
    KyTestXcpSlaveServer& server() { return m_server; }
    KyXCPSource* source() const { return m_xcp.data(); }

private:
    QTemporaryDir m_dir;
    KyTestXcpSlave m_slave;
    KyTestXcpSlaveServer m_server;
    KyReference<KyProject> m_project;
    KyReference<KyXCPSource> m_xcp;
    std::unique_ptr<QSignalSpy> m_seekDone;
};

// The measured rows of a log against the elements' values.
struct LogCheck
{
    qint64 rows = 0;    // measured-value rows
    qint64 wrong = 0;   // of them, rows whose value or name is not an element's
    qint64 fewest = -1; // rows of the element with the fewest
    qint64 most = 0;    // rows of the element with the most
    int elements = 0;   // elements with rows
    // Every element has rows, all with its value, and as many as the others
    // but for the last sample: the project's stop ends the recording at one
    // time stamp, which may fall between the records of one DTO.
    bool good(int elementCount) const { return wrong == 0 && elements == elementCount && most - fewest <= 1; }
};

LogCheck checkMeasurementRows(const QString& path, const QVector<Element>& elements)
{
    QHash<QString, double> expected;
    for (const Element& e : elements)
        expected.insert(QString::fromLatin1(e.name), e.value);
    LogCheck check;
    QHash<QString, qint64> perElement;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-check"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open()
            && q.exec(QStringLiteral("SELECT xcp_signal_name, value, count(*) FROM log_data WHERE xcp_id >= %1 "
                                     "GROUP BY xcp_signal_name, value")
                          .arg(int(KyXCPData::MeasurementBase)))) {
            while (q.next()) {
                const QString name = q.value(0).toString();
                const qint64 n = q.value(2).toLongLong();
                check.rows += n;
                if (expected.contains(name) && q.value(1).toDouble() == expected.value(name))
                    perElement[name] += n;
                else
                    check.wrong += n;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-check"));
    check.elements = perElement.size();
    for (const qint64 n : qAsConst(perElement)) {
        check.fewest = check.fewest < 0 ? n : qMin(check.fewest, n);
        check.most = qMax(check.most, n);
    }
    return check;
}

// The floor of the store path: the same rows (the source's columns, table
// and indexes) inserted by one prepared statement on one connection opened as
// the source's, committed every 100 ms, with no thread between. The seconds
// rowCount rows took; negative when an insert failed.
double sqlFloorSeconds(const QVector<Element>& elements, qint64 rowCount, const QString& path)
{
    QStringList names;
    for (const Element& e : elements)
        names << QString::fromLatin1(e.name);
    // Only its column list is used.
    KyReference<KyXCPSource> shape(new KyXCPSource(nullptr, nullptr));
    const QByteArray empty("", 0);
    return benchPlainInsertSeconds(shape->getColumnDescriptorList(), rowCount, path, [&](QSqlQuery& q, qint64 i) {
        const int element = int(i % RecordElements);
        q.bindValue(0, i * 10);
        q.bindValue(1, i * 10);
        q.bindValue(2, KyXCPData::MeasurementBase + element);
        q.bindValue(3, 0);
        q.bindValue(4, elements.at(element).value);
        q.bindValue(5, empty);
        q.bindValue(6, names.at(element));
    });
}

// Rows of measured values stored per second while the slave streams the 60
// elements flat out, from the stream's start until the stopped project has
// committed and closed the log. After each run, the SQL floor of the same
// rows (sqlFloorSeconds) on the same machine at the same moment:
// floor_rows_per_s and ratio_to_floor tell a loaded machine from a slow path.
void BM_XcpSourceRecord(benchmark::State& state)
{
    QByteArray memory;
    const QVector<Element> elements = recordElements(&memory);
    g_previousHandler = qInstallMessageHandler(dropCounterWarnings);
    QTemporaryDir floorDir;
    double seconds = 0;
    qint64 rows = 0;
    qint64 wrong = 0;
    qint64 uneven = 0;
    double stopSeconds = 0;
    double floorSeconds = 0;
    qint64 floorRows = 0;
    bool allGood = true;
    for (auto _ : state) {
        XcpSourceRun run(memory);
        const QString error = run.start(elements);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        const Clock::time_point start = Clock::now();
        run.server().streamEvent(EventChannel);
        waitFor([] { return false; }, RecordStreamMs);
        run.server().stopStreaming();
        const Clock::time_point stopping = Clock::now();
        run.stop();
        const double runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        stopSeconds += std::chrono::duration<double>(Clock::now() - stopping).count();
        const LogCheck check = checkMeasurementRows(run.logPath(), elements);
        allGood = allGood && check.good(elements.size());
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        rows += check.rows;
        wrong += check.wrong;
        uneven = qMax(uneven, check.most - qMax<qint64>(0, check.fewest));
        // As many rows as the run stored, so both take about as long; the
        // iteration's time is the run's alone (manual time).
        const qint64 floorCount = qMax<qint64>(60000, check.rows);
        const double floorRun = sqlFloorSeconds(elements, floorCount, floorDir.filePath(QStringLiteral("floor.db")));
        if (floorRun < 0) {
            state.SkipWithError("the floor's inserts fail");
            break;
        }
        floorSeconds += floorRun;
        floorRows += floorCount;
    }
    qInstallMessageHandler(g_previousHandler);
    const double rowsPerSecond = allGood && seconds > 0 ? rows / seconds : 0;
    const double floorPerSecond = floorSeconds > 0 ? floorRows / floorSeconds : 0;
    state.counters["rows_per_s"] = rowsPerSecond;
    state.counters["floor_rows_per_s"] = floorPerSecond;
    state.counters["ratio_to_floor"] = floorPerSecond > 0 ? rowsPerSecond / floorPerSecond : 0;
    state.counters["rows"] = double(rows);
    // Of each run's time, the project's stop.
    state.counters["stop_s"] = state.iterations() > 0 ? stopSeconds / double(state.iterations()) : 0;
    state.counters["wrong"] = double(wrong);
    // Rows one element has more than another (rows lost for some elements).
    state.counters["uneven"] = double(uneven);
}
BENCHMARK(BM_XcpSourceRecord)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor alone, as many rows as a good run stores.
void BM_XcpSourceRecordSqlFloor(benchmark::State& state)
{
    QByteArray memory;
    const QVector<Element> elements = recordElements(&memory);
    constexpr qint64 RowsPerRun = 600000;
    QTemporaryDir dir;
    double seconds = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const double runSeconds = sqlFloorSeconds(elements, RowsPerRun, dir.filePath(QStringLiteral("floor.db")));
        if (runSeconds < 0) {
            state.SkipWithError("the floor's inserts fail");
            break;
        }
        state.SetIterationTime(runSeconds);
        seconds += runSeconds;
        rows += RowsPerRun;
    }
    state.counters["rows_per_s"] = seconds > 0 ? rows / seconds : 0;
}
BENCHMARK(BM_XcpSourceRecordSqlFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Microseconds of the steady clock, as the slave's memory holds them.
quint64 nowInUs()
{
    return quint64(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// The time from the slave's sample to the record at a listener of the
// element's signal source (KyXCPSignalSource, which filters the XCP source's
// records on the GUI thread, as a graph of the element sees them): one
// A_UINT64 element that a thread keeps at the steady clock's microseconds
// (rewritten every ~50 us, so a sample is that much older at most), sampled
// by the slave every millisecond while the project records. A reader thread
// takes the records off the listener queue as they come.
// The floor of the latency (see the top of the file): microseconds per
// sample; empty when the slave did not start.
std::vector<double> plainLatencies()
{
    std::vector<double> latencies;
    KyTestXcpSlave slave(slaveConfig(), MemoryBase, QByteArray(8, '\0'));
    KyTestXcpSlaveServer server(&slave);
    const quint16 port = server.startUdp();
    const int fd = port ? benchConnectUdpSlave(port, 4 * 1024 * 1024) : -1;
    if (fd < 0 || !waitFor([&slave] { return slave.isConnected(); }, 3000)
        || !benchStartSlaveDaq(slave, {{8, MemoryBase}}, EventChannel)) {
        if (fd >= 0)
            ::close(fd);
        server.stopServing();
        return latencies;
    }
    std::atomic<bool> running{true};
    std::thread stamper([&slave, &running] {
        while (running.load()) {
            QByteArray bytes(8, '\0');
            qToLittleEndian<quint64>(nowInUs(), bytes.data());
            slave.writeMemory(MemoryBase, bytes);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<quint64> stamps;
    std::thread socketThread([&] {
        char datagram[2048];
        while (running.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0);
            // LEN, CTR, PID 0, the 8 bytes of the stamp.
            if (n == 4 + 1 + 8 && datagram[4] == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                stamps.push_back(qFromLittleEndian<quint64>(datagram + 5));
                arrived.notify_one();
            }
        }
    });
    std::thread listener([&] {
        while (running.load()) {
            std::unique_lock<std::mutex> lock(mutex);
            if (!arrived.wait_for(lock, std::chrono::milliseconds(10), [&] { return !stamps.empty(); }))
                continue;
            const quint64 stamp = stamps.front();
            stamps.pop_front();
            lock.unlock();
            const quint64 now = nowInUs();
            if (stamp > 0)
                latencies.push_back(double(now) - double(stamp));
        }
    });
    server.setEventCycle(EventChannel, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(LatencyRunMs));
    server.setEventCycle(EventChannel, 0);
    running.store(false);
    listener.join();
    socketThread.join();
    stamper.join();
    server.stopServing();
    ::close(fd);
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

void BM_XcpMeasurementLatency(benchmark::State& state)
{
    QByteArray memory(8, '\0');
    const QVector<Element> elements{Element{"stamp", "A_UINT64", MemoryBase, 0}};
    std::vector<double> latencies;
    for (auto _ : state) {
        XcpSourceRun run(memory);
        const QString error = run.start(elements);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        const KyXCPDaqItem* item = run.source()->getDaqItem(KyXCPSelection::daqItemKey(QStringLiteral("stamp"), 0));
        KySource* signal = item ? item->getSignalSource() : nullptr;
        if (!signal) {
            state.SkipWithError("the element has no signal source");
            break;
        }
        std::atomic<bool> running{true};
        std::thread stamper([&run, &running] {
            while (running.load()) {
                QByteArray bytes(8, '\0');
                qToLittleEndian<quint64>(nowInUs(), bytes.data());
                run.slave().writeMemory(MemoryBase, bytes);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        const KyReference<KyQueue> listener(signal->acquireDataQeue());
        std::thread reader([&listener, &running, &latencies] {
            while (running.load()) {
                listener->waitForData(10);
                while (KyReference<KyData> r = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(0)))) {
                    const quint64 now = nowInUs();
                    // The first samples may precede the stamping.
                    const double value = static_cast<KyXCPData*>(r.data())->getValue();
                    if (value > 0)
                        latencies.push_back(double(now) - value);
                }
            }
        });
        run.server().setEventCycle(EventChannel, 1);
        // The signal source filters on this thread's event loop; the timer
        // wakes it when no record comes.
        QTimer tick;
        tick.start(10);
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(LatencyRunMs);
        while (Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        run.server().setEventCycle(EventChannel, 0);
        running.store(false);
        reader.join();
        stamper.join();
        signal->releaseDataQueue(listener);
        run.stop();
    }
    if (latencies.size() < 100) {
        state.SkipWithError("too few samples reached the listener");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double q) { return latencies[size_t(q * double(latencies.size() - 1))]; };
    state.counters["latency_p50_us"] = at(0.5);
    state.counters["latency_p99_us"] = at(0.99);
    state.counters["latency_max_us"] = latencies.back();
    const std::vector<double> floor = plainLatencies();
    benchReportFloor(state, "latency_p99_us", at(0.99),
                     floor.empty() ? 0 : floor[size_t(0.99 * double(floor.size() - 1))]);
    state.counters["samples"] = double(latencies.size());
}
BENCHMARK(BM_XcpMeasurementLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The model's icons need a GUI application; no window is shown.
int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
