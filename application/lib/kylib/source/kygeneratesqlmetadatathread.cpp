#include "kygeneratesqlmetadatathread.h"

#include "kydata.h"
#include "kydatasourceiterator.h"
#include "kygenericsqlsource.h"
#include "kytimerbase.h"

KyGenerateSQLMetaDataThread::KyGenerateSQLMetaDataThread(KyGenericSQLSource* source, KyDataSourceIterator* iterator)
    : m_source(source), m_iterator(iterator)
{
}

KyGenerateSQLMetaDataThread::~KyGenerateSQLMetaDataThread() = default;

void KyGenerateSQLMetaDataThread::abort()
{
    m_running.store(false);
}

void KyGenerateSQLMetaDataThread::run()
{
    m_source->startGenerateMetaData();
    const quint64 total = m_iterator->getItemCount();
    qint64 nextReport = KyTimerBase::getCurrentTimeInMs() + 100;
    quint64 done = 0;
    while (m_running.load()) {
        const KyReference<KyData> datum = m_iterator->nextData();
        if (!datum)
            break;
        m_source->processData(datum);
        ++done;
        const qint64 now = KyTimerBase::getCurrentTimeInMs();
        if (now >= nextReport) {
            nextReport = now + 100;
            // An iterator that cannot count its data shows no progress
            // rather than dividing by zero.
            emit progress(total ? int(qMin<quint64>(done * 100 / total, 100)) : 0);
        }
    }
    m_processed.store(done);
    emit progress(100);
    m_source->finishGenerateMetaData();
    m_source->flushStoreQueue();
}
