// KySoundIODevice: ring, backlog and log file of a capture.
#include "kysoundiodevice.h"

#include "kysoundsource.h"
#include "kywavheader.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <limits>
#include <cstring>

// Offers each captured chunk to the source, then stores it in the ring, the backlog or the log
// file. Without a file, writeData only feeds the ring; with one, drain empties the ring before the
// backlog, and a chunk goes straight to the file only once both are empty, which keeps the file in
// capture order. Files are released through closeLogFile, which the destructor and setOutputFile
// share.
KySoundIODevice::KySoundIODevice(KySoundSource* source, quint32 bufferSize, QObject* parent)
    : QIODevice(parent), m_source(source), m_capacity(bufferSize + 1), m_ring(new char[m_capacity])
{
}

KySoundIODevice::~KySoundIODevice()
{
    // Must come before the ring is freed, since the flush still reads from it.
    closeLogFile();
    delete[] m_ring;
}

quint32 KySoundIODevice::ringUsed() const
{
    // Equal indexes mean empty, so one byte of the capacity always stays unused to tell a full
    // ring from an empty one.
    return m_write >= m_read ? m_write - m_read : m_write + m_capacity - m_read;
}

quint32 KySoundIODevice::ringFree() const
{
    return m_capacity - 1 - ringUsed();
}

void KySoundIODevice::ringPut(const char* data, quint32 size)
{
    if (m_capacity <= 1)
        return;
    // Has to be taken before m_write moves, as it decides below whether old bytes were
    // overwritten.
    const quint32 freeBefore = ringFree();
    // Only the newest capacity - 1 bytes can stay.
    if (size > m_capacity - 1) {
        data += size - (m_capacity - 1);
        size = m_capacity - 1;
    }
    // With capacity 5, m_read 0 and m_write 3, putting 2 bytes fills indexes 3 and 4 and wraps
    // m_write to 0. Only 1 byte was free, so m_read becomes 1 and the ring holds the newest 4.
    const quint32 first = std::min(size, m_capacity - m_write);
    std::memcpy(m_ring + m_write, data, first);
    std::memcpy(m_ring, data + first, size - first);
    m_write = (m_write + size) % m_capacity;
    if (size >= freeBefore)
        m_read = (m_write + 1) % m_capacity; // oldest bytes overwritten
}

bool KySoundIODevice::writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = m_logFile->write(data, size);
        if (n < 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool KySoundIODevice::drain(qint64 budget)
{
    // Straight from the ring's storage, at most two spans.
    while (budget > 0 && ringUsed() > 0) {
        const quint32 span = m_write >= m_read ? m_write - m_read : m_capacity - m_read;
        const quint32 n = quint32(std::min<qint64>(budget, span));
        if (!writeAll(m_ring + m_read, n))
            return false;
        // Moves on only after a successful write, so a failed span still counts as unwritten.
        m_read = (m_read + n) % m_capacity;
        budget -= n;
    }
    // Budget left over here means the ring is empty, so backlog bytes cannot overtake older ones.
    if (budget > 0 && backlogSize() > 0) {
        const qint64 n = std::min(budget, backlogSize());
        if (!writeAll(m_backlog.constData() + m_backlogOffset, n))
            return false;
        m_backlogOffset += int(n);
        if (backlogSize() == 0) {
            m_backlog.clear();
            m_backlogOffset = 0;
        }
    }
    return true;
}

qint64 KySoundIODevice::writeData(const char* data, qint64 size)
{
    if (m_source)
        m_source->dispatchSoundData(data, size);
    if (!m_logFile) {
        ringPut(data, quint32(size));
        return size;
    }
    if (ringUsed() > 0 || backlogSize() > 0) {
        // Drain more than comes in, so the backlog shrinks with every chunk.
        if (!drain(std::max<qint64>(DrainPieceSize, 2 * size)))
            return -1;
        if (ringUsed() > 0 || backlogSize() > 0) {
            // Compacts only once at least half is already written, so no more bytes are moved than
            // are dropped.
            if (m_backlogOffset > 0 && m_backlogOffset >= m_backlog.size() / 2) {
                m_backlog.remove(0, m_backlogOffset);
                m_backlogOffset = 0;
            }
            m_backlog.append(data, int(size));
            return size;
        }
    }
    return writeAll(data, size) ? size : -1;
}

qint64 KySoundIODevice::readData(char*, qint64)
{
    return -1;
}

void KySoundIODevice::flushToOutputFile()
{
    if (!m_logFile)
        return;
    if (!drain(std::numeric_limits<qint64>::max())) {
        qCritical() << "Failed to write to IO device: " << m_logFile->errorString();
        // Emptying both stores keeps leftovers of this recording out of the next file.
        m_read = m_write = 0;
        m_backlog.clear();
        m_backlogOffset = 0;
    }
}

void KySoundIODevice::closeLogFile()
{
    if (!m_logFile)
        return;
    // Comes before the size is taken, because the flushed bytes count towards the data length.
    flushToOutputFile();
    // The header said 0 while recording; make it tell the real length so
    // that every WAV reader sees all samples.
    const qint64 length = m_logFile->size() - KyWavHeader::headerLength();
    if (length >= 0 && !KyWavHeader::writeDataLength(*m_logFile, length))
        qCritical() << "Failed to write to IO device: " << m_logFile->errorString();
    m_logFile->close();
    delete m_logFile;
    m_logFile = nullptr;
}

void KySoundIODevice::setOutputFile(QIODevice* file)
{
    // With no file open this does nothing, so the ring keeps its pre-trigger sound for the new
    // file.
    closeLogFile();
    m_logFile = file;
}
