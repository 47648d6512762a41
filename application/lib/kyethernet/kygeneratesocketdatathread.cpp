// KyGenerateSocketDataThread: the regeneration run, on its own thread; the
// log file's size is refreshed on the GUI thread.
#include "kygeneratesocketdatathread.h"

#include "kydata.h"
#include "kydatasourceiterator.h"
#include "kygenericsocketsource.h"
#include "kylogdatafile.h"
#include "kytimerbase.h"

#include <QtCore/QMetaObject>

namespace {

// Progress and the log's size are reported at most this often, in ms, so
// that long captures regenerate at full speed.
constexpr qint64 ReportIntervalMs = 100;

} // namespace

KyGenerateSocketDataThread::KyGenerateSocketDataThread(KyGenericSocketSource* source,
                                                       KyDataSourceIterator* iterator, KyLogDataFile* file)
    : m_source(source), m_iterator(iterator), m_file(file)
{
}

KyGenerateSocketDataThread::~KyGenerateSocketDataThread() = default;

void KyGenerateSocketDataThread::abort()
{
    m_running.store(false);
}

void KyGenerateSocketDataThread::run()
{
    m_started.store(false);
    m_completed.store(false);
    if (!m_source->startGenerateSocketData(m_file.data()))
        return;
    m_started.store(true);
    const quint64 total = m_iterator->getItemCount();
    qint64 deadline = KyTimerBase::getCurrentTimeInMs() + ReportIntervalMs;
    quint64 counter = 0;
    while (m_running.load()) {
        const KyReference<KyData> frame = m_iterator->nextData();
        if (!frame) {
            m_completed.store(true);
            break;
        }
        m_source->processData(frame);
        counter += 100;
        if (KyTimerBase::getCurrentTimeInMs() >= deadline) {
            if (total)
                emit progress(int(qMin<quint64>(counter / total, 100)));
            // The log data file belongs to the GUI thread.
            const KyReference<KyLogDataFile> file = m_file;
            QMetaObject::invokeMethod(
                file.data(),
                [file] {
                    file->computeLogFileSize();
                    emit file->update(file.data());
                },
                Qt::QueuedConnection);
            deadline = KyTimerBase::getCurrentTimeInMs() + ReportIntervalMs;
        }
    }
    emit progress(100);
    m_source->finishGenerateSocketData();
}
