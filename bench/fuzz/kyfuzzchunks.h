#ifndef KYFUZZCHUNKS_H
#define KYFUZZCHUNKS_H

// Cuts a fuzz input into the pieces a reader gets one at a time (the reads
// of a serial port, the datagrams of a socket), the cut driven by the input
// itself: each piece is a length prefix and that many bytes (fewer at the
// input's end). A one-byte prefix gives 1..256 bytes (a port's reads), a
// two-byte little-endian one 0..65535 (datagrams, stream segments).
//
//     KyFuzz::Chunks chunks(data, size);
//     QByteArray piece;
//     while (chunks.next16(piece)) ... feed piece ...

#include <QtCore/QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace KyFuzz {

class Chunks
{
public:
    Chunks(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }
    // The bytes not taken yet.
    size_t left() const { return m_size - m_at; }

    // One byte of settings (0 at the end).
    uint8_t byte()
    {
        return m_at < m_size ? m_data[m_at++] : 0;
    }
    // A piece of 1..256 bytes; false at the end.
    bool next8(QByteArray& piece)
    {
        if (atEnd())
            return false;
        return take(size_t(byte()) + 1, piece);
    }
    // A piece of 0..65535 bytes; false at the end.
    bool next16(QByteArray& piece)
    {
        if (left() < 2) {
            m_at = m_size;
            return false;
        }
        const size_t length = size_t(m_data[m_at]) | size_t(m_data[m_at + 1]) << 8;
        m_at += 2;
        return take(length, piece);
    }
    // The next length bytes (fewer at the input's end).
    QByteArray next(size_t length)
    {
        QByteArray piece;
        take(length, piece);
        return piece;
    }
    // Everything left as one piece.
    QByteArray rest()
    {
        QByteArray piece;
        take(left(), piece);
        return piece;
    }

private:
    bool take(size_t length, QByteArray& piece)
    {
        const size_t n = std::min(length, left());
        piece = QByteArray(reinterpret_cast<const char*>(m_data + m_at), int(n));
        m_at += n;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace KyFuzz

#endif // KYFUZZCHUNKS_H
