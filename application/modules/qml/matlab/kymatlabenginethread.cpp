/*
 * Runs the engine session on a worker thread, which opens it, works through a queue of records in
 * order and closes it. Callers add records under the queue mutex; a read also waits under the
 * result mutex until the worker hands over the array or time runs out. Arrays in the queue belong
 * to it and are destroyed after use or when dropped.
 */
#include "kymatlabenginethread.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QLoggingCategory>

#include <cstring>

Q_LOGGING_CATEGORY(lcMatlabThread, "pelkora.matlab.thread", QtWarningMsg)

KyMatlabEngineThread::KyMatlabEngineThread(const QString& startCommand, QObject* parent)
    : QThread(parent), m_api(kyMatlabApi()), m_startCommand(startCommand)
{
    std::memset(m_output, 0, sizeof(m_output));
}

KyMatlabEngineThread::~KyMatlabEngineThread()
{
    requestStop();
    // Once the thread has ended, nothing else touches the queue or m_result, so both can be
    // cleared.
    wait();
    dropRecords();
    if (m_result && m_api)
        m_api->mxDestroyArray(m_result);
}

int KyMatlabEngineThread::enqueue(Record record)
{
    QMutexLocker lock(&m_queueMutex);
    // Id and queue place are taken under one lock, so ids rise in queue order.
    record.id = m_nextCommandId++;
    const int id = record.id;
    m_queue.enqueue(record);
    m_queueCondition.wakeOne();
    return id;
}

int KyMatlabEngineThread::queueEvaluate(const QString& text)
{
    Record record;
    record.text = text;
    return enqueue(record);
}

int KyMatlabEngineThread::queuePut(const QString& name, KyMatlabArray* array)
{
    Record record;
    record.text = name;
    record.array = array;
    return enqueue(record);
}

KyMatlabArray* KyMatlabEngineThread::read(const QString& name, int timeoutMs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    // Before the session is open, a read returns null at once instead of waiting for it.
    if (!isSessionOpen())
        return nullptr;
    Record record;
    record.text = name;
    record.read = true;
    // The id is known only once queued; the worker cannot take the record
    // before the result mutex is released below.
    QMutexLocker lock(&m_resultMutex);
    m_ready = false;
    m_waitingReadId = enqueue(record);
    QDeadlineTimer deadline(timeoutMs);
    while (!m_ready) {
        // The second m_ready test keeps a result that arrives just as the time runs out.
        if (!m_resultCondition.wait(&m_resultMutex, deadline) && !m_ready) {
            // The worker destroys the late result itself.
            m_waitingReadId = 0;
            if (timedOut)
                *timedOut = true;
            return nullptr;
        }
    }
    KyMatlabArray* result = m_result;
    m_result = nullptr;
    m_ready = false;
    m_waitingReadId = 0;
    return result;
}

bool KyMatlabEngineThread::isSessionOpen() const
{
    return m_sessionOpen.loadAcquire() != 0;
}

void KyMatlabEngineThread::requestStop()
{
    QMutexLocker lock(&m_queueMutex);
    m_run = false;
    m_queueCondition.wakeOne();
}

void KyMatlabEngineThread::dropRecords()
{
    QMutexLocker lock(&m_queueMutex);
    while (!m_queue.isEmpty()) {
        Record record = m_queue.dequeue();
        if (record.array && m_api)
            m_api->mxDestroyArray(record.array);
    }
}

void KyMatlabEngineThread::run()
{
    if (m_api)
        m_session = m_api->engOpen(m_startCommand.toUtf8().constData());
    // The open flag stays 0, so reads return null; records already queued wait for the destructor
    // to drop them.
    if (!m_session) {
        emit outputMessage(QStringLiteral("ERROR: failed to open Matlab engine"));
        return;
    }
    m_api->engOutputBuffer(m_session, m_output, OutputBufferSize);
    m_sessionOpen.storeRelease(1);

    for (;;) {
        Record record;
        {
            QMutexLocker lock(&m_queueMutex);
            while (m_queue.isEmpty() && m_run)
                m_queueCondition.wait(&m_queueMutex);
            // A stop wins over waiting records: they are not run, and dropRecords() frees their
            // arrays.
            if (!m_run)
                break;
            record = m_queue.dequeue();
        }
        const QByteArray text = record.text.toLatin1();
        if (record.read) {
            KyMatlabArray* array = m_api->engGetVariable(m_session, text.constData());
            // The queue mutex is already released here. read() takes the result mutex first and
            // then the queue mutex, so holding both in the opposite order could deadlock.
            QMutexLocker lock(&m_resultMutex);
            // Matches only while the caller still waits for this very id; a null array is handed
            // over too, meaning no such variable.
            if (m_waitingReadId == record.id) {
                m_result = array;
                m_ready = true;
                m_resultCondition.wakeOne();
            } else if (array) {
                qCWarning(lcMatlabThread) << "read of" << record.text << "ended after its caller gave up";
                m_api->mxDestroyArray(array);
            }
        } else if (record.array) {
            m_api->engPutVariable(m_session, text.constData(), record.array);
            m_api->mxDestroyArray(record.array);
        } else {
            m_api->engEvalString(m_session, text.constData());
        }
        emit commandDone(record.id);
        if (!record.array) {
            // A NUL at offset 3 gives three characters; with none, the whole buffer is taken and
            // nothing is read past its end.
            const void* end = std::memchr(m_output, 0, OutputBufferSize);
            const int length = end ? int(static_cast<const char*>(end) - m_output) : OutputBufferSize;
            emit outputMessage(QString::fromLatin1(m_output, length));
        }
    }

    // Cleared before the close, so new reads are turned away from a session that is ending.
    m_sessionOpen.storeRelease(0);
    m_api->engClose(m_session);
    m_session = nullptr;
    dropRecords();
}
