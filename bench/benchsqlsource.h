#ifndef BENCHSQLSOURCE_H
#define BENCHSQLSOURCE_H

// An SQL data source for the benchmarks: rows of a "signal int" (optionally
// indexed) and a "value real" column, fed by the benchmark itself (row i: time i * 10 us,
// signal i % 64, value i / 4), and its CSV exporter (time;signal;value).

#include "kydata.h"
#include "kygenericcsvexporter.h"
#include "kygenericsqlsource.h"
#include "kylogdatafile.h"

#include <QtGui/QIcon>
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

#endif // BENCHSQLSOURCE_H
