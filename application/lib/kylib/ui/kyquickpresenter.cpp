// The QML presenter's data path: live data thinned to one per frame,
// selection and backtrace data. GUI thread.
#include "kyquickpresenter.h"

#include "kydata.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

// Brings data from the source's queue, a selection or a backtrace to the page through
// updateContent(). Live data go from onDataAvailable() into m_pending and on to showPending(),
// directly or by way of m_frameTimer; selected and backtrace data bypass both through showNow().
// setup() acquires the queue and connects the source, while reset() undoes this and forgets the
// waiting datum. A backtrace result passes from handleBacktraceData() to updateBacktraceData()
// under its own mutex.
KyQuickPresenter::KyQuickPresenter(KyProject* project, const KyReference<KySource>& source, const QUrl& qmlSource)
    : KyQuickBasePresenter(project, source, qmlSource)
{
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &KyQuickPresenter::showPending);
    // A virtual call in a constructor stays in this class: a derived class's override of setup()
    // does not run here.
    setup();
    if (project) {
        connect(project, &KyProject::dataSelected, this, &KyQuickPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyQuickPresenter::clearSelection);
    }
}

KyQuickPresenter::~KyQuickPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    QMutexLocker lock(&m_backtraceMutex);
    m_backtraceData.reset();
}

void KyQuickPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (source) {
        m_queue = KyReference<KyQueue>(source->acquireDataQeue());
        // Queued, so the slot runs from this object's event loop, whichever thread emits. When
        // notifications pile up, the first takes the newest datum and the others may find nothing,
        // hence the null check in onDataAvailable().
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyQuickPresenter::onDataAvailable,
                Qt::QueuedConnection);
        connect(source.data(), &KySource::startSeek, this, &KyQuickPresenter::checkQMLSource);
        m_queue->clear();
    }
    reload(true);
}

void KyQuickPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
    }
    disconnect(source.data(), nullptr, this, nullptr);
    m_frameTimer.stop();
    m_pending.reset();
}

int KyQuickPresenter::frameIntervalMs()
{
    qreal rate = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        rate = screen->refreshRate();
    // The negated test also catches a NaN rate. 60 Hz gives 16.67, so 17 ms; 144 Hz gives 7 ms.
    if (!(rate >= 1))
        rate = 60;
    // Rounded up: never more than one datum per frame.
    return std::max(1, int(std::ceil(1000.0 / rate)));
}

void KyQuickPresenter::onDataAvailable()
{
    if (!m_queue)
        return;
    // The queue is emptied at once so that it never fills while a datum
    // waits for its frame.
    const KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    if (!latest)
        return;
    m_pending = KyReference<KyData>(static_cast<KyData*>(latest.data()));
    schedulePending();
}

void KyQuickPresenter::schedulePending()
{
    if (m_frameTimer.isActive())
        return; // the waiting datum was replaced; the timer shows it
    // With a 17 ms frame, a datum 5 ms after the last one waits 12 ms; after 20 ms the wait is -3
    // and it shows at once, as the very first does.
    const qint64 wait = m_lastShown.isValid() ? frameIntervalMs() - m_lastShown.elapsed() : 0;
    if (wait > 0)
        m_frameTimer.start(int(wait));
    else
        showPending();
}

void KyQuickPresenter::showPending()
{
    KyReference<KyData> data;
    std::swap(data, m_pending);
    if (!data)
        return;
    // Started before the update, so the time updateContent() takes counts towards the interval.
    m_lastShown.start();
    updateContent(data.data());
}

void KyQuickPresenter::showNow(KyData* data)
{
    // Otherwise the timer would soon overwrite this datum with the older live one. m_lastShown is
    // left alone, so the next live datum is not delayed.
    m_frameTimer.stop();
    m_pending.reset();
    updateContent(data);
}

void KyQuickPresenter::onDataSelected(KySource* source, KyData* data)
{
    if (source != getSource().data()) {
        clearSelection();
        return;
    }
    if (!data)
        return;
    m_selectionShown = true;
    showNow(data);
}

void KyQuickPresenter::clearSelection()
{
    if (!m_selectionShown)
        return;
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> current = source->getData(0);
    if (current && presenterW()) {
        showNow(current.data());
        // Reset only once the current datum was shown: without a source, datum or window the flag
        // stays set and a later call tries again.
        m_selectionShown = false;
    }
}

KyPresenter::BacktraceResult KyQuickPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    if (data) {
        {
            QMutexLocker lock(&m_backtraceMutex);
            m_backtraceData = KyReference<KyData>(data);
        }
        QMetaObject::invokeMethod(this, "updateBacktraceData", Qt::QueuedConnection);
        return BacktraceFinished;
    }
    // Nothing found here: the search goes on only if the parent source still has a datum at this
    // depth.
    if (source) {
        const KyReference<KySource> parent = source->getParentSource();
        if (parent && parent->getData(-depth))
            return BacktraceContinue;
    }
    return BacktraceFinished;
}

void KyQuickPresenter::updateBacktraceData()
{
    KyReference<KyData> data;
    {
        QMutexLocker lock(&m_backtraceMutex);
        // Swapped out under the lock but shown after it, so a thread storing the next result does
        // not wait for a page update.
        std::swap(data, m_backtraceData);
    }
    if (data)
        showNow(data.data());
}
