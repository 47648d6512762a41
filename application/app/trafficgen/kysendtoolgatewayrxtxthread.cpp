// One gateway direction of the traffic generator; run() is the thread.
#include "kysendtoolgatewayrxtxthread.h"

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbctreeitems.h"
#include "kyqueue.h"
#include "kysaedata.h"
#include "kysaedbccomponent.h"
#include "kysaesourcedbcinterface.h"

KySendToolGatewayRxTxThread::KySendToolGatewayRxTxThread(KyDBCTreeItem* item, KySource* from, KySource* to,
                                                         IdSet own, IdSet other)
    : m_item(item), m_from(from), m_to(to), m_own(own), m_other(other)
{
    // Listening from here on (GUI thread), so that nothing the source
    // dispatches between the start and the thread's first turn is lost.
    m_queue = m_from->acquireDataQeue();
}

void KySendToolGatewayRxTxThread::stopAndWait()
{
    m_running.store(false);
    wait();
    // Never started: the queue is still listed at the source.
    if (m_queue) {
        m_from->releaseDataQueue(m_queue);
        m_queue.reset();
    }
}

void KySendToolGatewayRxTxThread::run()
{
    const KyReference<KyQueue> queue = m_queue;
    KyReference<KyCANDBC> dbc;
    if (KySAEDBCComponent* component = m_item->component())
        dbc = component->getCANDBC();
    m_dbc = dbc.data();
    m_toInterface = qobject_cast<KySAESourceDBCInterface*>(m_to.data());
    while (m_running.load()) {
        if (!queue->waitForData(100))
            continue;
        queue->processAll([this](KyRefCountingObjBase* object) {
            if (auto* record = dynamic_cast<KySAEData*>(object))
                forward(record);
        });
    }
    m_from->releaseDataQueue(queue);
    m_queue.reset();
}

void KySendToolGatewayRxTxThread::forward(KySAEData* record)
{
    // Statistics and error frames never cross.
    if (record->isStatisticData() || (record->getFlags() & 0x20))
        return;
    const quint32 id = record->getId();
    {
        const QMutexLocker locker(m_other.mutex);
        if (m_other.ids->contains(id))
            return;
    }
    {
        const QMutexLocker locker(m_own.mutex);
        m_own.ids->insert(id);
    }
    if (!m_toInterface)
        return;
    const KyReference<KyDBCMessage> message = m_dbc ? m_dbc->getMessage(record) : KyReference<KyDBCMessage>();
    if (message) {
        const KyReference<KySAEData> copy(record->clone());
        m_item->encodeForwardedFrame(message.data(), copy.data());
        m_toInterface->sendSAEData(copy.data());
    } else {
        m_toInterface->sendSAEData(record);
    }
    m_forwarded.fetch_add(1, std::memory_order_relaxed);
}
