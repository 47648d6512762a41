/*
 * Converts a CAN FD message with a fixed 64-byte data area to and from BLF bytes, sharing the
 * leading 8-byte layout with the plain CAN message.
 */
#include "blfcanfdmessage.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

namespace {
constexpr uint32_t CanFdMessageBodySize = 88;
// Up to the end of the data bytes: some writers leave out the trailing
// reserved word and write 116-byte objects.
constexpr uint32_t CanFdMessageMinBodySize = 84;
}

CanFdMessage::CanFdMessage()
    : ObjectHeader(ObjectType::CAN_FD_MESSAGE)
{
}

// The minimum of 84 is the 20 bytes before the data plus the 64 data bytes, so the copy below
// stays within the object.
bool CanFdMessage::read(const uint8_t *in, uint32_t size)
{
    if (!ObjectHeader::read(in, size) || size - headerSize < CanFdMessageMinBodySize)
        return false;
    const uint8_t *p = in + headerSize;
    bytes::loadCanLead(p, channel, flags, dlc, id);
    frameLength = bytes::u32(p + 8);
    arbBitCount = p[12];
    canFdFlags = p[13];
    validDataBytes = p[14];
    reservedCanFdMessage1 = p[15];
    reservedCanFdMessage2 = bytes::u32(p + 16);
    // Copies the full array even when fewer bytes are valid. validDataBytes isn't limited here, so
    // code that loops up to it must stop at 64 itself.
    std::memcpy(data.data(), p + 20, data.size());
    reservedCanFdMessage3 = size - headerSize >= CanFdMessageBodySize ? bytes::u32(p + 84) : 0;
    return true;
}

// Always stores the trailing reserved word, so a 116-byte object that was read grows to 120 bytes
// when written.
void CanFdMessage::write(uint8_t *out)
{
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    bytes::storeCanLead(p, channel, flags, dlc, id);
    bytes::store<uint32_t>(p + 8, frameLength);
    p[12] = arbBitCount;
    p[13] = canFdFlags;
    p[14] = validDataBytes;
    p[15] = reservedCanFdMessage1;
    bytes::store<uint32_t>(p + 16, reservedCanFdMessage2);
    std::memcpy(p + 20, data.data(), data.size());
    bytes::store<uint32_t>(p + 84, reservedCanFdMessage3);
}

uint32_t CanFdMessage::calculateObjectSize() const
{
    return calculateHeaderSize() + CanFdMessageBodySize;
}

} // namespace BLF
} // namespace Vector
