// A raw frame as two byte blocks (for example the planes of an NV12 frame
// or a sensor's raw data beside its image). The blocks are not owned.
#ifndef KYVIO_VIDEORAWDATA_H
#define KYVIO_VIDEORAWDATA_H

#include <cstdint>

namespace kyvio {

struct VideoRAWData
{
    const unsigned char* data1 = nullptr;
    uint32_t length1 = 0;
    const unsigned char* data2 = nullptr;
    uint32_t length2 = 0;
};

} // namespace kyvio

#endif // KYVIO_VIDEORAWDATA_H
