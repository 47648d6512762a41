/*
 * Adds the 24 bytes from 16 to 39 to the base header, with the first time stamp at byte 24 as in
 * ObjectHeader and the original one after it.
 */
#include "blfobjectheader2.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

ObjectHeader2::ObjectHeader2(ObjectType type, uint16_t version)
    : ObjectHeaderBase(2, type)
    , objectVersion(version)
{
}

bool ObjectHeader2::read(const uint8_t *data, uint32_t size)
{
    if (size < HeaderSize || !ObjectHeaderBase::read(data, size))
        return false;
    // The first check covers the 40 bytes read here, this one the stored length: in a 60-byte
    // object a header size of 48 passes, 64 does not.
    if (headerSize < HeaderSize || headerSize > size)
        return false;
    objectFlags = bytes::u32(data + 16);
    timeStampStatus = data[20];
    reservedObjectHeader = data[21];
    objectVersion = bytes::u16(data + 22);
    objectTimeStamp = bytes::u64(data + 24);
    originalTimeStamp = bytes::u64(data + 32);
    return true;
}

void ObjectHeader2::write(uint8_t *data)
{
    ObjectHeaderBase::write(data);
    bytes::store<uint32_t>(data + 16, objectFlags);
    data[20] = timeStampStatus;
    data[21] = reservedObjectHeader;
    bytes::store<uint16_t>(data + 22, objectVersion);
    bytes::store<uint64_t>(data + 24, objectTimeStamp);
    bytes::store<uint64_t>(data + 32, originalTimeStamp);
}

uint16_t ObjectHeader2::calculateHeaderSize() const
{
    return HeaderSize;
}

uint32_t ObjectHeader2::calculateObjectSize() const
{
    return calculateHeaderSize();
}

} // namespace BLF
} // namespace Vector
