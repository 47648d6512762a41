#ifndef BENCHSQLSOURCE_H
#define BENCHSQLSOURCE_H

// An SQL data source for the benchmarks: rows of a "signal int" (optionally
// indexed) and a "value real" column, fed by the benchmark itself (row i: time i * 10 us,
// signal i % 64, value i / 4), and its CSV exporter (time;signal;value). The
// floors of the SQL benchmarks on the same rows and table: plain inserts and
// a plain CSV export.

#include "kydata.h"
#include "kygenericcsvexporter.h"
#include "kygenericsqlsource.h"
#include "kylogdatafile.h"
#include "kysqllogdatabase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QIcon>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtScript/QScriptValue>

class BenchSQLRow : public KyData
{
public:
    static constexpr quint64 TypeId = 0x7E57BE5C00000001ULL;
    BenchSQLRow(qint64 time, qint64 device, int signal, double value)
        : KyData(time), device(device), signal(signal), value(value)
    {
    }
    quint64 getTypeID() const override { return TypeId; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }

    const qint64 device;
    const int signal;
    const double value;

protected:
    ~BenchSQLRow() override = default;
};

class BenchSQLSource : public KyGenericSQLSource
{
public:
    // indexSignal: an index on the signal column too (64 values, so every
    // batch touches many index pages).
    explicit BenchSQLSource(bool indexSignal = false) : KyGenericSQLSource(nullptr), m_indexSignal(indexSignal)
    {
        setObjectID(9);
    }

    void feedRows(qint64 first, qint64 count)
    {
        for (qint64 i = first; i < first + count; ++i)
            queueIncomingData(new BenchSQLRow(i * 10, i, int(i % 64), double(i) / 4));
    }
    void waitStored() { flushStoreQueue(); }

    KyReference<KyLogDataFile> newLogFile(const QString& directory, quint64 objectId)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, this, getObjectID()));
        file->setObjectID(objectId);
        file->setProjectDirectory(directory);
        file->setSuffix(QStringLiteral("db"));
        return file;
    }

    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("bench-sql"); }
    const QString getObjectText() override { return QStringLiteral("Bench SQL source"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("Bench rows"); }
    QString getScriptParameters() override { return QStringLiteral("(time,signal,value)"); }

    QString getFilterCondition() override { return QString(); }
    QList<ColumnDescriptor> getColumnDescriptorList() override
    {
        ColumnDescriptor signal;
        signal.name = QStringLiteral("signal");
        signal.type = QStringLiteral("int");
        signal.indexed = m_indexSignal;
        signal.stored = signal.loaded = true;
        ColumnDescriptor value;
        value.name = QStringLiteral("value");
        value.type = QStringLiteral("real");
        value.stored = value.loaded = true;
        return {signal, value};
    }
    bool storeDataToDB(QSqlQuery& query, KyData* data) override
    {
        auto* row = static_cast<BenchSQLRow*>(data);
        query.bindValue(0, row->getTimeStampInUs() - getPresentationTimeOffsetInUs());
        query.bindValue(1, row->device);
        query.bindValue(2, row->signal);
        query.bindValue(3, row->value);
        return true;
    }
    KyReference<KyData> loadDataFromDB(QSqlQuery& query) override
    {
        return KyReference<KyData>(new BenchSQLRow(query.value(0).toLongLong(), query.value(1).toLongLong(),
                                                   query.value(2).toInt(), query.value(3).toDouble()));
    }
    void setOverrunFlag(KyData*) override {}
    void startGenerateMetaData() override {}
    void processData(KyReference<KyData>) override {}
    void finishGenerateMetaData() override {}
    bool matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&) override { return false; }

protected:
    ~BenchSQLSource() override { stop(); }

private:
    const bool m_indexSignal;
};

