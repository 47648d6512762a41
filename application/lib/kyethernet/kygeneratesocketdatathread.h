#ifndef KYGENERATESOCKETDATATHREAD_H
#define KYGENERATESOCKETDATATHREAD_H

// The thread that rebuilds a socket source's log: it hands every frame of
// the Ethernet log (through the iterator) to the source's processData,
// between startGenerateSocketData and finishGenerateSocketData. Made, started
// and deleted by KyGenericSocketSource::regenerateSocketData on the GUI
// thread.

#include "kyethernet_global.h"
#include "kyreference.h"

#include <QtCore/QThread>

#include <atomic>

class KyDataSourceIterator;
class KyGenericSocketSource;
class KyLogDataFile;

class KYETHERNET_EXPORT KyGenerateSocketDataThread : public QThread
{
    Q_OBJECT
public:
    // Takes a counted reference to each.
    KyGenerateSocketDataThread(KyGenericSocketSource* source, KyDataSourceIterator* iterator, KyLogDataFile* file);
    ~KyGenerateSocketDataThread() override;

    // Whether the last run got past startGenerateSocketData (also when it
    // was aborted later).
    bool started() const { return m_started.load(); }
    // Whether the last run started and handed over every frame (an abort
    // that came after the last frame does not count).
    bool completed() const { return m_completed.load(); }

signals:
    // Percent of the frames done, at most every 100 ms, and 100 at the end.
    void progress(int percent);

public slots:
    // Any thread: stops after the frame in hand; the log is still finished.
    void abort();

protected:
    void run() override;

private:
    KyReference<KyGenericSocketSource> m_source;
    KyReference<KyDataSourceIterator> m_iterator;
    KyReference<KyLogDataFile> m_file;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_completed{false};
};

#endif // KYGENERATESOCKETDATATHREAD_H
