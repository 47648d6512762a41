/*
 * Converts a classic CAN message to and from BLF bytes, with a fixed 16-byte body: the 8-byte
 * lead, then 8 data bytes.
 */
#include "blfcanmessage.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

namespace {
constexpr uint32_t CanMessageBodySize = 16;
}

CanMessage::CanMessage()
    : ObjectHeader(ObjectType::CAN_MESSAGE)
{
}

// A body under 16 bytes is refused even if dlc would need less data, and the body fields then stay
// unchanged.
bool CanMessage::read(const uint8_t *in, uint32_t size)
{
    if (!ObjectHeader::read(in, size) || size - headerSize < CanMessageBodySize)
        return false;
    const uint8_t *p = in + headerSize;
    bytes::loadCanLead(p, channel, flags, dlc, id);
    std::memcpy(data.data(), p + 8, data.size());
    return true;
}

void CanMessage::write(uint8_t *out)
{
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    bytes::storeCanLead(p, channel, flags, dlc, id);
    std::memcpy(p + 8, data.data(), data.size());
}

uint32_t CanMessage::calculateObjectSize() const
{
    return calculateHeaderSize() + CanMessageBodySize;
}

} // namespace BLF
} // namespace Vector
