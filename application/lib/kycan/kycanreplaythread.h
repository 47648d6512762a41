#ifndef KYCANREPLAYTHREAD_H
#define KYCANREPLAYTHREAD_H

#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyCANReplayBlockSourceBase;
class KyCANSourceBase;

// Reads one packet log of a CAN or CAN FD source and hands each frame to the
// replay block's source when the clock reaches the frame's stored time. Waits in whole
// milliseconds on a wait condition and sleeps the last part below a
// millisecond, so a frame leaves within about a millisecond of its time
// without spinning. requestStop() cuts every wait short.
//
// The replay starts once the source is on bus and gives up when that
// takes longer than OnBusTimeoutInMs. A frame sent at its time is written
// without waiting; a frame already late when its turn comes (those due
// before the source came on bus, or any that fell behind) is given
// LateSendTimeoutInMs, so that a backlog goes out at the pace the bus takes
// it instead of being refused. Refused frames are counted and reported in
// the project log.
class KyCANReplayThread : public QThread
{
    Q_OBJECT
public:
    // The sources' default send time-out.
    static constexpr int LateSendTimeoutInMs = 100;
    static constexpr int OnBusTimeoutInMs = 5000;

    // path: the log file; the source outlives the thread (its destructor
    // waits for it). GUI thread.
    KyCANReplayThread(KyTimerBase* clock, KyCANReplayBlockSourceBase* source, const QString& path);

    // Clears the running flag and wakes the thread. Does not wait.
    void requestStop();

protected:
    void run() override;

private:
    // Waits until the source is on bus; false when stopped first or after
    // OnBusTimeoutInMs (logged).
    bool waitForSource(KyCANSourceBase* source);
    // Waits until the clock reaches timeInUs; false when stopped first.
    bool waitUntil(qint64 timeInUs);
    // Hands the message to the replay block's log on the block's thread.
    void log(const QString& message);

    KyReference<KyTimerBase> m_clock;
    KyCANReplayBlockSourceBase* m_source;
    QString m_kind; // "CAN" or "CAN FD", in messages
    const QString m_path;
    std::atomic<bool> m_running{true};
    QMutex m_mutex;
    QWaitCondition m_wakeUp;
};

#endif // KYCANREPLAYTHREAD_H
