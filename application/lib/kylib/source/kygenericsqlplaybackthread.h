#ifndef KYGENERICSQLPLAYBACKTHREAD_H
#define KYGENERICSQLPLAYBACKTHREAD_H

#include "kylib_global.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyGenericSQLSource;

// Playback thread of an SQL data source: reads the table from the seek
// position on in time order and dispatches each datum to the listeners when
// the playback clock reaches its time. Ends at the last row, on stop(), or
// when a datum is more than one second late (abort()); then finish().
class KYLIB_EXPORT KyGenericSQLPlaybackThread : public QThread
{
    Q_OBJECT
public:
    explicit KyGenericSQLPlaybackThread(KyGenericSQLSource* source);
    ~KyGenericSQLPlaybackThread() override;

    bool isPlaying() const { return m_running.load(); }
    // Any thread: ends the playback at once (a waiting thread wakes up).
    void stopPlayback();

protected:
    void run() override;

private:
    KyGenericSQLSource* m_source;
    std::atomic<bool> m_running{true};
    QMutex m_mutex;
    QWaitCondition m_wake;
};

#endif // KYGENERICSQLPLAYBACKTHREAD_H
