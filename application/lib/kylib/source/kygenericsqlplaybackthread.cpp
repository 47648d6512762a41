/*
 * Replays a recorded table in real time on a thread of its own. run() opens one query at the
 * source's seek position, then for each row waits until the timer says it is due and hands it to
 * the source. The database connection is shared, so the source's mutex is held for each query step
 * but not while waiting or dispatching. stopPlayback() clears the running flag and wakes the wait.
 */
#include "kygenericsqlplaybackthread.h"

#include "kydata.h"
#include "kygenericsqlsource.h"
#include "kygenericsqlsource_p.h"
#include "kysqllogdatabase.h"

#include <QtCore/QMutexLocker>
#include <QtSql/QSqlError>

KyGenericSQLPlaybackThread::KyGenericSQLPlaybackThread(KyGenericSQLSource* source) : m_source(source) {}

KyGenericSQLPlaybackThread::~KyGenericSQLPlaybackThread() = default;

void KyGenericSQLPlaybackThread::stopPlayback()
{
    // Clearing the flag under the mutex that the waiting loop holds while testing it means the
    // wake-up cannot fall between test and wait.
    QMutexLocker lock(&m_mutex);
    m_running.store(false);
    m_wake.wakeAll();
}

void KyGenericSQLPlaybackThread::run()
{
    KyGenericSQLSourcePrivate* d = m_source->d;
    const KyReference<KyTimerBase> timer = d->getTimer();
    QSqlQuery query;
    {
        QMutexLocker lock(&d->mutex);
        query = QSqlQuery(d->database);
        query.setForwardOnly(true);
        const QString statement = KySQLLogDatabase::playbackStatement(
            KySQLLogDatabase::selectList(m_source->getColumnDescriptorList()), m_source->getFilterCondition());
        if (!KySQLLogDatabase::run(query, statement, {d->seek_position.load()})) {
            m_source->logMessage(QStringLiteral("ERROR: failed to retrieve log data: %1").arg(query.lastError().text()));
            query = QSqlQuery();
            m_running.store(false); // idle again, but without finish()
            return;
        }
    }

    bool lastDispatchFailed = false;
    while (m_running.load()) {
        KyReference<KyData> datum;
        {
            QMutexLocker lock(&d->mutex);
            if (!query.next())
                break;
            datum = m_source->loadDataFromDB(query);
        }
        if (!datum || !timer)
            break;
        const auto delayNow = [&] {
            // A datum stamped 5000000 with the clock at 4990000 passes 10000 to the timer, which
            // turns it into the delay. Negative means late.
            return timer->getDelayTimeInUs(datum->getTimeStampInUs() - timer->elapsedInUs());
        };
        qint64 delay = delayNow();
        if (-delay > 1000000) {
            m_source->logMessage(QStringLiteral("To many XRUN's aborting ..."));
            emit m_source->abort();
            break;
        }
        {
            QMutexLocker lock(&m_mutex);
            // Waits in whole milliseconds and asks the clock again after each wake-up: a delay of
            // 10500 waits 10 ms, and a rest of at most 1000 us is left to usleep() below.
            while (delay > 1000 && m_running.load()) {
                m_wake.wait(&m_mutex, static_cast<unsigned long>(delay / 1000));
                delay = delayNow();
            }
        }
        if (!m_running.load())
            break;
        if (delay > 0)
            QThread::usleep(static_cast<unsigned long>(delay));
        // A failed dispatch is marked on the datum after it, so a listener can see that there is a
        // gap before this one.
        if (lastDispatchFailed)
            m_source->setOverrunFlag(datum.data());
        lastDispatchFailed = !m_source->dispatchFromWorker(datum);
    }
    {
        // Releasing the query also touches the shared connection, so it needs the mutex like every
        // step before.
        QMutexLocker lock(&d->mutex);
        query = QSqlQuery();
    }
    m_running.store(false);
    emit m_source->finish();
}
