// Search and database regeneration over a 1,000,000-record CAN packet log
// (written once into a temporary folder):
// - BM_FreeTextSearch: a free-text search through the whole log by the
//   source's search thread, from start until endSearch; records per second.
// - BM_RegenerateDatabase: an SQL source rebuilds its database from that log
//   (parent iterator, processData, store thread, progress dialog offscreen);
//   rows per second; argument 1 adds an index on a column of 64 values.
// Floors in each repetition (floor_records/s, floor_rows/s; ratio_to_floor;
// wall clock): the log read whole and its records walked by hand, each
// identifier formatted in hex and searched for the text; the log read whole
// and its rows inserted into the same table by one prepared statement on one
// connection, one transaction per 100 ms (benchsqlsource.h).
#include "benchfloor.h"
#include "benchqtmain.h"
#include "benchsqlsource.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kydatasourceiterator.h"
#include "kygenericpacketdatasourcethread.h"
#include "kygenericsqlsource.h"
#include "kyproject.h"
#include "kysession.h"
#include "kytestprojectsession.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>

#include <atomic>
#include <memory>

namespace {

// Divides evenly by the 64 identifiers of the log, so each one occurs exactly 1,000,000 / 64 =
// 15,625 times and the match checks can compare exact counts. A count that 64 does not divide
// would break them for some identifiers.
constexpr qint64 RecordCount = 1000000;
constexpr qint64 Step = 100; // us between records

// The bench source with a free-text match on the identifier in hex.
class SearchSource : public BenchPacketSource
{
protected:
    // The type is checked before the static_cast, since data arrives as the base type. The hex
    // text is lower case without a prefix or padding: identifier 0x13f becomes "13f".
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override
    {
        if (!data || data->getTypeID() != KyTypeId::CANFrame)
            return false;
        return QString::number(static_cast<KyCANFrameData*>(data.data())->getId(), 16).contains(text, cs);
    }
};

// Rows (time, identifier, first payload byte) derived from CAN frames.
class RegenerationSource : public KyGenericSQLSource
{
public:
    RegenerationSource(KyProject* project, KySource* parent) : KyGenericSQLSource(project), m_parent(parent)
    {
        setObjectID(9);
    }
    // Names the source whose log the rows are rebuilt from. The reference in m_parent keeps that
    // source alive as long as this one.
    KyReference<KySource> getParentSource() const override { return m_parent; }
    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("bench-sql"); }
    const QString getObjectText() override { return QStringLiteral("bench sql"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("bench sql"); }
    QString getScriptParameters() override { return QString(); }
    QString getFilterCondition() override { return QString(); }
    // Lists only the two columns behind the two time values, so can_id is bound at position 2 and
    // value at position 3. The order here, in storeDataToDB, in loadDataFromDB and in the floor's
    // binder has to stay the same. The indexed flag is read on each call, so a change takes effect
    // the next time the list is asked for.
    QList<ColumnDescriptor> getColumnDescriptorList() override
    {
        ColumnDescriptor id;
        id.name = QStringLiteral("can_id");
        id.type = QStringLiteral("int");
        id.indexed = indexed;
        id.stored = id.loaded = true;
        ColumnDescriptor value;
        value.name = QStringLiteral("value");
        value.type = QStringLiteral("int");
        value.stored = value.loaded = true;
        return {id, value};
    }
    // Casts without a type check, relying on processData to queue CAN frames only. The payload
    // must hold at least one byte for at(0); writeCanLog gives each frame eight.
    bool storeDataToDB(QSqlQuery& query, KyData* data) override
    {
        auto* frame = static_cast<KyCANFrameData*>(data);
        query.bindValue(0, frame->getTimeStampInUs());
        query.bindValue(1, frame->getTimeStampInUs());
        query.bindValue(2, frame->getId());
        query.bindValue(3, int(quint8(frame->toByteArray().at(0))));
        return true;
    }
    // Rebuilds a shortened frame: the row keeps one payload byte, so the frame comes back with
    // length 1 whatever length it had in the log.
    KyReference<KyData> loadDataFromDB(QSqlQuery& query) override
    {
        const uchar payload[1] = {uchar(query.value(3).toInt())};
        return KyReference<KyData>(new KyCANFrameData(query.value(2).toUInt(), payload, 1, 0,
                                                      query.value(1).toLongLong(), query.value(0).toLongLong()));
    }
    void setOverrunFlag(KyData*) override {}
    void startGenerateMetaData() override {}
    // The filter in front of the queue: null data and other record types are dropped here, which
    // is what lets storeDataToDB cast blindly.
    void processData(KyReference<KyData> data) override
    {
        if (data && data->getTypeID() == KyTypeId::CANFrame)
            queueIncomingData(data.data());
    }
    void finishGenerateMetaData() override {}
    bool matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&) override { return false; }

