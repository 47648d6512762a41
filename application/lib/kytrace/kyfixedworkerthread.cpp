/*
 * Takes frames off the GUI thread and into the presenter's model. attachSource swaps in a source's
 * queue and connects its dataAvailable signal to drain, which adds the frames and emits
 * updateData. onStateChange starts and stops the timer behind tick, which emits the same signal
 * when change ages moved. The queue reference is the state shared between threads, so each access
 * to it takes m_queueMutex.
 */
#include "kyfixedworkerthread.h"

#include "kyfixedpresenter.h"
#include "kyqueue.h"
#include "kysaedata.h"
#include "kysaefixedlist.h"
#include "kysource.h"
#include "kytracelog.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

KyFixedWorkerThread::KyFixedWorkerThread(KyFixedPresenter* presenter)
    : m_presenter(presenter)
    , m_tickTimer(new QTimer(this))
{
    // The timer is a child and moves along with this object. Slots connected here are therefore
    // run by the worker's event loop, which matters because a QTimer must be started and stopped
    // in its own thread.
    moveToThread(this);
    m_tickTimer->setInterval(60);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    connect(m_tickTimer, &QTimer::timeout, this, &KyFixedWorkerThread::tick);
    if (KyProject* project = presenter->getProject())
        connect(project, &KyProject::stateChanged, this, &KyFixedWorkerThread::onStateChange);
}

KyFixedWorkerThread::~KyFixedWorkerThread()
{
    QMutexLocker locker(&m_queueMutex);
    m_queue.reset();
}

void KyFixedWorkerThread::attachSource(KySource* source)
{
    if (!source)
        return;
    KyReference<KyQueue> queue(source->acquireDataQeue());
    KyReference<KyQueue> old;
    {
        QMutexLocker locker(&m_queueMutex);
        old = m_queue;
        m_queue = queue;
    }
    if (old)
        disconnect(old.data(), nullptr, this, nullptr);
    connect(queue.data(), &KyQueue::dataAvailable, this, &KyFixedWorkerThread::drain, Qt::QueuedConnection);
    queue->clear();
}

void KyFixedWorkerThread::detachSource(KySource* source)
{
    KyReference<KyQueue> queue;
    {
        // The reference is taken out first, so a drain still waiting in the event loop finds no
        // queue and returns.
        QMutexLocker locker(&m_queueMutex);
        queue = m_queue;
        m_queue.reset();
    }
    if (!queue)
        return;
    disconnect(queue.data(), nullptr, this, nullptr);
    if (source)
        source->releaseDataQueue(queue);
}

void KyFixedWorkerThread::run()
{
    qCDebug(kyTrace) << "Fixed working thread started";
    exec();
    // Still in the worker thread here, after exec() has returned, as stopping the timer requires.
    m_tickTimer->stop();
    qCDebug(kyTrace) << "Fixed working thread end";
}

void KyFixedWorkerThread::drain()
{
    // The local reference keeps the queue alive through the drain even if detachSource clears the
    // member meanwhile.
    KyReference<KyQueue> queue;
    {
        QMutexLocker locker(&m_queueMutex);
        queue = m_queue;
    }
    if (!queue)
        return;
    KySAEFixedList* model = m_presenter->getModel();
    const KyReference<KySource> source = m_presenter->getSource();
    // The queue's lock is held while the model takes the frames: queue lock
    // first, then the model's mutex.
    queue->processAllLocked([model, &source](KyRefCountingObjBase* element) {
        if (KyData* data = dynamic_cast<KyData*>(element)) {
            if (KySAEData::isSAEData(data))
                model->addFrame(source, KyReference<KySAEData>(static_cast<KySAEData*>(data)));
        }
    });
    emit updateData();
}

void KyFixedWorkerThread::tick()
{
    if (m_presenter->getModel()->advanceChangeAges())
        emit updateData();
}

void KyFixedWorkerThread::onStateChange(KyProject::State, KyProject::State new_state)
{
    switch (new_state) {
    case KyProject::Idle:
        m_tickTimer->stop();
        break;
    case KyProject::Armed:
    case KyProject::Recording:
    case KyProject::Playing:
        // Change tracking is read at the state change, and states not listed, such as Pause, leave
        // the timer as it is.
        if (m_presenter->getTrackContentChanges())
            m_tickTimer->start();
        break;
    default:
        break;
    }
}
