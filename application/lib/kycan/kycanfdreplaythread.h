#ifndef KYCANFDREPLAYTHREAD_H
#define KYCANFDREPLAYTHREAD_H

#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyCANFDReplayBlockSource;

// Reads one CAN FD packet log and hands each frame to the replay block's CAN FD
// source when the clock reaches the frame's stored time. Waits in whole
// milliseconds on a wait condition and sleeps the last part below a
// millisecond, so a frame leaves within about a millisecond of its time
// without spinning. requestStop() cuts every wait short.
class KyCANFDReplayThread : public QThread
{
    Q_OBJECT
public:
    // path: the log file; the source outlives the thread (its destructor
    // waits for it).
    KyCANFDReplayThread(KyTimerBase* clock, KyCANFDReplayBlockSource* source, const QString& path);

    // Clears the running flag and wakes the thread. Does not wait.
    void requestStop();

protected:
    void run() override;

private:
    // Waits until the CAN FD source is on bus; false when stopped first.
    bool waitForCANFDSource();
    // Waits until the clock reaches timeInUs; false when stopped first.
    bool waitUntil(qint64 timeInUs);

    KyReference<KyTimerBase> m_clock;
    KyCANFDReplayBlockSource* m_source;
    const QString m_path;
    std::atomic<bool> m_running{true};
    QMutex m_mutex;
    QWaitCondition m_wakeUp;
};

#endif // KYCANFDREPLAYTHREAD_H
