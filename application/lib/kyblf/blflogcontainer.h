#ifndef BLFLOGCONTAINER_H
#define BLFLOGCONTAINER_H

#include "blfobjectheaderbase.h"

#include <vector>

namespace Vector {
namespace BLF {

// Log container (type 10): the only top-level object of a file. Its payload
// is a slice of the object stream, stored as it is (method 0) or as a zlib
// stream (method 2). On disk a container is followed by (objectSize % 4)
// zero bytes, which are not part of the object.
class KYBLF_EXPORT LogContainer : public ObjectHeaderBase
{
public:
    enum : uint16_t { Stored = 0, Zlib = 2 };

    // Bytes before the payload: the base header and the container fields.
    static constexpr uint32_t PayloadOffset = 32;

    LogContainer();

    // Reads the header fields and copies the payload into compressedFile.
    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint16_t calculateHeaderSize() const override;
    uint32_t calculateObjectSize() const override;

    // The PayloadOffset bytes before the payload alone, as File streams
    // them: readHeader takes objectSize from the data, writeHeader sets it
    // to PayloadOffset + payloadSize.
    void readHeader(const uint8_t *data);
    void writeHeader(uint8_t *data, uint32_t payloadSize);

    // Zero bytes that follow a container of objectSize bytes on disk.
    static uint32_t paddingAfter(uint32_t objectSize) { return objectSize % 4; }

    uint16_t compressionMethod = Stored;
    uint16_t reservedLogContainer1 = 0;
    uint32_t reservedLogContainer2 = 0;
    uint32_t uncompressedFileSize = 0; // payload length after inflation
    uint32_t reservedLogContainer3 = 0;
    std::vector<uint8_t> compressedFile; // the payload as stored
};

} // namespace BLF
} // namespace Vector

#endif // BLFLOGCONTAINER_H
