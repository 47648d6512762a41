#ifndef BLFFILESTATISTICS_H
#define BLFFILESTATISTICS_H

#include "kyblf_global.h"

#include <array>
#include <cstdint>

namespace Vector {
namespace BLF {

// A date and time as the file header stores it: eight 16-bit fields.
struct KYBLF_EXPORT SYSTEMTIME
{
    uint16_t wYear = 0;
    uint16_t wMonth = 0; // 1-12
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0; // day of month
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// The 144-byte file header. The defaults are the values a new file gets;
// fileSize, uncompressedFileSize, objectCount and closingContainerOffset
// are filled in when a written file is closed.
struct KYBLF_EXPORT FileStatistics
{
    static constexpr uint32_t Signature = 0x47474F4C; // "LOGG"
    static constexpr uint32_t Size = 144;

    // Packs and unpacks the Size bytes at data.
    void read(const uint8_t *data);
    void write(uint8_t *data) const;

    uint32_t signature = Signature;
    uint32_t statisticsSize = Size;
    uint32_t apiVersion = 4080200; // a.b.c.d as a*1000000 + b*10000 + c*100 + d
    uint8_t applicationId = 0;
    uint8_t headerByte13 = 1; // meaning unknown; written as 1, never used
    uint8_t applicationVersionMajor = 0;
    uint8_t applicationVersionMinor = 0;
    uint64_t fileSize = 0; // bytes of the whole file
    uint64_t uncompressedFileSize = 0; // sum of 32 + payload length over the containers
    uint32_t objectCount = 0; // objects of the stream, restore points not counted
    uint32_t applicationVersionBuild = 0;
    SYSTEMTIME measurementStartTime;
    SYSTEMTIME lastObjectTime;
    uint64_t closingContainerOffset = 0; // file offset of the closing empty container
    std::array<uint8_t, 64> reservedFileStatistics{};
};

} // namespace BLF
} // namespace Vector

#endif // BLFFILESTATISTICS_H
