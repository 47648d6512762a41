/*
 * Packs and unpacks a CAN message with no separate count of its data: what lies between the 8
 * leading and the 8 trailing bytes is the data. read() lets ObjectHeader check the sizes first and
 * then starts at the stored header size, while write() always lays down a 32-byte header.
 */
#include "blfcanmessage2.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

namespace {
// Fields before and after the data bytes.
constexpr uint32_t LeadSize = 8;
constexpr uint32_t TrailSize = 8;
}

CanMessage2::CanMessage2()
    : ObjectHeader(ObjectType::CAN_MESSAGE2)
{
}

bool CanMessage2::read(const uint8_t *in, uint32_t size)
{
    // The base check comes first: it ensures headerSize <= size, so the unsigned subtraction
    // cannot wrap.
    if (!ObjectHeader::read(in, size) || size - headerSize < LeadSize + TrailSize)
        return false;
    const uint8_t *p = in + headerSize;
    // For a 56-byte object with a 32-byte header: 56 - 32 - 8 - 8 = 8 data bytes.
    const uint32_t count = size - headerSize - LeadSize - TrailSize;
    bytes::loadCanLead(p, channel, flags, dlc, id);
    data.assign(p + LeadSize, p + LeadSize + count);
    const uint8_t *t = p + LeadSize + count;
    frameLength = bytes::u32(t);
    bitCount = t[4];
    reservedCanMessage1 = t[5];
    reservedCanMessage2 = bytes::u16(t + 6);
    return true;
}

void CanMessage2::write(uint8_t *out)
{
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    bytes::storeCanLead(p, channel, flags, dlc, id);
    if (!data.empty())
        std::memcpy(p + LeadSize, data.data(), data.size());
    uint8_t *t = p + LeadSize + data.size();
    bytes::store<uint32_t>(t, frameLength);
    t[4] = bitCount;
    t[5] = reservedCanMessage1;
    bytes::store<uint16_t>(t + 6, reservedCanMessage2);
}

uint32_t CanMessage2::calculateObjectSize() const
{
    return calculateHeaderSize() + LeadSize + static_cast<uint32_t>(data.size()) + TrailSize;
}

} // namespace BLF
} // namespace Vector
