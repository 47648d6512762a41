#ifndef KYGRAPHFIFO_H
#define KYGRAPHFIFO_H

#include <QtCore/QVector>

// A vector with cheap removal at the front (the oldest samples of a graph
// buffer leave first) and cheap insertion there (the backtrace prepends):
// the live range [m_head, size) of an implicitly shared QVector. Removing
// the first element only moves the head; the dead front is compacted away
// once it is as long as the live part, so both ends cost amortised O(1).
//
// snapshot() shares the storage without copying; the next change of the
// fifo then copies it once (Qt's copy on write).
//
// Not thread-safe; the owning buffer locks.
template <typename T>
class KyGraphFifo
{
public:
    int size() const { return m_data.size() - m_head; }
    bool isEmpty() const { return size() == 0; }
    const T& at(int i) const { return m_data.at(m_head + i); }
    const T& first() const { return m_data.at(m_head); }

    void append(const T& value) { m_data.append(value); }
    // True when the live elements moved in the storage (stored indices of
    // the live elements changed).
    bool removeFirst()
    {
        m_data[m_head] = T(); // releases what the element holds now
        ++m_head;
        if (m_head == m_data.size()) {
            clear();
            return true;
        }
        if (m_head >= 1024 && m_head * 2 >= m_data.size()) {
            m_data.erase(m_data.begin(), m_data.begin() + m_head);
            m_head = 0;
            return true;
        }
        return false;
    }
    // True when the live elements moved in the storage.
    bool prepend(const T& value)
    {
        const bool moved = m_head == 0;
        if (m_head == 0) {
            // Make room in front: as much as the live part, at least 16.
            const int gap = qMax(16, size());
            QVector<T> grown;
            grown.reserve(gap + m_data.size());
            grown.resize(gap);
            grown.append(m_data);
            m_data.swap(grown);
            m_head = gap;
        }
        --m_head;
        m_data[m_head] = value;
        return moved;
    }
    void clear()
    {
        m_data.clear();
        m_head = 0;
    }
    // Stored index of the first live element; the storage holds
    // storageSize() elements, the live ones from head() on.
    int head() const { return m_head; }
    int storageSize() const { return m_data.size(); }
    const T* storage() const { return m_data.constData(); }
    // The live elements as one copy.
    QVector<T> toVector() const { return m_head == 0 ? m_data : m_data.mid(m_head); }
    // The storage (shared, not copied) and the index of the first live element.
    void snapshot(QVector<T>& data, int& first) const
    {
        data = m_data;
        first = m_head;
    }

private:
    QVector<T> m_data;
    int m_head = 0;
};

#endif // KYGRAPHFIFO_H
