#ifndef KYBACKTRACEDATADISPATCHTHREAD_H
#define KYBACKTRACEDATADISPATCHTHREAD_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QThread>

#include <atomic>

class KyDataSource;
class KyPresenter;
class KyProject;

// Fills the presenters with the data that lies before the current position
// after a seek, while the project is idle or paused.
//
// Round r (0, 1, 2 ...) asks every presenter still being served for the
// datum r steps before the position (KyPresenter::dispatchBacktrace with the
// depth r), then every data source still being served for its own round
// (KyDataSource::dispatchBacktrace). Presenters form a tree: a child presenter
// is asked in its parent's rounds, with that parent. The rounds go on until
// no presenter and no data source wants more; then finish() is emitted.
//
// Life cycle: made by the project in the GUI thread (the constructor builds
// the presenter tree and takes the data-source list there), started once,
// ended and deleted by stopAndDelete() from the same thread, never by delete.
// Every counted reference the thread takes is released by stopAndDelete in
// that thread, so no presenter or source can be destroyed on the dispatch
// thread.
//
// Threads: dispatchBacktrace of presenters and sources runs on the dispatch
// thread. A presenter's round waits in KySource::getData until the source's
// worker is idle, and hands what it got to the GUI thread by a queued
// invocation (never a blocking one: stopAndDelete waits for the running
// call while the GUI thread is blocked).
class KYLIB_EXPORT KyBacktraceDataDispatchThread : public QThread
{
    Q_OBJECT
public:
    // One presenter served in the backtrace, with the presenter whose rounds
    // it is asked in (null for a top-level presenter) and the entries served
    // in its own rounds.
    class KYLIB_EXPORT PresenterEntry : public KyObject
    {
    public:
        PresenterEntry(KyPresenter* presenter, KyPresenter* parent);

        // "Presenter Entry (" + the presenter's object text + ")".
        const QString getObjectText() override;

        KyPresenter* getPresenter() const { return m_presenter.data(); }
        KyPresenter* getParentPresenter() const { return m_parent.data(); }

    protected:
        ~PresenterEntry() override;

    private:
        friend class KyBacktraceDataDispatchThread;

        KyReference<KyPresenter> m_presenter;
        KyReference<KyPresenter> m_parent;
        // Written by the constructor of the thread, then only by the
        // dispatch thread.
        QList<KyReference<PresenterEntry>> m_children;
    };

    // Builds the presenter tree from project->getPresenterList() and takes
    // project->getDataSourceList(). GUI thread.
    explicit KyBacktraceDataDispatchThread(KyProject* project);

    // Clears the run flag, waits without time limit until the presenter or
    // source call in progress returns and the thread has ended, then deletes
    // the thread. The caller disconnects the thread's signals first when it
    // does not want finish(). Call from the thread that made the object.
    void stopAndDelete();

signals:
    // Every presenter and data source is done, or the run flag was cleared.
    void finish();

protected:
    ~KyBacktraceDataDispatchThread() override;

    void run() override;

private:
    // One round of an entry and its children; false when the entry is done.
    bool serve(PresenterEntry* entry, int round);
    PresenterEntry* newEntry(KyPresenter* presenter, KyPresenter* parent);

    // Set from construction; cleared by stopAndDelete (GUI thread) and read
    // by the dispatch thread between calls.
    std::atomic<bool> m_run{true};
    KyProject* m_project; // not owned
    // Dispatch thread only while running.
    QList<KyReference<PresenterEntry>> m_entries;
    QList<KyReference<KyDataSource>> m_dataSources;
    // Everything taken at construction, kept until the destructor so that the
    // last references are released in the creator's thread (an entry or a
    // source dropped during the rounds must not be destroyed on the dispatch
    // thread).
    QList<KyReference<PresenterEntry>> m_allEntries;
    QList<KyReference<KyDataSource>> m_allDataSources;
};

#endif // KYBACKTRACEDATADISPATCHTHREAD_H
