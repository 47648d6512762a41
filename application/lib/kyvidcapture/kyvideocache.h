#ifndef KYVIDEOCACHE_H
#define KYVIDEOCACHE_H

// A video source's decoded frames: a sliding window of consecutive frames
// (by frame number) of the log data file it is named after, and a pool of
// spare frame records that the seek and playback threads reuse instead of
// allocating one per frame. Every operation holds the cache's mutex; frames
// handed out are counted references and stay valid after eviction. Shared
// by the seek, playback and search threads and the source's getters.

#include "kyiplimagedata.h"
#include "kyrefcountingobjbase.h"
#include "kyreference.h"
#include "kyvidcapture_global.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <deque>
#include <vector>

class KYVIDCAPTURE_EXPORT KyVideoCache : public KyRefCountingObjBase
{
public:
    static constexpr int Capacity = 101;
    static constexpr int PoolLimit = 109;

    using Frames = std::vector<KyReference<KyIplImageData>>;

    KyVideoCache() = default;

    // Empties the window into the pool (last frame first, up to its limit).
    void clear();
    // A name other than the current one empties window and pool.
    void setFileName(const QString& name);
    QString getFileName() const;
    // The window's frame with that number, null when not held.
    KyReference<KyIplImageData> frameAt(int number) const;
    // A spare record from the pool, else a new one.
    KyReference<KyIplImageData> takeFreeFrame();
    void insertFrame(KyReference<KyIplImageData> frame);
    void recycleFrame(KyReference<KyIplImageData> frame);
    void recycleFrames(Frames frames);
    // The window's first n frames (the rest recycled); the window is emptied.
    Frames takeLeadingFrames(int n);

    int getFirst() const;
    int getLast() const;
    int size() const;
    int poolSize() const;

protected:
    ~KyVideoCache() override = default;

private:
    // Mutex held.
    void recycle(KyReference<KyIplImageData> frame);
    void clearWindow();

    mutable QMutex m_mutex;
    QString m_fileName;
    std::deque<KyReference<KyIplImageData>> m_window;
    int m_first = 0;
    int m_last = 0;
    Frames m_pool;
};

#endif // KYVIDEOCACHE_H
