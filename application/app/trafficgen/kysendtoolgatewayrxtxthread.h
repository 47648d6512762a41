#ifndef KYSENDTOOLGATEWAYRXTXTHREAD_H
#define KYSENDTOOLGATEWAYRXTXTHREAD_H

// One direction of a traffic generator gateway: reads every record the from
// source dispatches and sends it through the to source, frames of the
// database item's messages with their Tx-marked signals rewritten. Runs on
// its own thread; created, started and stopped by the GUI thread.

#include "kyqueue.h"
#include "kyreference.h"
#include "kysource.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QThread>

#include <atomic>

class KyDBCTreeItem;
class KySAEData;

class KySendToolGatewayRxTxThread : public QThread
{
    Q_OBJECT
public:
    // A forwarded-id set with its mutex, owned by the database item.
    struct IdSet
    {
        QSet<quint32>* ids;
        QMutex* mutex;
    };

    // item outlives the thread.
    KySendToolGatewayRxTxThread(KyDBCTreeItem* item, KySource* from, KySource* to, IdSet own, IdSet other);

    // Ends the loop and waits for the thread without a time limit.
    void stopAndWait();

    // Counters read by tests and benchmarks (any thread).
    quint64 forwardedCount() const { return m_forwarded.load(std::memory_order_relaxed); }

protected:
    void run() override;

private:
    void forward(KySAEData* record);

    std::atomic<bool> m_running{true};
    std::atomic<quint64> m_forwarded{0};
    KyDBCTreeItem* m_item;
    KyReference<KySource> m_from;
    KyReference<KySource> m_to;
    IdSet m_own;
    IdSet m_other;
    KyReference<KyQueue> m_queue; // listener queue of the from source
    class KySAESourceDBCInterface* m_toInterface = nullptr;
    class KyCANDBC* m_dbc = nullptr;
};

#endif // KYSENDTOOLGATEWAYRXTXTHREAD_H
