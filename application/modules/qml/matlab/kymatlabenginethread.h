#ifndef KYMATLABENGINETHREAD_H
#define KYMATLABENGINETHREAD_H

#include "kymatlabapi.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QQueue>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

// The worker that owns the one MATLAB engine session of the process: opens
// it, then carries out queued evaluations, stores and reads strictly in
// order. Lives on (and is driven from) the thread that created it; run()
// is the only code on the worker thread. Signals reach the creator's
// thread by queued connections.
class KyMatlabEngineThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int OutputBufferSize = 8192;

    // `startCommand` is what engOpen gets (a shell runs it).
    explicit KyMatlabEngineThread(const QString& startCommand, QObject* parent = nullptr);
    ~KyMatlabEngineThread() override;

    // Queue a command; the id (1, 2, ...) of the record. A store takes
    // ownership of `array` (destroyed once the engine has copied it, or
    // when the record is dropped).
    int queueEvaluate(const QString& text);
    int queuePut(const QString& name, KyMatlabArray* array);
    // Queues a read and waits at most `timeoutMs` for its result. Null at
    // once while the session is not open; null when the variable does not
    // exist or the wait ran out (`timedOut` set). The caller owns the
    // array (mxDestroyArray).
    KyMatlabArray* read(const QString& name, int timeoutMs, bool* timedOut);

    bool isSessionOpen() const;
    // Clears the run flag and wakes the worker; wait() then returns once
    // the command in hand has ended.
    void requestStop();

signals:
    void outputMessage(QString message);
    void commandDone(int command_id);

protected:
    void run() override;

private:
    struct Record
    {
        int id = 0;
        QString text;
        KyMatlabArray* array = nullptr;
        bool read = false;
    };
    int enqueue(Record record);
    void dropRecords();

    const KyMatlabApi* m_api;
    const QString m_startCommand;
    KyMatlabEngineHandle* m_session = nullptr; // worker thread only
    QAtomicInt m_sessionOpen;
    char m_output[OutputBufferSize];

    mutable QMutex m_queueMutex;
    QWaitCondition m_queueCondition;
    QQueue<Record> m_queue;
    int m_nextCommandId = 1;
    bool m_run = true;

    QMutex m_resultMutex;
    QWaitCondition m_resultCondition;
    KyMatlabArray* m_result = nullptr;
    int m_waitingReadId = 0; // the read a caller waits for; 0: none
    bool m_ready = false;
};

#endif // KYMATLABENGINETHREAD_H
