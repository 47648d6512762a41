/*
 * Keeps time-stamped records in a circular array of slots between a read and a write index. A
 * write first drops the records that fell out of the window, then stores the new one; a read moves
 * the oldest record out. Age is judged against the clock, or against a fixed limit from lockData
 * until clear.
 */
#include "kytimelimitedringbuffer.h"

// One slot more than maxCount is allocated, so that equal indexes can only mean empty; a negative
// maxCount counts as 0.
KyTimeLimitedRingBuffer::KyTimeLimitedRingBuffer(KyTimerBase* clock, qint64 windowInUs, int maxCount)
    : m_clock(clock),
      m_windowInUs(windowInUs),
      m_slotCount(quint32(qMax(maxCount, 0)) + 1),
      m_slots(new KyReference<KyData>[m_slotCount])
{
}

KyTimeLimitedRingBuffer::~KyTimeLimitedRingBuffer()
{
    delete[] m_slots;
}

long KyTimeLimitedRingBuffer::count() const
{
    // With 5 slots, write index 1 and read index 4 give 1 - 4 + 5 = 2 records.
    long n = long(m_writeIndex) - long(m_readIndex);
    if (m_writeIndex < m_readIndex)
        n += long(m_slotCount);
    return n;
}

bool KyTimeLimitedRingBuffer::isEmpty() const
{
    return m_readIndex == m_writeIndex;
}

void KyTimeLimitedRingBuffer::checkData()
{
    qint64 limit;
    if (m_locked)
        limit = m_lockedLimit;
    else if (m_clock)
        limit = m_clock->elapsedInUs() - m_windowInUs;
    else
        return;
    while (m_readIndex != m_writeIndex) {
        KyReference<KyData>& oldest = m_slots[m_readIndex];
        // A record stamped exactly at the limit stays; a null slot is dropped like an expired one.
        if (oldest && oldest->getTimeStampInUs() >= limit)
            break;
        oldest.reset();
        advance(m_readIndex);
    }
}

void KyTimeLimitedRingBuffer::writeData(KyData* record)
{
    if (!record)
        return;
    checkData();
    m_slots[m_writeIndex] = record;
    advance(m_writeIndex);
    // When the indexes meet after a write the buffer was full, and the oldest record gives way.
    if (m_writeIndex == m_readIndex)
        advance(m_readIndex);
}

KyReference<KyData> KyTimeLimitedRingBuffer::readData()
{
    if (isEmpty())
        return KyReference<KyData>();
    KyReference<KyData> r = std::move(m_slots[m_readIndex]);
    advance(m_readIndex);
    return r;
}

KyReference<KyData> KyTimeLimitedRingBuffer::peekData()
{
    if (isEmpty())
        return KyReference<KyData>();
    return m_slots[m_readIndex];
}

void KyTimeLimitedRingBuffer::lockData(qint64 timeInUs)
{
    m_locked = true;
    m_lockedLimit = timeInUs - m_windowInUs;
    checkData();
}

void KyTimeLimitedRingBuffer::clear()
{
    m_locked = false;
    m_lockedLimit = -1;
    for (quint32 i = 0; i < m_slotCount; ++i)
        m_slots[i].reset();
    m_readIndex = m_writeIndex = 0;
}
