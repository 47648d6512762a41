#ifndef BLFOBJECTHEADER2_H
#define BLFOBJECTHEADER2_H

#include "blfobjectheaderbase.h"

namespace Vector {
namespace BLF {

// Base of objects with a version-2 header (40 bytes): like version 1, with
// a time-stamp status byte in place of the client index and a second
// (original) time stamp. None of the object classes of this library uses
// it; a reader of a version-2 object of a modelled type gets that type's
// class, with the time stamp read from the same place.
class KYBLF_EXPORT ObjectHeader2 : public ObjectHeaderBase
{
public:
    explicit ObjectHeader2(ObjectType objectType, uint16_t objectVersion = 0);

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint16_t calculateHeaderSize() const override;
    uint32_t calculateObjectSize() const override;

    uint32_t objectFlags = 2; // time-stamp unit, as in ObjectHeader
    uint8_t timeStampStatus = 0;
    uint8_t reservedObjectHeader = 0;
    uint16_t objectVersion;
    uint64_t objectTimeStamp = 0;
    uint64_t originalTimeStamp = 0;

    static constexpr uint16_t HeaderSize = 40;
};

} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTHEADER2_H
