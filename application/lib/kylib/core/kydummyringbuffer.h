#ifndef KYDUMMYRINGBUFFER_H
#define KYDUMMYRINGBUFFER_H

#include "kyringbuffer.h"

// One-slot ring buffer used when no pre-trigger time is set: only the newest
// record stays; a record that was not read before the next write is lost.
class KYLIB_EXPORT KyDummyRingBuffer : public KyRingBuffer
{
public:
    KyDummyRingBuffer();

    long count() const override;
    bool isEmpty() const override;
    // Drops the held record when it is stamped before timeInUs.
    void lockData(qint64 timeInUs) override;
    void clear() override;

protected:
    ~KyDummyRingBuffer() override;

    void writeData(KyData* record) override;
    KyReference<KyData> readData() override;
    KyReference<KyData> peekData() override;

private:
    KyReference<KyData> m_held;
};

#endif // KYDUMMYRINGBUFFER_H