class BenchCSVExporter : public KyGenericCSVExporter
{
public:
    explicit BenchCSVExporter(KyDataSource* source) : KyGenericCSVExporter(source) {}
    QStringList getHeaderList() override
    {
        return {QStringLiteral("time"), QStringLiteral("signal"), QStringLiteral("value")};
    }
    QStringList getDataList(KyData* data) override
    {
        auto* row = static_cast<BenchSQLRow*>(data);
        return {QString::number(row->getTimeStampInUs()), QString::number(row->signal), QString::number(row->value)};
    }

protected:
    ~BenchCSVExporter() override = default;
};

// The floor of the SQL store paths: rows rows into a new table of columns
// (and their indexes) at path by one prepared statement on one connection
// opened as a source's, one transaction per 100 ms, with no queue or thread
// between; bind(query, i) binds row i's values. The seconds they took,
// negative when a statement failed.
template <typename Bind>
double benchPlainInsertSeconds(const QList<KyGenericSQLSource::ColumnDescriptor>& columns, qint64 rows,
                               const QString& path, Bind bind)
{
    QFile::remove(path);
    QElapsedTimer t;
    t.start();
    bool good = false;
    {
        QSqlDatabase db = KySQLLogDatabase::openSourceDatabase(path, nullptr);
        QSqlQuery q(db);
        good = db.isOpen()
               && q.exec(QStringLiteral("CREATE TABLE log_data(") + KySQLLogDatabase::definitionList(columns)
                         + QLatin1Char(')'));
        for (const QString& column : KySQLLogDatabase::indexColumns(columns))
            good = good && q.exec(QStringLiteral("CREATE INDEX %1_i ON log_data(%1)").arg(column));
        good = good
               && q.prepare(QStringLiteral("INSERT INTO log_data(") + KySQLLogDatabase::insertList(columns)
                            + QStringLiteral(") VALUES (") + KySQLLogDatabase::insertPlaceholders(columns)
                            + QLatin1Char(')'));
        good = good && db.transaction();
        qint64 batchStart = t.elapsed();
        for (qint64 i = 0; good && i < rows; ++i) {
            bind(q, i);
            good = q.exec();
            if (good && (i & 1023) == 0 && t.elapsed() - batchStart > 100) {
                good = db.commit() && db.transaction();
                batchStart = t.elapsed();
            }
        }
        good = good && db.commit();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(path);
    const double seconds = t.nsecsElapsed() / 1e9;
    QFile::remove(path);
    return good ? seconds : -1;
}

// That floor on the bench source's rows and table.
inline double benchPlainInsertSeconds(bool indexSignal, qint64 rows, const QString& path)
{
    KyReference<BenchSQLSource> shape(new BenchSQLSource(indexSignal)); // only its columns are used
    return benchPlainInsertSeconds(shape->getColumnDescriptorList(), rows, path, [](QSqlQuery& q, qint64 i) {
        q.bindValue(0, i * 10);
        q.bindValue(1, i);
        q.bindValue(2, int(i % 64));
        q.bindValue(3, double(i) / 4);
    });
}

// The floor of the CSV export: the rows of the database at dbPath selected
// in time order on a connection of its own and written to target as
// time;signal;value lines under the same header, through one buffer. The
// rows written; -1 on failure.
inline qint64 benchPlainCsvExport(const QString& dbPath, const QString& target)
{
    const QString name = QStringLiteral("bench-plain-csv");
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        QFile out(target);
        if (db.open() && out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (q.exec(QStringLiteral("SELECT time_stamp, signal, value FROM log_data ORDER BY time_stamp ASC"))) {
                rows = 0;
                QByteArray text("time;signal;value\n");
                while (q.next()) {
                    text += QByteArray::number(q.value(0).toLongLong());
                    text += ';';
                    text += QByteArray::number(q.value(1).toInt());
                    text += ';';
                    text += QByteArray::number(q.value(2).toDouble());
                    text += '\n';
                    ++rows;
                    if (text.size() > (1 << 16)) {
                        out.write(text);
                        text.clear();
                    }
                }
                out.write(text);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

#endif // BENCHSQLSOURCE_H
