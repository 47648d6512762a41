// Typed A2L element values: conversions from and to double (any thread).
#include "a2lvariant.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A double truncated toward zero as a 64-bit integer. Values outside the
// 64-bit range (and NaN) give the lowest 64-bit value, as the x86 conversion
// instruction does, instead of undefined behaviour.
qint64 truncToInt64(double v)
{
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

// A double truncated toward zero as a 32-bit signed integer; out of range
// gives the lowest 32-bit value, as the x86 conversion does.
qint32 truncToInt32(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(v);
}

} // namespace

template <typename T> void A2lVariant::store(T v)
{
    std::memcpy(m_value, &v, sizeof(T));
}

template <typename T> T A2lVariant::load() const
{
    T v;
    std::memcpy(&v, m_value, sizeof(T));
    return v;
}

A2lVariant::A2lVariant()
    : m_value{}, m_type(A2L_DT_NONE)
{
}

A2lVariant::A2lVariant(signed char v) : m_value{}, m_type(A2L_SBYTE) { store(v); }
A2lVariant::A2lVariant(unsigned char v) : m_value{}, m_type(A2L_UBYTE) { store(v); }
A2lVariant::A2lVariant(short v) : m_value{}, m_type(A2L_SWORD) { store(v); }
A2lVariant::A2lVariant(unsigned short v) : m_value{}, m_type(A2L_UWORD) { store(v); }
A2lVariant::A2lVariant(int v) : m_value{}, m_type(A2L_SLONG) { store(v); }
A2lVariant::A2lVariant(unsigned int v) : m_value{}, m_type(A2L_ULONG) { store(v); }
A2lVariant::A2lVariant(float v) : m_value{}, m_type(A2L_FLOAT32_IEEE) { store(v); }
A2lVariant::A2lVariant(double v) : m_value{}, m_type(A2L_FLOAT64_IEEE) { store(v); }

A2lVariant::A2lVariant(A2lDataType type)
    : m_value{}, m_type(type)
{
}

A2lVariant::A2lVariant(double value, A2lDataType type)
    : m_value{}, m_type(type)
{
    switch (type) {
    case A2L_UBYTE:
        store(static_cast<quint8>(truncToInt32(value)));
        break;
    case A2L_SBYTE:
        store(static_cast<qint8>(truncToInt32(value)));
        break;
    case A2L_UWORD:
        store(static_cast<quint16>(truncToInt32(value)));
        break;
    case A2L_SWORD:
        store(static_cast<qint16>(truncToInt32(value)));
        break;
    case A2L_SLONG:
        store(truncToInt32(value));
        break;
    case A2L_ULONG: // through 64 bits, so 0 to 4294967295 arrive whole
        store(static_cast<quint32>(truncToInt64(value)));
        break;
    case A2L_A_UINT64:
        if (value >= 9223372036854775808.0 && value < 18446744073709551616.0)
            store(static_cast<quint64>(value));
        else
            store(static_cast<quint64>(truncToInt64(value)));
        break;
    case A2L_A_INT64:
        store(truncToInt64(value));
        break;
    case A2L_FLOAT32_IEEE:
        store(static_cast<float>(value));
        break;
    case A2L_FLOAT64_IEEE:
        store(value);
        break;
    default:
        break;
    }
}

double A2lVariant::toDouble() const
{
    switch (m_type) {
    case A2L_UBYTE: return ubyte();
    case A2L_SBYTE: return sbyte();
    case A2L_UWORD: return uword();
    case A2L_SWORD: return sword();
    case A2L_ULONG: return ulong();
    case A2L_SLONG: return slong();
    case A2L_A_UINT64: return static_cast<double>(uint64());
    case A2L_A_INT64: return static_cast<double>(int64());
    case A2L_FLOAT32_IEEE: return IEEE32();
    case A2L_FLOAT64_IEEE: return IEEE64();
    default: return 0.0;
    }
}

quint8 A2lVariant::ubyte() const { return load<quint8>(); }
qint8 A2lVariant::sbyte() const { return load<qint8>(); }
quint16 A2lVariant::uword() const { return load<quint16>(); }
qint16 A2lVariant::sword() const { return load<qint16>(); }
quint32 A2lVariant::ulong() const { return load<quint32>(); }
qint32 A2lVariant::slong() const { return load<qint32>(); }
quint64 A2lVariant::uint64() const { return load<quint64>(); }
qint64 A2lVariant::int64() const { return load<qint64>(); }
float A2lVariant::IEEE32() const { return load<float>(); }
double A2lVariant::IEEE64() const { return load<double>(); }
