#ifndef KYTIMELIMITEDRINGBUFFER_H
#define KYTIMELIMITEDRINGBUFFER_H

#include "kyringbuffer.h"
#include "kytimerbase.h"

// Ring buffer that keeps at most maxCount records and, on every write, drops
// the records stamped before (clock time - window). lockData(t) stops the
// window at t - window: from then on records stamped at or after that stay
// until read, however old they grow, until clear() lets the window follow
// the clock again. Records are expected in time order: dropping stops at the
// first record that is not too old.
class KYLIB_EXPORT KyTimeLimitedRingBuffer : public KyRingBuffer
{
public:
    // Takes a reference to clock.
    KyTimeLimitedRingBuffer(KyTimerBase* clock, qint64 windowInUs, int maxCount);

    long count() const override;
    bool isEmpty() const override;
    void lockData(qint64 timeInUs) override;
    void clear() override;

protected:
    ~KyTimeLimitedRingBuffer() override;

    void writeData(KyData* record) override;
    KyReference<KyData> readData() override;
    KyReference<KyData> peekData() override;

private:
    Q_DISABLE_COPY(KyTimeLimitedRingBuffer)

    void checkData();
    void advance(int& index) const { index = int((quint32(index) + 1) % m_slotCount); }

    KyReference<KyTimerBase> m_clock;
    qint64 m_windowInUs;
    bool m_locked = false;
    qint64 m_lockedLimit = -1;
    quint32 m_slotCount;
    KyReference<KyData>* m_slots;
    int m_readIndex = 0;
    int m_writeIndex = 0;
};

#endif // KYTIMELIMITEDRINGBUFFER_H
