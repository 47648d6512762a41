#ifndef BLFCANFDMESSAGE64_H
#define BLFCANFDMESSAGE64_H

#include "blfobjectheader.h"

#include <vector>

namespace Vector {
namespace BLF {

// CAN FD message 64 (type 101): 72 bytes of fixed fields, the data bytes,
// and optionally an extension of two 32-bit fields.
//
// Reading keeps validDataBytes as stored; data holds the data bytes that the
// object really contains, which are fewer when the object is too short for
// validDataBytes: use data.size(). Writing sets validDataBytes to the number
// of data bytes written (data.size(), at most 64) and, when hasExtension is
// set, writes the extension right after the data and points extDataOffset
// at it (else extDataOffset becomes 0).
class KYBLF_EXPORT CanFdMessage64 : public ObjectHeader
{
public:
    CanFdMessage64();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    // Bits of flags.
    enum : uint32_t {
        Remote = 0x0010,
        TxAcknowledged = 0x0040, // transmitted by this node
        EDL = 0x1000, // CAN FD frame format
        BRS = 0x2000, // bit-rate switch
        ESI = 0x4000, // error state indicator
    };

    static constexpr uint32_t MaxDataBytes = 64;

    uint8_t channel = 0; // counted from 1
    uint8_t dlc = 0; // DLC code, 0-15
    uint8_t validDataBytes = 0;
    uint8_t txCount = 0;
    uint32_t id = 0; // bit 31: extended identifier
    uint32_t frameLength = 0;
    uint32_t flags = 0;
    uint32_t btrCfgArb = 0;
    uint32_t btrCfgData = 0;
    uint32_t timeOffsetBrsNs = 0;
    uint32_t timeOffsetCrcDelNs = 0;
    uint16_t bitCount = 0;
    uint8_t dir = 0;
    uint8_t extDataOffset = 0; // object offset of the extension, 0 = none
    uint32_t crc = 0;
    std::vector<uint8_t> data;
    bool hasExtension = false; // the extension fields are present
    uint32_t btrExtArb = 0;
    uint32_t btrExtData = 0;
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANFDMESSAGE64_H