    // An index on the identifier column (64 values, so every batch touches
    // many index pages); the table is made anew by each regeneration.
    bool indexed = false;

protected:
    // Stops the source while this class's overrides and m_parent still exist; once the base
    // destructor runs, virtual calls no longer reach them. Being protected, the destructor also
    // rules out instances on the stack, so the source lives behind a KyReference.
    ~RegenerationSource() override { stop(); }

private:
    KyReference<KySource> m_parent;
};

// Republishes setCurrentSession as public so that the fixture and the benchmark can switch
// sessions directly.
class BenchProject : public KyProject
{
public:
    using KyProject::KyProject;
    using KyProject::setCurrentSession;
};

// Writes the header (magic, then text) and the records in the stream version the reader uses.
// Record 300, for example, gets identifier 0x100 + 300 % 64 = 0x12c, first payload byte 300 & 0xff
// = 44 and time 30,000 us. A file that cannot be opened ends the process.
void writeCanLog(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream s(&f);
    s.setVersion(KyGenericPacketDataSourceThread::StreamVersion);
    s << qint64(BenchPacketSource::Magic) << QStringLiteral("bench CAN");
    for (qint64 i = 0; i < RecordCount; ++i) {
        const uchar payload[8] = {uchar(i), uchar(i >> 8), uchar(i >> 16), uchar(i >> 24), 1, 2, 3, 4};
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100 + quint32(i % 64), payload, 8, 0, i * Step,
                                                             i * Step));
        frame->save(s, 0);
    }
}

struct Fixture
{
    // Declared first because project is built from its path, and so destroyed last: the folder
    // outlives the objects that hold files in it.
    QTemporaryDir dir;
    KyReference<BenchProject> project;
    KyReference<SearchSource> source;
    KyReference<RegenerationSource> sql;
    KyReference<KySession> session;

    Fixture()
        : project(new BenchProject(QStringLiteral("bench"), dir.path())), source(new SearchSource)
    {
        sql = new RegenerationSource(project.data(), source.data());
        // The order of the sources here fixes the order of the log files: at(0) is the CAN log and
        // at(1) the database, which both benchmarks rely on.
        session = kyMakeTestSession(project.data(), QStringLiteral("run"), {source.data(), sql.data()});
        KyLogDataFile* log = session->getLogDataFileList().at(0).data();
        // Removed before setSuffix, because afterwards getPathAndFileName gives the new name and
        // the old file would stay behind.
        QFile::remove(log->getPathAndFileName());
        log->setSuffix(QStringLiteral("clg"));
        writeCanLog(log->getPathAndFileName());
        KyLogDataFile* db = session->getLogDataFileList().at(1).data();
        // Unlike the log, no file is written under the new name, so the database is missing until
        // the session is made current.
        QFile::remove(db->getPathAndFileName());
        db->setSuffix(QStringLiteral("db"));
        project->addNewSession(session);
    }
    ~Fixture()
    {
        // The session is dropped and both sources are brought to rest before the members are
        // destroyed.
        project->setCurrentSession(nullptr);
        sql->stop();
        source->waitForIdle();
    }
};

// The log's records, empty when it does not read.
QByteArray readPlainLog(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? benchLogRecords(f) : QByteArray();
}

// The floor of the free-text search: the matches.
qint64 plainSearch(const QString& path, const QString& text)
{
    const QByteArray log = readPlainLog(path);
    const auto* p = reinterpret_cast<const uchar*>(log.constData());
    qint64 matches = 0;
    constexpr int Size = BenchPacketSource::RecordSize;
    // The identifier is big-endian at offset 20, behind two 64-bit values and one 32-bit value. An
    // incomplete record at the end is left out, and an unreadable log gives 0 matches, which the
    // caller's count check reports.
    for (int at = 0; at + Size <= log.size(); at += Size)
        matches += QString::number(qFromBigEndian<quint32>(p + at + 20), 16).contains(text) ? 1 : 0;
    return matches;
}

// Shared by both benchmarks and their repetitions, so the million records are written once.
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture.reset(new Fixture);
    return *g_fixture;
}

