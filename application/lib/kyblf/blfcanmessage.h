#ifndef BLFCANMESSAGE_H
#define BLFCANMESSAGE_H

#include "blfobjectheader.h"

#include <array>

namespace Vector {
namespace BLF {

// CAN message (type 1): 48 bytes, always 8 data bytes whatever the DLC says.
class KYBLF_EXPORT CanMessage : public ObjectHeader
{
public:
    CanMessage();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    uint16_t channel = 0; // counted from 1
    uint8_t flags = 0; // bit 0: transmitted by this node
    uint8_t dlc = 0;
    uint32_t id = 0; // bit 31: extended identifier
    std::array<uint8_t, 8> data{};
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANMESSAGE_H
