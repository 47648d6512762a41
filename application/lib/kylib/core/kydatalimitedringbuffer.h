#ifndef KYDATALIMITEDRINGBUFFER_H
#define KYDATALIMITEDRINGBUFFER_H

#include "kyringbuffer.h"

// Ring buffer bounded by an element count: keeps the newest maxCount
// records; writing into a full buffer drops the oldest one.
class KYLIB_EXPORT KyDataLimitedRingBuffer : public KyRingBuffer
{
public:
    // A negative maxCount counts as 0 (nothing is kept).
    explicit KyDataLimitedRingBuffer(int maxCount);

    long count() const override;
    bool isEmpty() const override;
    // Does nothing.
    void lockData(qint64 timeInUs) override;
    void clear() override;

protected:
    ~KyDataLimitedRingBuffer() override;

    void writeData(KyData* record) override;
    KyReference<KyData> readData() override;
    KyReference<KyData> peekData() override;

private:
    Q_DISABLE_COPY(KyDataLimitedRingBuffer)

    quint32 m_slotCount;
    KyReference<KyData>* m_slots;
    int m_readIndex = 0;
    int m_writeIndex = 0;
};

#endif // KYDATALIMITEDRINGBUFFER_H
