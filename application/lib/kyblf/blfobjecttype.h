#ifndef BLFOBJECTTYPE_H
#define BLFOBJECTTYPE_H

#include <cstdint>

namespace Vector {
namespace BLF {

// Object type numbers as stored in the object header. Only the types this
// library models or treats specially are named; every other number is
// stepped over by its object size when read.
enum class ObjectType : uint32_t {
    UNKNOWN = 0,
    CAN_MESSAGE = 1,
    CAN_ERROR = 2,
    CAN_OVERLOAD = 3,
    CAN_STATISTIC = 4,
    LOG_CONTAINER = 10,
    CAN_ERROR_EXT = 73,
    CAN_MESSAGE2 = 86,
    CAN_FD_MESSAGE = 100,
    CAN_FD_MESSAGE_64 = 101,
    RESTORE_POINT_CONTAINER = 115,
};

} // namespace BLF
} // namespace Vector

#endif // BLFOBJECTTYPE_H
