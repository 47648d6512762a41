/*
 * Converts a CAN driver statistic between its fields and the little-endian bytes of a BLF object.
 * The base class handles the header, and the code here handles the fixed-layout body after it.
 */
#include "blfcandriverstatistic.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

namespace {
constexpr uint32_t CanDriverStatisticBodySize = 32;
// Up to the last count, without the trailing reserved word.
constexpr uint32_t CanDriverStatisticMinBodySize = 28;
}

CanDriverStatistic::CanDriverStatistic()
    : ObjectHeader(ObjectType::CAN_STATISTIC)
{
}

// On failure the body fields keep their earlier values. The base read comes first because it
// supplies headerSize, which the unsigned subtraction needs to be no larger than size.
bool CanDriverStatistic::read(const uint8_t *in, uint32_t size)
{
    if (!ObjectHeader::read(in, size) || size - headerSize < CanDriverStatisticMinBodySize)
        return false;
    const uint8_t *p = in + headerSize;
    channel = bytes::u16(p);
    busLoad = bytes::u16(p + 2);
    standardDataFrames = bytes::u32(p + 4);
    extendedDataFrames = bytes::u32(p + 8);
    standardRemoteFrames = bytes::u32(p + 12);
    extendedRemoteFrames = bytes::u32(p + 16);
    errorFrames = bytes::u32(p + 20);
    overloadFrames = bytes::u32(p + 24);
    // With a 32-byte header, a 60-byte object leaves 28 bytes: enough to be accepted, but too few
    // for this word. Setting 0 keeps a reused object from showing an old value.
    reservedCanDriverStatistic = size - headerSize >= CanDriverStatisticBodySize ? bytes::u32(p + 28) : 0;
    return true;
}

// The caller's buffer must hold calculateObjectSize() bytes; nothing is checked here.
void CanDriverStatistic::write(uint8_t *out)
{
    ObjectHeader::write(out);
    uint8_t *p = out + ObjectHeader::HeaderSize;
    bytes::store<uint16_t>(p, channel);
    bytes::store<uint16_t>(p + 2, busLoad);
    bytes::store<uint32_t>(p + 4, standardDataFrames);
    bytes::store<uint32_t>(p + 8, extendedDataFrames);
    bytes::store<uint32_t>(p + 12, standardRemoteFrames);
    bytes::store<uint32_t>(p + 16, extendedRemoteFrames);
    bytes::store<uint32_t>(p + 20, errorFrames);
    bytes::store<uint32_t>(p + 24, overloadFrames);
    bytes::store<uint32_t>(p + 28, reservedCanDriverStatistic);
}

uint32_t CanDriverStatistic::calculateObjectSize() const
{
    return calculateHeaderSize() + CanDriverStatisticBodySize;
}

} // namespace BLF
} // namespace Vector
