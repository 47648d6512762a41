/*
 * Reads and writes the 16 bytes that begin an object, as the first step of the derived headers'
 * own read() and write().
 */
#include "blfobjectheaderbase.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

ObjectHeaderBase::ObjectHeaderBase(uint16_t version, ObjectType type)
    : headerVersion(version)
    , objectType(type)
{
}

ObjectHeaderBase::~ObjectHeaderBase() = default;

bool ObjectHeaderBase::read(const uint8_t *data, uint32_t size)
{
    if (size < BaseSize)
        return false;
    // Signature and sizes are taken as they stand; comparing them is left to the callers.
    signature = bytes::u32(data);
    headerSize = bytes::u16(data + 4);
    headerVersion = bytes::u16(data + 6);
    objectSize = bytes::u32(data + 8);
    objectType = static_cast<ObjectType>(bytes::u32(data + 12));
    return true;
}

void ObjectHeaderBase::write(uint8_t *data)
{
    // Both calls are virtual, so the sizes of the derived class are stored, and values set by hand
    // beforehand are replaced.
    headerSize = calculateHeaderSize();
    objectSize = calculateObjectSize();
    bytes::store<uint32_t>(data, signature);
    bytes::store<uint16_t>(data + 4, headerSize);
    bytes::store<uint16_t>(data + 6, headerVersion);
    bytes::store<uint32_t>(data + 8, objectSize);
    bytes::store<uint32_t>(data + 12, static_cast<uint32_t>(objectType));
}

uint16_t ObjectHeaderBase::calculateHeaderSize() const
{
    return BaseSize;
}

uint32_t ObjectHeaderBase::calculateObjectSize() const
{
    return calculateHeaderSize();
}

} // namespace BLF
} // namespace Vector
