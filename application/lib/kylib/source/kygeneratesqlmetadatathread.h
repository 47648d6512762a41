#ifndef KYGENERATESQLMETADATATHREAD_H
#define KYGENERATESQLMETADATATHREAD_H

#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QThread>

#include <atomic>

class KyDataSourceIterator;
class KyGenericSQLSource;

// Rebuilds an SQL data source's database: hands every datum of the parent
// source's log (through the iterator) to the source's processData, which
// queues the derived rows to the store thread. Reports progress in percent at
// most every 100 ms; abort() (any thread) stops after the current datum, and
// what was derived so far is still stored.
class KYLIB_EXPORT KyGenerateSQLMetaDataThread : public QThread
{
    Q_OBJECT
public:
    KyGenerateSQLMetaDataThread(KyGenericSQLSource* source, KyDataSourceIterator* iterator);
    ~KyGenerateSQLMetaDataThread() override;

    // Data handed to processData by the last run.
    quint64 processedCount() const { return m_processed.load(); }

signals:
    void progress(int percent);

public slots:
    void abort();

protected:
    void run() override;

private:
    KyReference<KyGenericSQLSource> m_source;
    KyReference<KyDataSourceIterator> m_iterator;
    std::atomic<bool> m_running{true};
    std::atomic<quint64> m_processed{0};
};

#endif // KYGENERATESQLMETADATATHREAD_H
