#ifndef KYGENERICSQLSEARCHTHREAD_H
#define KYGENERICSQLSEARCHTHREAD_H

#include "kylib_global.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>

class KyGenericSQLSource;

// Search thread of an SQL data source: reads the table from the last seek
// position on and reports every row that the source's text match (free-text
// search) or one of its search filters accepts, through the data source's
// search signals (searchStarted, match, endSearch or searchAborted), all
// emitted from this thread. Created, stopped and deleted by the source.
class KYLIB_EXPORT KyGenericSQLSearchThread : public QThread
{
    Q_OBJECT
public:
    KyGenericSQLSearchThread(KyGenericSQLSource* source, KySourceSearchFilter::SearchType type,
                             bool triggerOnConditionStateChange, const QString& text);
    ~KyGenericSQLSearchThread() override;

    bool isRunning() const;
    // Any thread: the search ends after the current row.
    void stopSearch();

protected:
    void run() override;

private:
    KyGenericSQLSource* m_source;
    bool m_running = true; // guarded by m_mutex
    KySourceSearchFilter::SearchType m_searchType;
    bool m_triggerOnConditionStateChange;
    QString m_searchText;
    mutable QMutex m_mutex;
};

#endif // KYGENERICSQLSEARCHTHREAD_H
