#ifndef KYCANREPLAYTHREAD_H
#define KYCANREPLAYTHREAD_H

#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyCANReplayBlockSource;

// Reads one CAN packet log and hands each frame to the replay block's CAN
// source when the clock reaches the frame's stored time. Waits in whole
// milliseconds on a wait condition and sleeps the last part below a
// millisecond, so a frame leaves within about a millisecond of its time
// without spinning. requestStop() cuts every wait short.
class KyCANReplayThread : public QThread
{
    Q_OBJECT
public:
    // path: the log file; the source outlives the thread (its destructor
    // waits for it).
    KyCANReplayThread(KyTimerBase* clock, KyCANReplayBlockSource* source, const QString& path);

    // Clears the running flag and wakes the thread. Does not wait.
    void requestStop();

protected:
    void run() override;

private:
    // Waits until the CAN source is on bus; false when stopped first.
    bool waitForCANSource();
    // Waits until the clock reaches timeInUs; false when stopped first.
    bool waitUntil(qint64 timeInUs);

    KyReference<KyTimerBase> m_clock;
    KyCANReplayBlockSource* m_source;
    const QString m_path;
    std::atomic<bool> m_running{true};
    QMutex m_mutex;
    QWaitCondition m_wakeUp;
};

#endif // KYCANREPLAYTHREAD_H
