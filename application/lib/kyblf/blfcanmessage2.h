#ifndef BLFCANMESSAGE2_H
#define BLFCANMESSAGE2_H

#include "blfobjectheader.h"

#include <vector>

namespace Vector {
namespace BLF {

// CAN message 2 (type 86): like the CAN message, with as many data bytes as
// the object holds (object size − 48) and 8 trailing bytes. The DLC is kept
// as stored and may claim more bytes than data holds: use data.size().
class KYBLF_EXPORT CanMessage2 : public ObjectHeader
{
public:
    CanMessage2();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    uint16_t channel = 0; // counted from 1
    uint8_t flags = 0; // bit 0: transmitted by this node
    uint8_t dlc = 0;
    uint32_t id = 0; // bit 31: extended identifier
    std::vector<uint8_t> data;
    uint32_t frameLength = 0;
    uint8_t bitCount = 0;
    uint8_t reservedCanMessage1 = 0;
    uint16_t reservedCanMessage2 = 0;
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANMESSAGE2_H
