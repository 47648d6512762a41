/*
 * Lays out a log container as 32 header bytes followed by the payload, which is copied as stored
 * and neither inflated nor compressed here. read() and write() handle a container held whole in
 * memory; the header functions also work alone, when the payload is kept elsewhere.
 */
#include "blflogcontainer.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

LogContainer::LogContainer()
    : ObjectHeaderBase(1, ObjectType::LOG_CONTAINER)
{
}

bool LogContainer::read(const uint8_t *data, uint32_t size)
{
    if (size < PayloadOffset)
        return false;
    readHeader(data);
    // The payload length comes from size, so a differing stored size is refused. The header fields
    // are already overwritten by then.
    if (objectSize != size)
        return false;
    compressedFile.assign(data + PayloadOffset, data + size);
    return true;
}

void LogContainer::write(uint8_t *data)
{
    writeHeader(data, static_cast<uint32_t>(compressedFile.size()));
    if (!compressedFile.empty())
        std::memcpy(data + PayloadOffset, compressedFile.data(), compressedFile.size());
}

uint16_t LogContainer::calculateHeaderSize() const
{
    // The stored header size is 16, although the payload starts at 32.
    return BaseSize;
}

uint32_t LogContainer::calculateObjectSize() const
{
    return PayloadOffset + static_cast<uint32_t>(compressedFile.size());
}

void LogContainer::readHeader(const uint8_t *data)
{
    // Passing BaseSize meets the only check the base makes, so the result needs no test.
    ObjectHeaderBase::read(data, BaseSize);
    compressionMethod = bytes::u16(data + 16);
    reservedLogContainer1 = bytes::u16(data + 18);
    reservedLogContainer2 = bytes::u32(data + 20);
    uncompressedFileSize = bytes::u32(data + 24);
    reservedLogContainer3 = bytes::u32(data + 28);
}

void LogContainer::writeHeader(uint8_t *data, uint32_t payloadSize)
{
    // ObjectHeaderBase::write() would derive objectSize from compressedFile instead of
    // payloadSize.
    headerSize = calculateHeaderSize();
    objectSize = PayloadOffset + payloadSize;
    bytes::store<uint32_t>(data, signature);
    bytes::store<uint16_t>(data + 4, headerSize);
    bytes::store<uint16_t>(data + 6, headerVersion);
    bytes::store<uint32_t>(data + 8, objectSize);
    bytes::store<uint32_t>(data + 12, static_cast<uint32_t>(objectType));
    bytes::store<uint16_t>(data + 16, compressionMethod);
    bytes::store<uint16_t>(data + 18, reservedLogContainer1);
    bytes::store<uint32_t>(data + 20, reservedLogContainer2);
    bytes::store<uint32_t>(data + 24, uncompressedFileSize);
    bytes::store<uint32_t>(data + 28, reservedLogContainer3);
}

} // namespace BLF
} // namespace Vector
