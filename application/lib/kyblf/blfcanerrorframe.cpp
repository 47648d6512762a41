/*
 * Converts a CAN error frame to and from BLF bytes, with a body of 4 or 8 bytes.
 */
#include "blfcanerrorframe.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

CanErrorFrame::CanErrorFrame()
    : ObjectHeader(ObjectType::CAN_ERROR)
{
}

bool CanErrorFrame::read(const uint8_t *in, uint32_t size)
{
    if (!ObjectHeader::read(in, size) || size - headerSize < 4)
        return false;
    const uint8_t *p = in + headerSize;
    channel = bytes::u16(p);
    length = bytes::u16(p + 2);
    // Presence is judged by the object's size, not by length, so a 40-byte object with length 0 is
    // accepted but written back as 36 bytes.
    reservedCanErrorFrame = size - headerSize >= 8 ? bytes::u32(p + 4) : 0;
    return true;
}

void CanErrorFrame::write(uint8_t *out)
{
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    bytes::store<uint16_t>(p, channel);
    bytes::store<uint16_t>(p + 2, length);
    if (length != 0)
        bytes::store<uint32_t>(p + 4, reservedCanErrorFrame);
}

// Must use the same test on length as write(), or the buffer and the bytes written would disagree.
uint32_t CanErrorFrame::calculateObjectSize() const
{
    return calculateHeaderSize() + (length != 0 ? 8u : 4u);
}

} // namespace BLF
} // namespace Vector
