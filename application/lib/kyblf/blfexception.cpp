#include "blfexception.h"

namespace Vector {
namespace BLF {

Exception::Exception(const std::string &what)
    : std::runtime_error(what)
{
}

Exception::~Exception() = default;

} // namespace BLF
} // namespace Vector
