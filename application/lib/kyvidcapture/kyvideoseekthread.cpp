#include "kyvideoseekthread.h"

#include "kyvideocache.h"
#include "kyvideoio.h"
#include "kyvideosource.h"
#include "kyvideosourceprivate.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QMutexLocker>

#include <algorithm>

KyVideoSeekThread::KyVideoSeekThread(KyVideoSource* source)
    : m_source(source)
{
}

KyVideoSeekThread::~KyVideoSeekThread() = default;

void KyVideoSeekThread::requestSeek(qint64 timeInUs)
{
    QMutexLocker lock(&m_mutex);
    m_target = timeInUs;
    m_requested = true;
    // Idle from now until the request is handled: a waitForIdle right after
    // the request must wait for it.
    m_idle = false;
    m_request.wakeAll();
}

void KyVideoSeekThread::cancelSeek()
{
    QMutexLocker lock(&m_mutex);
    if (m_requested) {
        m_requested = false;
        m_request.wakeAll();
    }
}

void KyVideoSeekThread::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    m_request.wakeAll();
}

void KyVideoSeekThread::waitForIdle()
{
    QMutexLocker lock(&m_mutex);
    while (!m_idle && m_running && !isFinished())
        m_idleCondition.wait(&m_mutex, 100);
}

bool KyVideoSeekThread::isIdle() const
{
    QMutexLocker lock(&m_mutex);
    return m_idle;
}

void KyVideoSeekThread::stopAndDelete()
{
    if (!isFinished())
        wait();
    delete this;
}

bool KyVideoSeekThread::requested() const
{
    QMutexLocker lock(&m_mutex);
    return m_requested && m_running;
}

void KyVideoSeekThread::run()
{
    QMutexLocker lock(&m_mutex);
    while (m_running) {
        // Idle while no request is pending, also after a wake-up by a
        // cancelSeek that withdrew a request before this thread took it
        // (requestSeek had cleared the idle flag; an idle wait would
        // otherwise never return).
        while (!m_requested && m_running) {
            if (!m_idle) {
                m_idle = true;
                m_idleCondition.wakeAll();
            }
            m_request.wait(&m_mutex);
        }
        if (m_running && m_requested) {
            m_idle = false;
            lock.unlock();
            handleSeekRequest();
            lock.relock();
        }
        // A request that came while this one was handled is dropped: the
        // source cancels and waits for idle before it requests.
        m_requested = false;
    }
    m_idle = true;
    m_idleCondition.wakeAll();
}

void KyVideoSeekThread::handleSeekRequest()
{
    emit m_source->startSeek();
    KyReference<KyVideoYCaptureLog> log = m_source->d->log;
    qint64 target;
    {
        QMutexLocker lock(&m_mutex);
        target = m_target;
    }
    qint64 current = -1;
    if (log) {
        try {
            log->seek(target);
            current = log->getCurrentFrameIndex();
            doSeek();
        } catch (const cv::Exception& e) {
            m_source->logMessage(QStringLiteral("CV Exception: %1 from %2")
                                     .arg(QString::fromStdString(e.err), QString::fromStdString(e.func)));
        }
    }
    emit m_source->endSeek();
    KyReference<KyIplImageData> frame = m_source->d->cache->frameAt(int(current));
    if (current >= 0 && frame) {
        emit m_source->updateStatisticCounts(frame->getFrameNumber() + 1, 0, frame->getXRunCount(), 0);
        const int fps = int(frame->getFrameFlags() & 0xFF);
        if (fps != 0) {
            m_source->d->seekFrameRate = fps;
            emit m_source->currentFPS(fps);
            emit m_source->update(m_source);
        }
    }
}

void KyVideoSeekThread::doSeek()
{
    KyReference<KyVideoYCaptureLog> log = m_source->d->log;
    KyVideoCache* cache = m_source->d->cache.data();
    const qint64 total = log->getFrameCount();
    if (total == 0)
        return;
    const qint64 start = log->getStartFrameIndex();
    const qint64 c = log->getCurrentFrameIndex();
    const int capacity = KyVideoCache::Capacity;
    const int size = cache->size();
    const int first = cache->getFirst();
    const int last = cache->getLast();
    const bool full = size >= capacity;

    qint64 from;
    qint64 to;
    if (!full) {
        from = std::max(start, c - capacity + 2);
        to = from + capacity - 1;
    } else if (last - c == 1) {
        return;
    } else if (last == c) {
        from = to = c + 1;
    } else if (last - c == 2) {
        from = to = std::max(start, qint64(first) - 1);
    } else {
        from = std::max(start, c - capacity + 2);
        to = from + capacity - 1;
    }
    to = std::min(to, total - 1);
    qCDebug(kyVidCapture) << " Cache: F " << first << " LAST: " << last << " frame_index: " << from;
    if (size > 0 && from == first && to == last && (full || to == total - 1))
        return;

    KyVideoCache::Frames keep;
    if (full && (from < first || from > last)) {
        const qint64 back = first - from;
        const qint64 ahead = from - last;
        if (back > 0 && back < capacity) {
            to = first - 1;
            keep = cache->takeLeadingFrames(int(capacity - back));
        } else if (ahead > 0 && ahead < capacity) {
            from = last + 1;
        }
    } else if (full) {
        from = last + 1;
    }

    log->setFrameIndex(from);
    log->sync();
    bool cancelled = false;
    for (;;) {
        if (!requested()) {
            cancelled = true;
            break;
        }
        if (to < from)
            break;
        log->grab();
        KyReference<KyIplImageData> frame = cache->takeFreeFrame();
        if (!log->readFrame(frame, false)) {
            qCWarning(kyVidCapture) << "KyVideoSeekThread::doSeek" << ": Got no image from stream";
            cache->recycleFrame(frame);
            break;
        }
        // A record passed over (no picture to show yet) is not in the cache.
        from = frame->getFrameNumber() + 1;
        cache->insertFrame(frame);
    }
    if (!cancelled && requested()) {
        for (KyReference<KyIplImageData>& frame : keep)
            cache->insertFrame(frame);
    } else {
        cache->recycleFrames(std::move(keep));
    }
    log->setFrameIndex(c);
}
