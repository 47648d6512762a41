#ifndef BLFEXCEPTION_H
#define BLFEXCEPTION_H

#include "kyblf_global.h"

#include <stdexcept>
#include <string>

namespace Vector {
namespace BLF {

// Thrown by File when a file cannot be read: by open for a bad header, by
// read for a damaged container or object. The text names the fault and,
// past the header, where it was met.
class KYBLF_EXPORT Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &what);
    ~Exception() override;
};

} // namespace BLF
} // namespace Vector

#endif // BLFEXCEPTION_H
