/*
 * Converts the file header between its 144 bytes on disk and the fields of FileStatistics, with a
 * fixed offset for each field. read() and write() mirror each other, so an offset or width changed
 * in one must change in the other, or a header written here no longer reads back the same. Neither
 * checks anything: the caller provides FileStatistics::Size bytes, and the stream reader tests
 * length and signature before it calls read().
 */
#include "blffilestatistics.h"

#include "blfbytes.h"

namespace Vector {
namespace BLF {

namespace {

// Eight 16-bit fields take 16 bytes, hence the two times at offsets 40 and 56. The day of the week
// comes before the day of the month.
void readTime(const uint8_t *p, SYSTEMTIME &t)
{
    t.wYear = bytes::u16(p);
    t.wMonth = bytes::u16(p + 2);
    t.wDayOfWeek = bytes::u16(p + 4);
    t.wDay = bytes::u16(p + 6);
    t.wHour = bytes::u16(p + 8);
    t.wMinute = bytes::u16(p + 10);
    t.wSecond = bytes::u16(p + 12);
    t.wMilliseconds = bytes::u16(p + 14);
}

void writeTime(uint8_t *p, const SYSTEMTIME &t)
{
    bytes::store<uint16_t>(p, t.wYear);
    bytes::store<uint16_t>(p + 2, t.wMonth);
    bytes::store<uint16_t>(p + 4, t.wDayOfWeek);
    bytes::store<uint16_t>(p + 6, t.wDay);
    bytes::store<uint16_t>(p + 8, t.wHour);
    bytes::store<uint16_t>(p + 10, t.wMinute);
    bytes::store<uint16_t>(p + 12, t.wSecond);
    bytes::store<uint16_t>(p + 14, t.wMilliseconds);
}

} // namespace

void FileStatistics::read(const uint8_t *p)
{
    signature = bytes::u32(p);
    statisticsSize = bytes::u32(p + 4);
    apiVersion = bytes::u32(p + 8);
    applicationId = p[12];
    headerByte13 = p[13];
    applicationVersionMajor = p[14];
    applicationVersionMinor = p[15];
    fileSize = bytes::u64(p + 16);
    uncompressedFileSize = bytes::u64(p + 24);
    objectCount = bytes::u32(p + 32);
    applicationVersionBuild = bytes::u32(p + 36);
    readTime(p + 40, measurementStartTime);
    readTime(p + 56, lastObjectTime);
    closingContainerOffset = bytes::u64(p + 72);
    // The reserved bytes fill the header up to 80 + 64 = 144.
    std::memcpy(reservedFileStatistics.data(), p + 80, reservedFileStatistics.size());
}

void FileStatistics::write(uint8_t *p) const
{
    bytes::store<uint32_t>(p, signature);
    bytes::store<uint32_t>(p + 4, statisticsSize);
    bytes::store<uint32_t>(p + 8, apiVersion);
    p[12] = applicationId;
    p[13] = headerByte13;
    p[14] = applicationVersionMajor;
    p[15] = applicationVersionMinor;
    bytes::store<uint64_t>(p + 16, fileSize);
    bytes::store<uint64_t>(p + 24, uncompressedFileSize);
    bytes::store<uint32_t>(p + 32, objectCount);
    bytes::store<uint32_t>(p + 36, applicationVersionBuild);
    writeTime(p + 40, measurementStartTime);
    writeTime(p + 56, lastObjectTime);
    bytes::store<uint64_t>(p + 72, closingContainerOffset);
    std::memcpy(p + 80, reservedFileStatistics.data(), reservedFileStatistics.size());
}

} // namespace BLF
} // namespace Vector
