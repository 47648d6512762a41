#ifndef BLFCANDRIVERSTATISTIC_H
#define BLFCANDRIVERSTATISTIC_H

#include "blfobjectheader.h"

namespace Vector {
namespace BLF {

// CAN driver statistic (type 4): 64 bytes. The counts are running totals
// since the start of the log. Reading also takes objects without the
// trailing reserved word (60 bytes); it then reads as 0.
class KYBLF_EXPORT CanDriverStatistic : public ObjectHeader
{
public:
    CanDriverStatistic();

    bool read(const uint8_t *data, uint32_t size) override;
    void write(uint8_t *data) override;
    uint32_t calculateObjectSize() const override;

    uint16_t channel = 0; // counted from 1
    uint16_t busLoad = 0;
    uint32_t standardDataFrames = 0;
    uint32_t extendedDataFrames = 0;
    uint32_t standardRemoteFrames = 0;
    uint32_t extendedRemoteFrames = 0;
    uint32_t errorFrames = 0;
    uint32_t overloadFrames = 0;
    uint32_t reservedCanDriverStatistic = 0;
};

} // namespace BLF
} // namespace Vector

#endif // BLFCANDRIVERSTATISTIC_H
