/*
 * Converts a CAN FD message of variable length to and from BLF bytes: fixed fields, then data,
 * then an optional extension found through an offset. read() checks the stored count and offset
 * against the object's size, while write() derives both anew from data and hasExtension.
 * calculateObjectSize() follows the same rules as write(), so its result is the buffer size
 * write() needs.
 */
#include "blfcanfdmessage64.h"

#include "blfbytes.h"

#include <algorithm>

namespace Vector {
namespace BLF {

namespace {
constexpr uint32_t FixedSize = 40; // fields between the header and the data
constexpr uint32_t ExtensionSize = 8;
}

CanFdMessage64::CanFdMessage64()
    : ObjectHeader(ObjectType::CAN_FD_MESSAGE_64)
{
}

bool CanFdMessage64::read(const uint8_t *in, uint32_t size)
{
    if (!ObjectHeader::read(in, size) || size - headerSize < FixedSize)
        return false;
    const uint8_t *p = in + headerSize;
    channel = p[0];
    dlc = p[1];
    validDataBytes = p[2];
    txCount = p[3];
    id = bytes::u32(p + 4);
    frameLength = bytes::u32(p + 8);
    flags = bytes::u32(p + 12);
    btrCfgArb = bytes::u32(p + 16);
    btrCfgData = bytes::u32(p + 20);
    timeOffsetBrsNs = bytes::u32(p + 24);
    timeOffsetCrcDelNs = bytes::u32(p + 28);
    bitCount = bytes::u16(p + 32);
    dir = p[34];
    extDataOffset = p[35];
    crc = bytes::u32(p + 36);
    const uint32_t dataStart = headerSize + FixedSize;
    // The check above guarantees size >= dataStart, so the subtraction can't wrap. With a 32-byte
    // header, dataStart is 72; a 100-byte object claiming 64 data bytes yields 28.
    const uint32_t count = std::min<uint32_t>(validDataBytes, size - dataStart);
    data.assign(in + dataStart, in + dataStart + count);
    // The offset counts from the start of the object, not from the body. It must lie past the
    // fixed fields and leave room for 8 bytes: offset 80 fits an 88-byte object exactly. Otherwise
    // the extension is treated as absent, and the read still succeeds.
    hasExtension = extDataOffset != 0 && extDataOffset >= dataStart
        && uint32_t(extDataOffset) + ExtensionSize <= size;
    if (hasExtension) {
        btrExtArb = bytes::u32(in + extDataOffset);
        btrExtData = bytes::u32(in + extDataOffset + 4);
    } else {
        btrExtArb = btrExtData = 0;
    }
    return true;
}

// Changes the object as well as the buffer: validDataBytes and extDataOffset are updated before
// they are stored. Data beyond 64 bytes is not written.
void CanFdMessage64::write(uint8_t *out)
{
    const uint32_t count = std::min<uint32_t>(uint32_t(data.size()), MaxDataBytes);
    validDataBytes = uint8_t(count);
    const uint32_t dataStart = ObjectHeader::HeaderSize + FixedSize;
    // The largest offset is 72 + 64 = 136, which fits the one-byte field.
    extDataOffset = hasExtension ? uint8_t(dataStart + count) : 0;
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    p[0] = channel;
    p[1] = dlc;
    p[2] = validDataBytes;
    p[3] = txCount;
    bytes::store<uint32_t>(p + 4, id);
    bytes::store<uint32_t>(p + 8, frameLength);
    bytes::store<uint32_t>(p + 12, flags);
    bytes::store<uint32_t>(p + 16, btrCfgArb);
    bytes::store<uint32_t>(p + 20, btrCfgData);
    bytes::store<uint32_t>(p + 24, timeOffsetBrsNs);
    bytes::store<uint32_t>(p + 28, timeOffsetCrcDelNs);
    bytes::store<uint16_t>(p + 32, bitCount);
    p[34] = dir;
    p[35] = extDataOffset;
    bytes::store<uint32_t>(p + 36, crc);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (count != 0)
        std::memcpy(out + dataStart, data.data(), count);
    if (hasExtension) {
        bytes::store<uint32_t>(out + extDataOffset, btrExtArb);
        bytes::store<uint32_t>(out + extDataOffset + 4, btrExtData);
    }
}

// For 8 data bytes and an extension this gives 32 + 40 + 8 + 8 = 88; no padding is counted.
uint32_t CanFdMessage64::calculateObjectSize() const
{
    const uint32_t count = std::min<uint32_t>(uint32_t(data.size()), MaxDataBytes);
    return calculateHeaderSize() + FixedSize + count + (hasExtension ? ExtensionSize : 0);
}

} // namespace BLF
} // namespace Vector
