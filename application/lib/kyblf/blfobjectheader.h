#ifndef BLFOBJECTHEADER_H
#define BLFOBJECTHEADER_H

#include "blfobjectheaderbase.h"

namespace Vector {
namespace BLF {

// Base of objects with a version-1 header (32 bytes): the base header, then
// the time-stamp unit, a client index, the object version and the time stamp.
//
// When read, an object's own fields are taken from the header size stored in
// the stream on, so an object written with a longer header still reads
// right; the header size must lie between 32 and the object size.
class KYBLF_EXPORT ObjectHeader : public ObjectHeaderBase
{
public:
    // Units of objectTimeStamp, stored in objectFlags.
    enum : uint32_t {
        TimeTenMics = 1, // 10 microseconds
        TimeOneNans = 2, // 1 nanosecond
    };

    explicit ObjectHeader(ObjectType objectType, uint16_t objectVersion = 0);

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint16_t calculateHeaderSize() const override;
    uint32_t calculateObjectSize() const override;

    uint32_t objectFlags = TimeOneNans;
    uint16_t clientIndex = 0;
    uint16_t objectVersion;
    uint64_t objectTimeStamp = 0;

    static constexpr uint16_t HeaderSize = 32;
};

} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTHEADER_H
