#ifndef KYDBCBITS_P_H
#define KYDBCBITS_P_H

// Bit extraction shared by the identifier translators (internal).
//
// Bit numbering of the payload: bit x is bit x mod 8 of byte x div 8. A
// little-endian signal is given by its least significant bit; a big-endian
// signal by its most significant bit, its following bits running down to bit
// 0 of a byte and on at bit 7 of the next byte.

#include <QtCore/QtEndian>
#include <QtCore/qglobal.h>

#include <cstring>

namespace KyDBCBits {

// Up to 8 bytes from data[from], byte from least significant; bytes after
// the payload read as 0.
inline quint64 loadLittleEndian(const uchar* data, int length, int from)
{
    const int available = length - from;
    if (available >= 8) {
        quint64 v;
        std::memcpy(&v, data + from, 8);
        return qFromLittleEndian(v);
    }
    quint64 v = 0;
    for (int i = available - 1; i >= 0; --i)
        v = (v << 8) | data[from + i];
    return v;
}

// Up to 8 bytes from data[from], byte from most significant; bytes after
// the payload read as 0.
inline quint64 loadBigEndian(const uchar* data, int length, int from)
{
    const int available = length - from;
    if (available >= 8) {
        quint64 v;
        std::memcpy(&v, data + from, 8);
        return qFromBigEndian(v);
    }
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | (i < available ? data[from + i] : 0u);
    return v;
}

// Length used for bit positions: 1 to 64.
inline uint effectiveLength(uint numberOfBits)
{
    return numberOfBits == 0 ? 1u : (numberOfBits > 64 ? 64u : numberOfBits);
}

// Index of the byte that holds the last (least significant) bit of a
// big-endian signal.
inline uint bigEndianLastByte(uint startBit, uint numberOfBits)
{
    const uint sequential = 8 * (startBit / 8) + 7 - startBit % 8;
    return (sequential + effectiveLength(numberOfBits) - 1) / 8;
}

inline uint littleEndianLastByte(uint startBit, uint numberOfBits)
{
    return (startBit + effectiveLength(numberOfBits) - 1) / 8;
}

// The signal's bits read exactly: false when the payload does not hold all
// of them.
inline bool extractLittleEndian(const uchar* data, int length, uint lsb, uint numberOfBits,
                                quint64 mask, quint64& raw)
{
    const uint bits = effectiveLength(numberOfBits);
    const uint last = (lsb + bits - 1) / 8;
    if (last >= uint(length))
        return false;
    const uint first = lsb / 8;
    const uint shift = lsb % 8;
    quint64 v = loadLittleEndian(data, length, int(first));
    if (shift + bits > 64) // one more byte above the 8 loaded
        v = (v >> shift) | (quint64(data[first + 8]) << (64 - shift));
    else
        v >>= shift;
    raw = v & mask;
    return true;
}

inline bool extractBigEndian(const uchar* data, int length, uint msb, uint numberOfBits,
                             quint64 mask, quint64& raw)
{
    const uint bits = effectiveLength(numberOfBits);
    const uint sequential = 8 * (msb / 8) + 7 - msb % 8;
    const uint lastBit = sequential + bits - 1;
    const uint last = lastBit / 8;
    if (last >= uint(length))
        return false;
    const uint first = msb / 8;
    const uint shift = 7 - lastBit % 8; // position of the signal's lsb in the last byte
    quint64 v;
    if (last - first < 8) {
        // Bytes first..last as one big-endian number.
        v = 0;
        for (uint i = first; i <= last; ++i)
            v = (v << 8) | data[i];
        v >>= shift;
    } else {
        // Nine bytes: the top bits of the first byte fall off the 64 bits.
        quint64 low = loadBigEndian(data, length, int(first + 1));
        v = (low >> shift) | (quint64(data[first]) << (64 - shift));
    }
    raw = v & mask;
    return true;
}

// A value carried through a double, as the statistics and marker frames
// hand on their numbers: above 2^53 only 53 significant bits remain.
inline quint64 throughDouble(quint64 raw)
{
    const double value = double(raw);
    if (value >= 18446744073709551616.0)
        return ~quint64(0);
    return quint64(value);
}

} // namespace KyDBCBits

#endif // KYDBCBITS_P_H
