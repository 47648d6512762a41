// Live feeder of a graph curve: GUI thread, except handleBacktraceData (the
// project's backtrace thread).
#include "kygraphrealtimedispatcher.h"

#include "kygraphdatabuffer.h"
#include "kygraphpresenter.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kysignaldata.h"
#include "kysource.h"
#include "kytimerbase.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QTimer>

// Moves live signal data from a source's queue into the curve's buffer and asks the presenter to
// redraw. The constructor acquires the queue and the destructor gives it back. A queue signal
// starts a short timer, after which onDataAvailable() drains the queue in one go. Older samples
// come in from the other end through handleBacktraceData(), which prepends them to the same
// buffer. A seek empties queue and buffer at its start and refreshes the presenter at its end.
KyGraphRealtimeDispatcher::KyGraphRealtimeDispatcher(KyGraphPresenter* presenter, KySource* source)
    : KyGraphEventDispatcher(presenter, source)
{
    m_queue = source->acquireDataQeue();
    // Queued, so the slot runs later from this object's event loop and not inside the emitter's
    // call.
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyGraphRealtimeDispatcher::onQueueSignalled,
            Qt::QueuedConnection);
    connect(source, &KySource::startSeek, this, &KyGraphRealtimeDispatcher::onStartSeek);
    connect(source, &KySource::endSeek, this, &KyGraphRealtimeDispatcher::onEndSeek);
    m_queue->clear();
}

KyGraphRealtimeDispatcher::~KyGraphRealtimeDispatcher()
{
    // m_source can be null by now, and there is then nobody to return the queue to.
    if (m_source && m_queue)
        m_source->releaseDataQueue(m_queue);
}

// Unlike clear(), this also sets the time origin anew.
void KyGraphRealtimeDispatcher::reset()
{
    m_queue->clear();
    m_buffer->clear();
    qint64 origin = m_source->getPresentationTimeOffsetInUs();
    KyProject* project = m_presenter->getProject();
    if (project && project->getCurrentState() == KyProject::Recording) {
        // While a record with pre-trigger time runs, time 0 of the curve is
        // the record start, at most the pre-trigger time after the capture
        // began.
        const qint64 p = qint64(project->getPreTriggerTime()) * 1000;
        // p is in microseconds. With a pre-trigger time of 2000, p is 2000000: an elapsed time of
        // 500000 moves the origin by 500000, one of 5000000 by only 2000000.
        if (p > 0) {
            const qint64 e = project->getRecordTimer()->elapsedInUs() - project->getRecordTimerStartOffsetInUs();
            origin += e > p ? p : e;
        }
    }
    m_buffer->setTimeOriginInUs(origin);
}

void KyGraphRealtimeDispatcher::clear()
{
    m_queue->clear();
    m_buffer->clear();
}

void KyGraphRealtimeDispatcher::createCurve(const QColor& color)
{
    auto* curve = new QwtPlotLightCurve(m_source->getDisplayText() + QStringLiteral(" (")
                                        + m_source->property("unit").toString() + QStringLiteral(")"));
    setupCurve(curve, color);
}

void KyGraphRealtimeDispatcher::onStartSeek()
{
    m_queue->clear();
    m_buffer->clear();
}

void KyGraphRealtimeDispatcher::onEndSeek()
{
    m_presenter->refresh();
}

void KyGraphRealtimeDispatcher::onQueueSignalled()
{
    // Signals that arrive while a drain is due are covered by it, so a burst costs one pass.
    if (m_drainPending)
        return;
    m_drainPending = true;
    QTimer::singleShot(DrainDelayMs, Qt::PreciseTimer, this, [this] {
        // Cleared before the drain, so that a later signal can start the next timer. With this
        // object as context, the timer does nothing once the dispatcher is destroyed.
        m_drainPending = false;
        onDataAvailable();
    });
}

void KyGraphRealtimeDispatcher::onDataAvailable()
{
    const int maximum = m_presenter->maximumNumberOfSamples();
    KyGraphDataBuffer* buffer = m_buffer.data();
    // The cast to KySignalData relies on the isSignalData() check; other data is taken from the
    // queue and dropped.
    m_queue->processAll([buffer, maximum](KyRefCountingObjBase* object) {
        auto* datum = static_cast<KyData*>(object);
        if (KySignalData::isSignalData(datum))
            buffer->append(static_cast<KySignalData*>(datum), maximum);
    });
    const int n = int(buffer->size());
    // The newest sample is at n - 1, so an empty buffer must skip this block.
    if (n > 0) {
        KyProject* project = m_presenter->getProject();
        if (project && project->getCurrentState() == KyProject::Armed) {
            // While armed, the samples drive the presenter's time, and only forwards. With a
            // current time of 1000 and t = 1400 the time becomes 1400 and the step at least 400;
            // with t = 900 both stay.
            const qint64 t = buffer->getTimeInUs(n - 1) - m_buffer->getTimeOriginInUs();
            const qint64 before = m_presenter->currentTimeInUs();
            m_presenter->setCurrentTimeInUs(qMax(before, t));
            m_presenter->setTimeStepInUs(qMax(m_presenter->timeStepInUs(), t - before));
        }
        // The clock went back (a new activation): start afresh.
        if (buffer->getTimeInUs(0) > buffer->getTimeInUs(n - 1))
            buffer->clear();
    }
    m_presenter->requestRefresh();
}

// Called with a rising index that runs back in time, hence prepend(). The result tells the caller
// whether to go on to the next older datum.
KyPresenter::BacktraceResult KyGraphRealtimeDispatcher::handleBacktraceData(int index, KyData* data)
{
    const int maximum = m_presenter->maximumNumberOfSamples();
    if (int(m_buffer->size()) >= maximum)
        return KyPresenter::BacktraceFinished;
    if (index == 0)
        m_buffer->clear();
    if (data && KySignalData::isSignalData(data)) {
        m_buffer->prepend(static_cast<KySignalData*>(data), maximum);
        m_presenter->requestRefresh();
        return KyPresenter::BacktraceContinue;
    }
    // A datum of another kind ends the trace; the Kalman values are updated once the older samples
    // are in.
    if (data) {
        m_buffer->updateKalmanValues();
        return KyPresenter::BacktraceFinished;
    }
    // No datum at this index may be just a gap: as long as the parent source still has data there,
    // the trace goes on.
    const KyReference<KySource> parent = m_source->getParentSource();
    if (parent && parent->getData(-index))
        return KyPresenter::BacktraceContinue;
    m_buffer->updateKalmanValues();
    return KyPresenter::BacktraceFinished;
}
