/*
 * Converts an extended CAN error frame to and from BLF bytes, using one fixed 32-byte body layout
 * in both directions.
 */
#include "blfcanerrorframeext.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

namespace {
constexpr uint32_t CanErrorFrameExtBodySize = 32;
}

CanErrorFrameExt::CanErrorFrameExt()
    : ObjectHeader(ObjectType::CAN_ERROR_EXT)
{
}

// Accepts a body of 32 bytes or more and ignores what follows; a shorter one is refused before a
// body field changes. The parameter is called in, so that data means the member array.
bool CanErrorFrameExt::read(const uint8_t *in, uint32_t size)
{
    if (!ObjectHeader::read(in, size) || size - headerSize < CanErrorFrameExtBodySize)
        return false;
    const uint8_t *p = in + headerSize;
    channel = bytes::u16(p);
    length = bytes::u16(p + 2);
    flags = bytes::u32(p + 4);
    ecc = p[8];
    position = p[9];
    dlc = p[10];
    reservedCanErrorFrameExt1 = p[11];
    frameLengthInNs = bytes::u32(p + 12);
    id = bytes::u32(p + 16);
    flagsExt = bytes::u16(p + 20);
    reservedCanErrorFrameExt2 = bytes::u16(p + 22);
    // The 8 data bytes at offset 24 end the body exactly at 32. They are copied whatever dlc says.
    std::memcpy(data.data(), p + 24, data.size());
    return true;
}

// Offsets must stay in step with read(); out needs room for calculateObjectSize() bytes.
void CanErrorFrameExt::write(uint8_t *out)
{
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    bytes::store<uint16_t>(p, channel);
    bytes::store<uint16_t>(p + 2, length);
    bytes::store<uint32_t>(p + 4, flags);
    p[8] = ecc;
    p[9] = position;
    p[10] = dlc;
    p[11] = reservedCanErrorFrameExt1;
    bytes::store<uint32_t>(p + 12, frameLengthInNs);
    bytes::store<uint32_t>(p + 16, id);
    bytes::store<uint16_t>(p + 20, flagsExt);
    bytes::store<uint16_t>(p + 22, reservedCanErrorFrameExt2);
    std::memcpy(p + 24, data.data(), data.size());
}

uint32_t CanErrorFrameExt::calculateObjectSize() const
{
    return calculateHeaderSize() + CanErrorFrameExtBodySize;
}

} // namespace BLF
} // namespace Vector
