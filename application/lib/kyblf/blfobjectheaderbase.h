#ifndef BLFOBJECTHEADERBASE_H
#define BLFOBJECTHEADERBASE_H

#include "kyblf_global.h"
#include "blfobjecttype.h"

#include <cstdint>

namespace Vector {
namespace BLF {

// "LOBJ": the first four bytes of every object.
constexpr uint32_t ObjectSignature = 0x4A424F4C;

// The 16 bytes at the start of every object: signature, header size, header
// version, object size (header included, padding excluded) and type.
//
// read() and write() work on one object laid out contiguously in memory;
// File cuts the object stream into such pieces.
class KYBLF_EXPORT ObjectHeaderBase
{
public:
    ObjectHeaderBase(uint16_t headerVersion, ObjectType objectType);
    virtual ~ObjectHeaderBase();

    // Fills the fields from size bytes at data (size = the object size found
    // in the stream). Returns false when the bytes are too few for the
    // object's layout; no byte at or past data + size is touched.
    virtual bool read(const uint8_t *data, uint32_t size);

    // Computes headerSize and objectSize (and any count the layout derives,
    // such as a data length), then lays the object's calculateObjectSize()
    // bytes down at data.
    virtual void write(uint8_t *data);

    virtual uint16_t calculateHeaderSize() const;
    virtual uint32_t calculateObjectSize() const;

    uint32_t signature = ObjectSignature;
    uint16_t headerSize = 0;
    uint16_t headerVersion;
    uint32_t objectSize = 0;
    ObjectType objectType;

    static constexpr uint32_t BaseSize = 16;
};

} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTHEADERBASE_H
