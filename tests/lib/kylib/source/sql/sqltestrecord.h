#ifndef SQLTESTRECORD_H
#define SQLTESTRECORD_H

// Helpers of the SQL source tests: a fixture with a temporary directory, a
// KyTestSQLSource and its log messages, and a recording of rows through the
// real store thread.

#include "kydata.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytestclock.h"
#include "kytestsqlsource.h"
#include "kytestwatchdog.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>
#include <QtSql/QSqlDatabase>
#include <QtScript/QScriptValue>
#include <QtTest/QtTest>

// Base of the test classes: initSql() in init(), cleanupSql() in cleanup().
class KySqlTestFixture : public QObject
{
protected:
    void initSql()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_src = new KyTestSQLSource;
        m_log.clear();
        connect(m_src.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    }
    // Releases the source and the directory; every connection that the
    // sources and iterators opened must be gone by then.
    void cleanupSql()
    {
        m_src.reset();
        delete m_dir;
        m_dir = nullptr;
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    }

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestSQLSource> m_src;
    QStringList m_log;
};

// Arms src on a standing test clock, records from time 0 and stops. Row i
// has the time times[i], device time times[i] + 7, the name names[i] (or
// "row") and the value i.
inline void kyRecordRows(KyTestSQLSource* src, KyLogDataFile* file, const QVector<qint64>& times,
                         const QStringList& names = QStringList())
{
    KyReference<KyTestClock> clock(new KyTestClock);
    src->prepare(clock.data());
    src->record(file, 0);
    for (int i = 0; i < times.size(); ++i)
        src->feed(times[i], times[i] + 7, names.value(i, QStringLiteral("row")), i);
    src->waitUntilStored();
    src->stop();
}

// Creates path as an empty file: a database without tables.
inline bool kyTouch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// n times: first, first + step, ...
inline QVector<qint64> kyTimes(int n, qint64 first, qint64 step)
{
    QVector<qint64> t;
    for (int i = 0; i < n; ++i)
        t << first + i * step;
    return t;
}

// A datum the test source cannot store.
class ForeignData : public KyData
{
public:
    explicit ForeignData(qint64 timeInUs) : KyData(timeInUs) {}
    quint64 getTypeID() const override { return 0x7E57511C000000FFULL; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }

protected:
    ~ForeignData() override = default;
};

#endif // SQLTESTRECORD_H
