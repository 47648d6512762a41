/*
 * Adds the time-stamp unit, client index, version and time stamp at bytes 16 to 31 to the base
 * header, and checks the stored header size before a derived class relies on it.
 */
#include "blfobjectheader.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

ObjectHeader::ObjectHeader(ObjectType type, uint16_t version)
    : ObjectHeaderBase(1, type)
    , objectVersion(version)
{
}

bool ObjectHeader::read(const uint8_t *data, uint32_t size)
{
    if (size < HeaderSize || !ObjectHeaderBase::read(data, size))
        return false;
    // Derived classes subtract headerSize from size, so a larger value would wrap around and let
    // them read past the object.
    if (headerSize < HeaderSize || headerSize > size)
        return false;
    objectFlags = bytes::u32(data + 16);
    clientIndex = bytes::u16(data + 20);
    objectVersion = bytes::u16(data + 22);
    objectTimeStamp = bytes::u64(data + 24);
    return true;
}

void ObjectHeader::write(uint8_t *data)
{
    ObjectHeaderBase::write(data);
    bytes::store<uint32_t>(data + 16, objectFlags);
    bytes::store<uint16_t>(data + 20, clientIndex);
    bytes::store<uint16_t>(data + 22, objectVersion);
    bytes::store<uint64_t>(data + 24, objectTimeStamp);
}

uint16_t ObjectHeader::calculateHeaderSize() const
{
    return HeaderSize;
}

uint32_t ObjectHeader::calculateObjectSize() const
{
    return calculateHeaderSize();
}

} // namespace BLF
} // namespace Vector