void BM_FreeTextSearch(benchmark::State& state)
{
    Fixture& fx = fixture();
    KyLogDataFile* file = fx.session->getLogDataFileList().at(0).data();
    std::atomic<bool> ended{false};
    std::atomic<int> matches{0};
    QObject receiver;
    // The connections are direct because this thread sleeps in a loop without handling events, so
    // a queued call would not arrive. The lambdas run in the emitting thread, hence the atomics.
    // The receiver is declared after them and goes first, which cuts the connections before the
    // captured variables die.
    QObject::connect(fx.source.data(), &KyDataSource::endSearch, &receiver, [&] { ended.store(true); },
                     Qt::DirectConnection);
    QObject::connect(fx.source.data(), &KyDataSource::match, &receiver, [&] { ++matches; }, Qt::DirectConnection);
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        // Without this reset the second iteration would find the flag still set by the first and
        // stop waiting at once.
        ended.store(false);
        matches.store(0);
        seconds += benchSecondsOf([&] {
            if (!fx.source->startSearch(KySourceSearchFilter::FreeTextSearch, false, file, QStringLiteral("13f")))
                state.SkipWithError("search did not start");
            while (!ended.load())
                QThread::usleep(200);
        });
        // Lies outside the stopwatch behind seconds but inside the library's own timing, so
        // records/s includes this wait while the ratio to the floor does not.
        fx.source->waitForIdle();
        // Identifiers run from 0x100 to 0x13f and only 0x13f contains "13f", so exactly 15,625
        // matches are due.
        if (matches.load() != RecordCount / 64)
            state.SkipWithError("wrong match count");
        state.PauseTiming();
        qint64 plain = 0;
        floorSeconds += benchSecondsOf([&] { plain = plainSearch(file->getPathAndFileName(), QStringLiteral("13f")); });
        if (plain != RecordCount / 64)
            state.SkipWithError("wrong match count in the floor");
        state.ResumeTiming();
    }
    const double records = double(RecordCount) * state.iterations();
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    benchReportFloor(state, "records/s", records / seconds, records / floorSeconds);
}

void BM_RegenerateDatabase(benchmark::State& state)
{
    Fixture& fx = fixture();
    fx.project->setCurrentSession(fx.session.data()); // builds the missing database once
    // Set before trigger(), so that the rebuilt table and the floor's table below get the same
    // columns and the same index.
    fx.sql->indexed = state.range(0) != 0;
    QAction* regenerate = fx.sql->actions(nullptr).first();
    const QString logPath = fx.session->getLogDataFileList().at(0)->getPathAndFileName();
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { regenerate->trigger(); });
        state.PauseTiming();
        // Counts the rows through a fresh iterator with the timing paused. It is released before
        // the next trigger() rebuilds the database under it.
        KyReference<KyDataSourceIterator> rows = fx.sql->startIterate(fx.session->getLogDataFileList().at(1).data());
        if (!rows || rows->getItemCount() != quint64(RecordCount))
            state.SkipWithError("wrong row count");
        rows.reset();
        // Serves only as a sign of success, with a negative value meaning failure. The floor's
        // time comes from the stopwatch around the whole lambda, so that reading the log counts as
        // well.
        double floorRun = -1;
        floorSeconds += benchSecondsOf([&] {
            const QByteArray log = readPlainLog(logPath);
            const auto* p = reinterpret_cast<const uchar*>(log.constData());
            const qint64 count = log.size() / BenchPacketSource::RecordSize;
            floorRun = benchPlainInsertSeconds(fx.sql->getColumnDescriptorList(), count,
                                               fx.dir.filePath(QStringLiteral("floor.db")),
                                               [p](QSqlQuery& q, qint64 i) {
                                                   // The index is 64 bits wide, and so is the offset.
                                                   // The pointer refers to the log array of the
                                                   // enclosing lambda, which has to live until the
                                                   // inserts are done.
                                                   const uchar* r = p + i * BenchPacketSource::RecordSize;
                                                   const qint64 time = qFromBigEndian<qint64>(r);
                                                   q.bindValue(0, time);
                                                   q.bindValue(1, time);
                                                   q.bindValue(2, qFromBigEndian<quint32>(r + 20));
                                                   // Offset 25 is the first payload byte, behind the
                                                   // identifier at 20 and the length byte at 24; it is
                                                   // the same value storeDataToDB takes from the frame.
                                                   q.bindValue(3, int(r[25]));
                                               });
        });
        if (floorRun < 0)
            state.SkipWithError("the floor's inserts fail");
        state.ResumeTiming();
    }
    const double rowCount = double(RecordCount) * state.iterations();
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsRate);
    benchReportFloor(state, "rows/s", rowCount / seconds, rowCount / floorSeconds);
}

} // namespace

BENCHMARK(BM_FreeTextSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
// One iteration is one full rebuild, with three repetitions for each argument. Fixing the count
// keeps the library from running extra rebuilds to find one.
BENCHMARK(BM_RegenerateDatabase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Hands over the fixture's release as a callback rather than leaving it to static destruction,
    // which comes only after main has returned.
    return kyRunQtBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
