#include "kydummyringbuffer.h"

KyDummyRingBuffer::KyDummyRingBuffer() = default;

KyDummyRingBuffer::~KyDummyRingBuffer() = default;

long KyDummyRingBuffer::count() const
{
    return m_held ? 1 : 0;
}

bool KyDummyRingBuffer::isEmpty() const
{
    return m_held.isNull();
}

void KyDummyRingBuffer::lockData(qint64 timeInUs)
{
    if (m_held && m_held->getTimeStampInUs() < timeInUs)
        m_held.reset();
}

void KyDummyRingBuffer::clear()
{
    m_held.reset();
}

void KyDummyRingBuffer::writeData(KyData* record)
{
    if (record)
        m_held = record;
}

KyReference<KyData> KyDummyRingBuffer::readData()
{
    return std::move(m_held);
}

KyReference<KyData> KyDummyRingBuffer::peekData()
{
    return m_held;
}
