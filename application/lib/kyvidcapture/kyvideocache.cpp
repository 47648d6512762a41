#include "kyvideocache.h"

#include <QtCore/QMutexLocker>

void KyVideoCache::recycle(KyReference<KyIplImageData> frame)
{
    // A record somebody else still holds (a listener, a presenter) is let
    // go instead: refilling it would change a frame under its holder.
    if (frame && frame->refCount() == 1 && int(m_pool.size()) < PoolLimit)
        m_pool.push_back(std::move(frame));
}

void KyVideoCache::clearWindow()
{
    while (!m_window.empty()) {
        recycle(std::move(m_window.back()));
        m_window.pop_back();
    }
}

void KyVideoCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_first = m_last = 0;
    clearWindow();
}

void KyVideoCache::setFileName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (name == m_fileName)
        return;
    m_first = m_last = 0;
    m_window.clear();
    m_pool.clear();
    m_fileName = name;
}

QString KyVideoCache::getFileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_fileName;
}

KyReference<KyIplImageData> KyVideoCache::frameAt(int number) const
{
    QMutexLocker lock(&m_mutex);
    if (m_window.empty() || number < m_first || number > m_last)
        return KyReference<KyIplImageData>();
    return m_window.at(size_t(number - m_first));
}

KyReference<KyIplImageData> KyVideoCache::takeFreeFrame()
{
    QMutexLocker lock(&m_mutex);
    if (m_pool.empty())
        return KyReference<KyIplImageData>(new KyIplImageData());
    KyReference<KyIplImageData> frame = std::move(m_pool.back());
    m_pool.pop_back();
    return frame;
}

void KyVideoCache::insertFrame(KyReference<KyIplImageData> frame)
{
    if (!frame)
        return;
    QMutexLocker lock(&m_mutex);
    const int n = int(frame->getFrameNumber());
    if (m_window.empty()) {
        m_first = m_last = n;
        m_window.push_back(std::move(frame));
    } else if (n == m_last + 1) {
        m_window.push_back(std::move(frame));
        ++m_last;
        if (int(m_window.size()) > Capacity) {
            recycle(std::move(m_window.front()));
            m_window.pop_front();
            ++m_first;
        }
    } else if (n == m_first - 1) {
        m_window.push_front(std::move(frame));
        --m_first;
        if (int(m_window.size()) > Capacity) {
            recycle(std::move(m_window.back()));
            m_window.pop_back();
            --m_last;
        }
    } else if (n == m_first + 1) {
        KyReference<KyIplImageData> first = m_window.front();
        m_window.pop_front();
        clearWindow();
        m_window.push_back(first);
        m_window.push_back(std::move(frame));
        m_last = n;
    } else if (n == m_last - 1) {
        KyReference<KyIplImageData> last = m_window.back();
        m_window.pop_back();
        clearWindow();
        m_window.push_back(std::move(frame));
        m_window.push_back(last);
        m_first = n;
    } else {
        clearWindow();
        m_first = m_last = n;
        m_window.push_back(std::move(frame));
    }
}

void KyVideoCache::recycleFrame(KyReference<KyIplImageData> frame)
{
    QMutexLocker lock(&m_mutex);
    recycle(std::move(frame));
}

void KyVideoCache::recycleFrames(Frames frames)
{
    QMutexLocker lock(&m_mutex);
    while (!frames.empty()) {
        recycle(std::move(frames.back()));
        frames.pop_back();
    }
}

KyVideoCache::Frames KyVideoCache::takeLeadingFrames(int n)
{
    QMutexLocker lock(&m_mutex);
    while (int(m_window.size()) > std::max(n, 0)) {
        recycle(std::move(m_window.back()));
        m_window.pop_back();
    }
    Frames leading(m_window.begin(), m_window.end());
    m_window.clear();
    m_first = m_last = 0;
    return leading;
}

int KyVideoCache::getFirst() const
{
    QMutexLocker lock(&m_mutex);
    return m_first;
}

int KyVideoCache::getLast() const
{
    QMutexLocker lock(&m_mutex);
    return m_last;
}

int KyVideoCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_window.size());
}

int KyVideoCache::poolSize() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_pool.size());
}
