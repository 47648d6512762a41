// Reading and writing one typed element of a calibration object in a memory
// segment's image, shared by axis points and characteristics. Internal to
// kyxcp; runs on the thread that uses the model.
#ifndef A2LELEMENTACCESS_H
#define A2LELEMENTACCESS_H

#include "a2lmemsegment.h"
#include "a2lrecordlayout.h"
#include "a2lvariant.h"

#include <QtCore/QByteArray>
#include <QtCore/QSharedPointer>

namespace A2lElementAccess {

inline bool isKnown(A2lDataType type)
{
    return type >= A2L_UBYTE && type <= A2L_FLOAT64_IEEE;
}

// The element of that type at the address, in the segment's byte order. An
// element whose bytes do not lie wholly inside the segment is not read and
// gives SLONG 0, as do a missing segment and an unknown data type.
inline A2lVariant read(const QSharedPointer<A2lMemSegment>& segment, long long address, A2lDataType type)
{
    const unsigned short size = A2lRecordLayout::dataSize(type);
    alignas(8) unsigned char bytes[8] = {};
    if (!isKnown(type) || !segment || !segment->readDataByAddress(address, size, bytes))
        return A2lVariant(qint32(0));
    return segment->byteArrayToVariant(bytes, type);
}

// The value (already of that type) as element bytes in the segment's byte
// order, written at the address. An element that does not lie wholly inside
// the segment writes nothing: false, and `written` stays untouched.
inline bool write(const QSharedPointer<A2lMemSegment>& segment, long long address, A2lDataType type,
                  const A2lVariant& value, QByteArray* written)
{
    const unsigned short size = A2lRecordLayout::dataSize(type);
    if (!isKnown(type) || !segment || !segment->containsRange(address, size))
        return false;
    alignas(8) unsigned char bytes[8] = {};
    segment->variantTobyteArray(bytes, value, type);
    if (!segment->writeDataToAddress(address, size, bytes))
        return false;
    if (written)
        *written = QByteArray(reinterpret_cast<const char*>(bytes), size);
    return true;
}

} // namespace A2lElementAccess

#endif // A2LELEMENTACCESS_H
