#ifndef KYMULTITRACEEVENTDISPATCHER_H
#define KYMULTITRACEEVENTDISPATCHER_H

#include "kytrace_global.h"
#include "kyobject.h"
#include "kyqueue.h"
#include "kysource.h"

class KyCANDBC;
class KyCANDBCSearchFilter;
class KyMultiTracePresenter;

// Feeds one source's data to the multi trace: drains the listener queue it
// takes from the source (queued to the GUI thread), drops what arrives while
// the source seeks and, at the end of a seek, backfills the source's rows
// with the latest data before the new position. It also adds a database
// search filter to the source. The presenter owns it.
// GUI thread.
class KYTRACE_EXPORT KyMultiTraceEventDispatcher : public KyObject
{
    Q_OBJECT
public:
    KyMultiTraceEventDispatcher(KyMultiTracePresenter* presenter, KySource* source);

    KySource* getSource() const { return m_source.data(); }
    KyQueue* getQueue() const { return m_queue.data(); }
    bool isSeeking() const { return m_seeking; }

    // Replaces the source's rows with its latest data before the position,
    // selecting again the datum that was selected.
    void backfill();
    void clearQueue();
    // The database the source's searches decode frames with.
    void setDBC(KyCANDBC* dbc);
    KyCANDBCSearchFilter* getSearchFilter() const { return m_searchFilter.data(); }

    const QString getObjectText() override { return QStringLiteral("Multi Trace Event Dispatcher"); }

public slots:
    void onDataAvailable();
    void onStartSeek();
    void onEndSeek();

protected:
    ~KyMultiTraceEventDispatcher() override;

private:
    KyMultiTracePresenter* m_presenter; // owns this
    KyReference<KySource> m_source;
    KyReference<KyQueue> m_queue;
    // Added to the source for this dispatcher's life; follows the
    // presenter's database (setDBC).
    KyReference<KyCANDBCSearchFilter> m_searchFilter;
    bool m_seeking = false;
};

#endif // KYMULTITRACEEVENTDISPATCHER_H
