#ifndef KYGRAPHOVERVIEWTHREADS_H
#define KYGRAPHOVERVIEWTHREADS_H

#include "kygraph_global.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>

class KyDataIterator;
class KyGraphOverviewDispatcher;

// Writes the overview data file of one signal over one session: about
// max(maximumNumberOfSamples, 100000) values spread evenly over the
// session's recorded time (the first always), plus every hardware-overrun
// value. The file appears only when the whole session was written; a
// cancelled or failed run leaves no file (an older one is removed, it no
// longer matches) and says why in the presenter's log.
//
// Runs on its own thread while the GUI thread waits in the progress dialog;
// abort() (GUI thread) stops it before the next value.
class KYGRAPH_EXPORT KyGraphOverviewUpdateThread : public QThread
{
    Q_OBJECT
public:
    KyGraphOverviewUpdateThread(const QString& path, KyGraphOverviewDispatcher* dispatcher,
                                KyReference<KyDataIterator> iterator);
    ~KyGraphOverviewUpdateThread() override;

    // Values written by the last run (the file holds them only if committed).
    qint64 writtenCount() const { return m_written; }
    // Whether the last run produced the file.
    bool succeeded() const { return m_succeeded; }

signals:
    void progress(int percent);

public slots:
    void abort() { m_running.store(false); }

protected:
    void run() override;

private:
    QString m_path;
    KyGraphOverviewDispatcher* m_dispatcher; // not owned
    KyReference<KyDataIterator> m_iterator;
    std::atomic<bool> m_running{true};
    qint64 m_written = 0;
    bool m_succeeded = false;
};

// Reads an overview data file into the dispatcher's buffer (keeping up to
// max(maximumNumberOfSamples, 150000) values) and requests repaints as it
// goes. Stopped by clearing its running flag (stop()) and joining it.
class KYGRAPH_EXPORT KyGraphOverviewLoaderThread : public QThread
{
    Q_OBJECT
public:
    KyGraphOverviewLoaderThread(const QString& path, KyGraphOverviewDispatcher* dispatcher);
    ~KyGraphOverviewLoaderThread() override;

    // Any thread; the worker stops before its next record.
    void stop() { m_running.store(false); }
    bool isRunningFlagSet() const { return m_running.load(); }

protected:
    void run() override;

private:
    QString m_path;
    KyGraphOverviewDispatcher* m_dispatcher; // not owned
    std::atomic<bool> m_running{true};
};

#endif // KYGRAPHOVERVIEWTHREADS_H
