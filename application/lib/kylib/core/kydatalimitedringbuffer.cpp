#include "kydatalimitedringbuffer.h"

KyDataLimitedRingBuffer::KyDataLimitedRingBuffer(int maxCount)
    : m_slotCount(quint32(qMax(maxCount, 0)) + 1), m_slots(new KyReference<KyData>[m_slotCount])
{
}

KyDataLimitedRingBuffer::~KyDataLimitedRingBuffer()
{
    delete[] m_slots;
}

long KyDataLimitedRingBuffer::count() const
{
    long n = long(m_writeIndex) - long(m_readIndex);
    if (m_writeIndex < m_readIndex)
        n += long(m_slotCount);
    return n;
}

bool KyDataLimitedRingBuffer::isEmpty() const
{
    return m_readIndex == m_writeIndex;
}

void KyDataLimitedRingBuffer::lockData(qint64 timeInUs)
{
    Q_UNUSED(timeInUs);
}

void KyDataLimitedRingBuffer::clear()
{
    for (quint32 i = 0; i < m_slotCount; ++i)
        m_slots[i].reset();
    m_readIndex = m_writeIndex = 0;
}

void KyDataLimitedRingBuffer::writeData(KyData* record)
{
    if (!record)
        return;
    // The record that drops out stays in its slot until that slot is written.
    m_slots[m_writeIndex] = record;
    m_writeIndex = int((quint32(m_writeIndex) + 1) % m_slotCount);
    if (m_writeIndex == m_readIndex)
        m_readIndex = int((quint32(m_readIndex) + 1) % m_slotCount);
}

KyReference<KyData> KyDataLimitedRingBuffer::readData()
{
    if (isEmpty())
        return KyReference<KyData>();
    KyReference<KyData> r = std::move(m_slots[m_readIndex]);
    m_readIndex = int((quint32(m_readIndex) + 1) % m_slotCount);
    return r;
}

KyReference<KyData> KyDataLimitedRingBuffer::peekData()
{
    if (isEmpty())
        return KyReference<KyData>();
    return m_slots[m_readIndex];
}
