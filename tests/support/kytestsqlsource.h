#ifndef KYTESTSQLSOURCE_H
#define KYTESTSQLSOURCE_H

// An SQL data source for tests: rows of two columns, "name text" (indexed)
// and "value int", carried by KyTestSQLData. Data come either straight from
// the test (feed) or, when a KyTestPacketSource is given as parent, from the
// parent's frames while the source is armed or recording: each CAN frame
// becomes a row named after its identifier (frameName) whose value is the
// frame's first 4 payload bytes (big-endian) and whose device time is the
// frame's time.
//
//     KyReference<KyTestSQLSource> sql(new KyTestSQLSource);
//     KyReference<KyTestClock> clock(new KyTestClock);
//     sql->prepare(clock.data());
//     KyReference<KyLogDataFile> file = sql->newLogFile(dir.path(), 1);
//     sql->record(file.data(), 0);
//     sql->feed(1000, 1, "speed", 42);
//     sql->stop();                         // stored, database closed

#include "kydata.h"
#include "kygenericsqlsource.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

class KyLogDataFile;
class KyQueue;
class KyTestPacketSource;

class KyTestSQLData : public KyData
{
public:
    static constexpr quint64 TypeId = 0x7E57511C00000001ULL;

    KyTestSQLData(qint64 timeInUs, qint64 deviceTimeInUs, const QString& name, qint64 value)
        : KyData(timeInUs), deviceTime(deviceTimeInUs), name(name), value(value)
    {
    }

    quint64 getTypeID() const override { return TypeId; }
    QByteArray toByteArray() override { return name.toUtf8(); }
    bool equals(KyData* other) override;
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    QObject* createQData() override { return nullptr; }

    const qint64 deviceTime;
    const QString name;
    const qint64 value;
    bool overrun = false; // set by the playback before dispatch only

protected:
    ~KyTestSQLData() override = default;
};

class KyTestSQLSource : public KyGenericSQLSource
{
    Q_OBJECT
public:
    explicit KyTestSQLSource(KyProject* project = nullptr, KyTestPacketSource* parent = nullptr,
                             quint64 objectId = 9);

    // Hands one row to the store thread (waits while its queue is full).
    void feed(qint64 timeInUs, qint64 deviceTimeInUs, const QString& name, qint64 value);
    // Hands any datum to the store thread as it is (a floating one is adopted).
    void feedDatum(KyData* data) { queueIncomingData(data); }
    // Waits until the store thread has taken every row fed so far; a stop()
    // after it stores them all.
    void waitUntilStored() { flushStoreQueue(); }
    // The row name of frames with this identifier; "0x<id in hex>" otherwise.
    void setFrameName(quint32 id, const QString& name);
    // Binds rows straight on SQLite (storeDataDirect) from the next table
    // the store thread makes on; off by default (storeDataToDB).
    void setDirectStore(bool on) { m_directStore = on; }
    // Rows storeDataDirect bound so far (the store thread counts).
    int directRowCount() const { return m_directRows.load(); }
    // SQL fragment returned by getFilterCondition ("" or "AND ...").
    void setFilterCondition(const QString& condition) { m_filter = condition; }
    // A log data file record in directory (no project, no session), suffix "db".
    KyReference<KyLogDataFile> newLogFile(const QString& directory, quint64 objectId);

    // Arms, and starts taking the parent's frames when there is a parent.
    bool prepare(KyTimerBase* timer) override;
    // Stops taking the parent's frames, then stops the source.
    void stop() override;

    KyReference<KySource> getParentSource() const override;
    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("test-sql"); }
    const QString getObjectText() override { return QStringLiteral("Test SQL source"); }
    QIcon getIcon() override;
    QString getDisplayText() const override { return QStringLiteral("Test rows"); }
    QString getScriptParameters() override { return QStringLiteral("(time,name,value)"); }

    QString getFilterCondition() override { return m_filter; }
    QList<ColumnDescriptor> getColumnDescriptorList() override;
    bool storeDataToDB(QSqlQuery& query, KyData* data) override;
    bool hasDirectStore() const override { return m_directStore.load(); }
    bool storeDataDirect(KySQLiteInsert& insert, KyData* data) override;
    KyReference<KyData> loadDataFromDB(QSqlQuery& query) override;
    void setOverrunFlag(KyData* data) override;
    void startGenerateMetaData() override {}
    // Regeneration: a parent frame becomes a row as while recording.
    void processData(KyReference<KyData> data) override;
    void finishGenerateMetaData() override {}
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;

protected:
    ~KyTestSQLSource() override;

private:
    void onParentData();
    // One parent frame as a row (m_feedMutex held).
    void feedFrame(KyData* data);
    void releaseParentQueue();

    KyReference<KyTestPacketSource> m_parent;
    QString m_filter;
    std::atomic<bool> m_directStore{false}; // read by the store thread
    std::atomic<int> m_directRows{0};
    // Guards the parent queue and the frame names against the parent's worker.
    QMutex m_feedMutex;
    KyReference<KyQueue> m_parentQueue;
    QHash<quint32, QString> m_frameNames;
};

#endif // KYTESTSQLSOURCE_H
