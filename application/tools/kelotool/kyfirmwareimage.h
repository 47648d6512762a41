#ifndef KYFIRMWAREIMAGE_H
#define KYFIRMWAREIMAGE_H

#include <QtCore/QString>

#include <cstdint>

// The program flash of a Kelo interface as kelotool programs it: 64 pages
// of 4096 bytes, zero where the HEX file has no data. One process-wide
// instance, filled by readIntelHexFile.
struct KyFirmwareImage
{
    static constexpr int PageSize = 4096;
    static constexpr int PageCount = 64;

    // Highest page that received a byte; 0 at start (page 0 is always
    // programmed).
    int32_t lastPageIndex = 0;
    // Bytes stored into the pages so far (dropped records do not count).
    int64_t bytesStored = 0;
    uint8_t pages[PageCount][PageSize] = {};

    void clear();
    static KyFirmwareImage& instance();
};

// Reads an Intel HEX file (data, end-of-file and extended linear address
// records; start address records 03 and 05 are skipped with a note) into
// KyFirmwareImage::instance(), every byte at its own address. Data for the
// parameter page (0x55000 to 0x55FFF) is left out, with one note saying how
// much. False, with the reason on the console, when the file cannot be
// opened, a line is malformed (bad syntax, data byte or checksum), a record
// has another type (02 extended segment address among them), a data record
// lies anywhere outside the program pages (0x0 to 0x3FFFF) and the parameter
// page (the first such address is named), or no byte was stored; what
// earlier lines stored stays in the image, and nothing is programmed.
bool readIntelHexFile(const QString& path);

#endif // KYFIRMWAREIMAGE_H
