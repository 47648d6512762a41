#ifndef KYTESTWATCHDOG_H
#define KYTESTWATCHDOG_H

// Aborts the test process with a message unless destroyed within the time:
// a fault that shows as a hang (a stop that never returns, a worker that
// never hands over) becomes a failure instead of holding the whole run.
//
//     const KyTestWatchdog watchdog(10000, "the export hangs while the source is armed");

#include <QtCore/QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class KyTestWatchdog
{
public:
    KyTestWatchdog(int timeoutMs, const char* message)
        : m_thread([this, timeoutMs, message] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
                  qFatal("%s", message);
          })
    {
    }
    ~KyTestWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    KyTestWatchdog(const KyTestWatchdog&) = delete;
    KyTestWatchdog& operator=(const KyTestWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last: starts once the rest is there
};

#endif // KYTESTWATCHDOG_H
