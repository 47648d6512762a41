#ifndef BLFCANERRORFRAMEEXT_H
#define BLFCANERRORFRAMEEXT_H

#include "blfobjectheader.h"

#include <array>

namespace Vector {
namespace BLF {

// Extended CAN error frame (type 73): 64 bytes, with the error's position,
// the frame's identifier, DLC and 8 data bytes as far as they were seen.
// Loggers of other tools write these in place of type 2.
class KYBLF_EXPORT CanErrorFrameExt : public ObjectHeader
{
public:
    CanErrorFrameExt();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    uint16_t channel = 0; // counted from 1
    uint16_t length = 0;
    uint32_t flags = 0;
    uint8_t ecc = 0; // error code capture register
    uint8_t position = 0;
    uint8_t dlc = 0;
    uint8_t reservedCanErrorFrameExt1 = 0;
    uint32_t frameLengthInNs = 0;
    uint32_t id = 0; // bit 31: extended identifier
    uint16_t flagsExt = 0;
    uint16_t reservedCanErrorFrameExt2 = 0;
    std::array<uint8_t, 8> data{};
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANERRORFRAMEEXT_H
