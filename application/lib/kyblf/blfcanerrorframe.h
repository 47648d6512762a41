#ifndef BLFCANERRORFRAME_H
#define BLFCANERRORFRAME_H

#include "blfobjectheader.h"

namespace Vector {
namespace BLF {

// CAN error frame (type 2): 36 bytes when length is 0, else 40 (a reserved
// 32-bit field follows).
class KYBLF_EXPORT CanErrorFrame : public ObjectHeader
{
public:
    CanErrorFrame();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    uint16_t channel = 0; // counted from 1
    uint16_t length = 0;
    uint32_t reservedCanErrorFrame = 0;
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANERRORFRAME_H
