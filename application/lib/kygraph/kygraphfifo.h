#ifndef KYGRAPHFIFO_H
#define KYGRAPHFIFO_H

#include <QtCore/QVector>

#include <type_traits>

// A ring of plain values with O(1) removal at the front (the oldest samples
// of a graph buffer leave first), O(1) appending and cheap insertion at the
// front (the backtrace prepends); only growing the ring copies it.
//
// The storage holds the ring twice: element i of the ring sits at stored
// index s and at s + capacity() (or s − capacity()), so the live elements
// are always one contiguous range [head(), head() + size()) of the storage,
// wherever the ring wraps. The capacity is a multiple of 64, so index
// blocks of up to 64 elements line up in both halves.
//
// snapshot() shares the storage without copying; the next change of the
// fifo then copies it once (Qt's copy on write).
//
// Not thread-safe; the owning buffer locks.
template <typename T>
class KyGraphFifo
{
    static_assert(std::is_trivially_copyable<T>::value, "dropped elements are not released");

public:
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const T& at(int i) const { return m_data.constData()[m_head + i]; }
    const T& first() const { return at(0); }
    const T& last() const { return at(m_size - 1); }
    int capacity() const { return m_capacity; }

    // True when the live elements moved in the storage (the ring grew).
    bool append(const T& value)
    {
        const bool moved = m_size == m_capacity;
        if (moved)
            grow();
        put(m_head + m_size, value);
        ++m_size;
        return moved;
    }
    // The live elements never move.
    void removeFirst()
    {
        --m_size;
        if (++m_head == m_capacity)
            m_head = 0;
    }
    // True when the live elements moved in the storage (the ring grew).
    bool prepend(const T& value)
    {
        const bool moved = m_size == m_capacity;
        if (moved)
            grow();
        m_head = (m_head == 0 ? m_capacity : m_head) - 1;
        put(m_head, value);
        ++m_size;
        return moved;
    }
    void clear()
    {
        m_data.clear();
        m_head = 0;
        m_size = 0;
        m_capacity = 0;
    }
    // Stored index of the first live element; the storage holds
    // storageSize() elements, the live ones from head() on.
    int head() const { return m_head; }
    int storageSize() const { return m_data.size(); }
    const T* storage() const { return m_data.constData(); }
    // The stored index that holds the same element as stored index s.
    int mirrorOf(int s) const { return s < m_capacity ? s + m_capacity : s - m_capacity; }
    // The live elements as one copy.
    QVector<T> toVector() const { return m_data.mid(m_head, m_size); }
    // The storage (shared, not copied) and the index of the first live element.
    void snapshot(QVector<T>& data, int& first) const
    {
        data = m_data;
        first = m_head;
    }

private:
    // Writes the element at stored index s (below 2 × capacity) and its twin.
    void put(int s, const T& value)
    {
        T* d = m_data.data();
        d[s] = value;
        d[mirrorOf(s)] = value;
    }
    void grow()
    {
        const int capacity = qMax(64, (m_capacity + m_capacity / 2 + 63) & ~63);
        QVector<T> grown(2 * capacity);
        T* d = grown.data();
        const T* old = m_data.constData() + m_head;
        for (int i = 0; i < m_size; ++i)
            d[i] = d[i + capacity] = old[i];
        m_data.swap(grown);
        m_capacity = capacity;
        m_head = 0;
    }

    QVector<T> m_data;
    int m_head = 0;
    int m_size = 0;
    int m_capacity = 0;
};

#endif // KYGRAPHFIFO_H
