// KyGPSLineBuffer: lines of a GPS connection, bounded. Capture thread.
#include "kygpslinebuffer.h"

#include <cstring>

void KyGPSLineBuffer::appendStream(const char* data, qint64 size)
{
    const char* end = data + size;
    while (data < end) {
        const auto* feed = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
        const char* stop = feed ? feed + 1 : end;
        appendPart(data, stop - data);
        if (feed)
            finishLine();
        data = stop;
    }
}

void KyGPSLineBuffer::appendDatagram(const QByteArray& datagram)
{
    appendStream(datagram);
    endOfStream();
}

void KyGPSLineBuffer::endOfStream()
{
    if (!m_partial.isEmpty() || m_truncated)
        finishLine();
}

bool KyGPSLineBuffer::takeLine(QByteArray& line)
{
    if (m_lines.isEmpty())
        return false;
    line = m_lines.dequeue();
    return true;
}

bool KyGPSLineBuffer::takeOverflowStart()
{
    if (m_burstReported)
        return false;
    m_burstReported = true;
    return true;
}

void KyGPSLineBuffer::clear()
{
    m_lines.clear();
    m_partial.clear();
    m_dropped = 0;
    m_truncated = false;
    m_inBurst = false;
    m_burstReported = true;
}

void KyGPSLineBuffer::appendPart(const char* data, qint64 size)
{
    const qint64 room = MaxLineBytes - m_partial.size();
    const qint64 taken = qMin(room, size);
    if (taken > 0)
        m_partial.append(data, int(taken));
    if (taken == size)
        return;
    m_dropped += size - taken;
    m_truncated = true;
    if (!m_inBurst) {
        m_inBurst = true;
        m_burstReported = false;
    }
}

void KyGPSLineBuffer::finishLine()
{
    m_lines.enqueue(m_partial);
    m_partial.clear();
    // A line of normal length ends the burst.
    if (!m_truncated)
        m_inBurst = false;
    m_truncated = false;
}
