#ifndef SQLTESTRECORD_H
#define SQLTESTRECORD_H

// Records rows into a log file through the real store thread: arms src on a
// standing test clock, records from time 0 and stops. Row i has the time
// times[i], device time times[i] + 7, the name names[i] (or "row") and the
// value i.

#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytestclock.h"
#include "kytestsqlsource.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>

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

// n times: first, first + step, ...
inline QVector<qint64> kyTimes(int n, qint64 first, qint64 step)
{
    QVector<qint64> t;
    for (int i = 0; i < n; ++i)
        t << first + i * step;
    return t;
}

#endif // SQLTESTRECORD_H
