// One typed element value read from or written to ECU memory, and the small
// enumerations the whole A2L model shares. Plain values, any thread.
#ifndef A2LVARIANT_H
#define A2LVARIANT_H

#include "kyxcp_global.h"

#include <QtCore/QtGlobal>

// Element data types; sizes in bytes are those of ASAM MCD-2 MC.
enum A2lDataType : qint32 {
    A2L_DT_NONE = 0,
    A2L_UBYTE = 1,        // 1 byte, unsigned
    A2L_SBYTE = 2,        // 1 byte, signed
    A2L_UWORD = 3,        // 2 bytes, unsigned
    A2L_SWORD = 4,        // 2 bytes, signed
    A2L_ULONG = 5,        // 4 bytes, unsigned
    A2L_SLONG = 6,        // 4 bytes, signed
    A2L_A_UINT64 = 7,     // 8 bytes, unsigned
    A2L_A_INT64 = 8,      // 8 bytes, signed
    A2L_FLOAT32_IEEE = 9, // 4 bytes, IEEE 754 single
    A2L_FLOAT64_IEEE = 10 // 8 bytes, IEEE 754 double
};

// Byte order of multi-byte values in ECU memory. Values are held least
// significant byte first; only MSB_FIRST makes the model swap bytes.
enum A2lEndian : qint32 {
    A2L_ENDIAN_NONE = 0,
    A2L_MSB_FIRST = 1, // most significant byte at the lowest address
    A2L_MSB_LAST = 2   // least significant byte first
};

enum A2lDeposit : qint32 {
    A2L_DEPOSIT_NONE = 0,
    A2L_ABSOLUTE = 1,
    A2L_DIFFERENCE = 2
};

// An 8-byte value field and its data type. The value sits in the type's own
// width at the start of the field, in host byte order; the raw accessors look
// at the bytes, not at the type.
class KYXCP_EXPORT A2lVariant
{
public:
    A2lVariant();
    A2lVariant(signed char v);
    A2lVariant(unsigned char v);
    A2lVariant(short v);
    A2lVariant(unsigned short v);
    A2lVariant(int v);
    A2lVariant(unsigned int v);
    A2lVariant(float v);
    A2lVariant(double v);
    // That type with the value 0.
    explicit A2lVariant(A2lDataType type);
    // The double converted into the type: integer types take the value
    // truncated toward zero and keep the low bits of their width.
    A2lVariant(double value, A2lDataType type);

    // The value at the width and signedness of its type; type 0 gives 0.
    double toDouble() const;

    quint8 ubyte() const;
    qint8 sbyte() const;
    quint16 uword() const;
    qint16 sword() const;
    quint32 ulong() const;
    qint32 slong() const;
    quint64 uint64() const;
    qint64 int64() const;
    float IEEE32() const;
    double IEEE64() const;

    A2lDataType type() const { return m_type; }
    // The 8 value bytes.
    unsigned char* data() { return m_value; }
    const unsigned char* data() const { return m_value; }

private:
    template <typename T> void store(T v);
    template <typename T> T load() const;

    alignas(8) unsigned char m_value[8];
    A2lDataType m_type;
};

#endif // A2LVARIANT_H
