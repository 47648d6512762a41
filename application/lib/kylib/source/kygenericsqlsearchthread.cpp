/*
 * Scans the log table in the background for rows that match a search. run() opens a query at the
 * source's last seek position, loads one row at a time under the source's mutex, and tests it with
 * the mutex released, so other users of the connection get their turn between rows. The loop ends
 * when rows run out, when stopSearch() clears the flag or when a filter reports an error. Each run
 * that starts ends with either endSearch or searchAborted.
 */
#include "kygenericsqlsearchthread.h"

#include "kydata.h"
#include "kygenericsqlsource.h"
#include "kygenericsqlsource_p.h"
#include "kysqllogdatabase.h"

#include <QtCore/QMutexLocker>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

KyGenericSQLSearchThread::KyGenericSQLSearchThread(KyGenericSQLSource* source, KySourceSearchFilter::SearchType type,
                                                   bool triggerOnConditionStateChange, const QString& text)
    : m_source(source)
    , m_searchType(type)
    , m_triggerOnConditionStateChange(triggerOnConditionStateChange)
    , m_searchText(text)
{
}

KyGenericSQLSearchThread::~KyGenericSQLSearchThread() = default;

// Reports the search's own flag, not the state of the thread: it is true from construction on,
// before start(), and false after stopSearch() even while run() is still finishing.
bool KyGenericSQLSearchThread::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void KyGenericSQLSearchThread::stopSearch()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
}

void KyGenericSQLSearchThread::run()
{
    KyGenericSQLSourcePrivate* d = m_source->d;
    emit m_source->searchStarted();
    QSqlQuery query;
    {
        // The connection is shared with getData() on the GUI thread; every
        // step on it happens under the source's mutex.
        QMutexLocker lock(&d->mutex);
        query = QSqlQuery(d->database);
        query.setForwardOnly(true);
        const QString statement = KySQLLogDatabase::searchStatement(
            KySQLLogDatabase::selectList(m_source->getColumnDescriptorList()), m_source->getFilterCondition());
        if (!KySQLLogDatabase::run(query, statement, {d->seek_position.load()})) {
            m_source->logMessage(QStringLiteral("ERROR: failed to retrieve log data: %1").arg(query.lastError().text()));
            // Dropped here because the lock is still held; the local query would otherwise be
            // released at the return only after the locker.
            query = QSqlQuery();
            stopSearch();
            emit m_source->searchAborted();
            return;
        }
    }

    // Pairs with stopSearchFilter() after the loop. The failure path above returns before this
    // call and so has nothing to undo.
    m_source->startSearchFilter(m_searchType, m_triggerOnConditionStateChange);
    QString annotation;
    bool aborted = false;
    while (isRunning() && !aborted) {
        annotation.clear();
        KyReference<KyData> datum;
        {
            QMutexLocker lock(&d->mutex);
            if (!query.next())
                break;
            datum = m_source->loadDataFromDB(query);
        }
        if (!datum)
            break;
        // Plain text matches carry an empty annotation, as it was cleared at the top of the loop;
        // only the filter call below gets to fill it.
        if (m_searchType == KySourceSearchFilter::FreeTextSearch
            && m_source->matchSearchText(datum, Qt::CaseInsensitive, m_searchText))
            emit m_source->match(m_source, datum->getTimeStampInUs(), annotation);
        // A filter error comes back through aborted and ends the loop at its next test. A match
        // returned by the same call is still reported.
        if (m_source->evaluateSearchFilter(datum.data(), m_searchText, Qt::CaseInsensitive, annotation, aborted))
            emit m_source->match(m_source, datum->getTimeStampInUs(), annotation);
    }
    {
        QMutexLocker lock(&d->mutex);
        query = QSqlQuery();
    }
    m_source->stopSearchFilter();
    // The flag goes down before the final signal, so a slot called directly from it already sees
    // isRunning() as false.
    stopSearch();
    // A filter that met an error (a failing expression) ends the search as
    // aborted, as the packet sources do, so that the searcher stops at once.
    if (aborted)
        emit m_source->searchAborted();
    else
        emit m_source->endSearch();
}
