#ifndef BLFCANFDMESSAGE_H
#define BLFCANFDMESSAGE_H

#include "blfobjectheader.h"

#include <array>

namespace Vector {
namespace BLF {

// CAN FD message (type 100): 120 bytes with room for 64 data bytes, of which
// validDataBytes (as stored; at most 64 are meaningful) carry the frame.
// Reading also takes objects that end after the data bytes (116 bytes); the
// missing reserved word then reads as 0. Writing always gives 120 bytes.
class KYBLF_EXPORT CanFdMessage : public ObjectHeader
{
public:
    CanFdMessage();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    // Bits of canFdFlags.
    enum : uint8_t { EDL = 0x01, BRS = 0x02, ESI = 0x04 };

    uint16_t channel = 0; // counted from 1
    uint8_t flags = 0; // bit 0: transmitted by this node
    uint8_t dlc = 0;
    uint32_t id = 0; // bit 31: extended identifier
    uint32_t frameLength = 0;
    uint8_t arbBitCount = 0;
    uint8_t canFdFlags = 0;
    uint8_t validDataBytes = 0;
    uint8_t reservedCanFdMessage1 = 0;
    uint32_t reservedCanFdMessage2 = 0;
    std::array<uint8_t, 64> data{};
    uint32_t reservedCanFdMessage3 = 0;
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANFDMESSAGE_H
