#include "kyfirmwareimage.h"

#include "kykelotoollog.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cstring>

void KyFirmwareImage::clear()
{
    lastPageIndex = 0;
    bytesStored = 0;
    std::memset(pages, 0, sizeof pages);
}

KyFirmwareImage& KyFirmwareImage::instance()
{
    static KyFirmwareImage image; // 256 KiB, for the whole process
    return image;
}

namespace {

// The program pages hold bytes 0 to 0x3FFFF of the file. A file may also
// carry the parameter page (0x55000 to 0x55FFF), which kelotool writes only
// with --s1/--s2; anything else is for another address space.
constexpr uint64_t ProgramBytes = uint64_t(KyFirmwareImage::PageCount) * KyFirmwareImage::PageSize;
constexpr uint64_t ParameterPage = 0x55000;
constexpr uint64_t ParameterPageEnd = ParameterPage + KyFirmwareImage::PageSize;

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte of two hex digits at p; -1 when either is not hexadecimal.
inline int hexByte(const char* p)
{
    const int h = hexDigit(p[0]);
    const int l = hexDigit(p[1]);
    return h < 0 || l < 0 ? -1 : (h << 4) | l;
}

} // namespace

bool readIntelHexFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCCritical(kyKeloTool).noquote() << "ERROR: failed to open" << path;
        return false;
    }
    KyFirmwareImage& image = KyFirmwareImage::instance();
    const int64_t storedBefore = image.bytesStored;
    int64_t parameterBytes = 0;
    uint32_t upper = 0;
    int n = 1;
    // 255 data bytes are 520 characters; a longer line is cut and then
    // fails its length check.
    char buffer[1024];
    for (;; ++n) {
        const qint64 got = file.readLine(buffer, sizeof buffer);
        if (got <= 0)
            break;
        int length = int(got);
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
            --length;
        buffer[length] = 0;
        auto lineError = [n](const char* what) { qCInfo(kyKeloTool) << "ERROR @ line" << n << what; };
        if (length < 1 || buffer[0] != ':') {
            lineError("Invalid HEX sentence should start with ':'");
            return false;
        }
        const char* s = buffer + 1;
        const int chars = length - 1;
        if (chars < 8) {
            qCInfo(kyKeloTool).noquote() << "ERROR @ line" << n << "line is too short" << s;
            return false;
        }
        const int len = hexByte(s);
        if (len < 0) {
            lineError("failed to parse LEN");
            return false;
        }
        if (chars < 2 * len + 10) {
            qCInfo(kyKeloTool).noquote() << "ERROR @ line" << n << "line is too short or invalid LEN" << s;
            return false;
        }
        const int addressHigh = hexByte(s + 2);
        const int addressLow = hexByte(s + 4);
        if (addressHigh < 0 || addressLow < 0) {
            lineError("failed to parse ADDRESS");
            return false;
        }
        const int type = hexByte(s + 6);
        if (type < 0) {
            lineError("failed to parse CMD");
            return false;
        }
        uint8_t data[256];
        unsigned sum = unsigned(len + addressHigh + addressLow + type);
        for (int i = 0; i < len; ++i) {
            const int v = hexByte(s + 8 + 2 * i);
            if (v < 0) {
                lineError("invalid data byte");
                return false;
            }
            data[i] = uint8_t(v);
            sum += unsigned(v);
        }
        const int checksum = hexByte(s + 8 + 2 * len);
        if (checksum < 0 || ((sum + unsigned(checksum)) & 0xFF) != 0) {
            lineError("checksum mismatch");
            return false;
        }
        if (type == 0) {
            // 64 bits: an upper address of 0xFFFF and a record near the top
            // of its 64 KiB do not wrap to 0.
            const uint64_t a = (uint64_t(upper) << 16) + uint64_t(addressHigh << 8 | addressLow);
            const uint64_t end = a + uint64_t(len);
            if (len == 0)
                continue;
            if (a >= ParameterPage && end <= ParameterPageEnd) {
                parameterBytes += len;
                continue;
            }
            // Data the program pages cannot hold is refused before anything
            // is erased: an image linked for another address space would be
            // flashed incomplete.
            if (end > ProgramBytes) {
                const uint64_t outside = a >= ParameterPage && a < ParameterPageEnd ? ParameterPageEnd
                                                                                     : std::max(a, ProgramBytes);
                qCCritical(kyKeloTool).noquote().nospace()
                    << "ERROR @ line " << n << ": data at 0x" << QString::number(outside, 16)
                    << " is outside the program pages (0x0 to 0x" << QString::number(ProgramBytes - 1, 16) << ")";
                return false;
            }
            // Every byte at its own address: the page is a plain copy of the
            // file's bytes 0 to 0x3FFFF.
            for (int i = 0; i < len; ++i) {
                const uint32_t at = uint32_t(a) + uint32_t(i);
                const int page = int(at / KyFirmwareImage::PageSize);
                image.pages[page][at % KyFirmwareImage::PageSize] = data[i];
                if (page > image.lastPageIndex)
                    image.lastPageIndex = page;
                ++image.bytesStored;
            }
        } else if (type == 4) {
            if (len < 2) {
                lineError("line is too short, CMD 4");
                return false;
            }
            upper = uint32_t(data[0]) << 8 | data[1];
        } else if (type == 3 || type == 5) {
            // A start address means nothing to the interface.
            qCInfo(kyKeloTool).noquote().nospace()
                << "Note @ line " << n << ": start address record (type 0" << type << ") skipped";
        } else if (type != 1) {
            // Extended segment addresses (02) and unknown types would place
            // data where the file does not mean it.
            qCCritical(kyKeloTool).noquote().nospace()
                << "ERROR @ line " << n << ": record type " << QString::number(type, 16).rightJustified(2, QLatin1Char('0'))
                << " is not supported (only 00, 01, 04; 03 and 05 are skipped)";
            return false;
        }
        // The end-of-file record does not end the reading: the end of the
        // file does.
    }
    if (parameterBytes > 0)
        qCInfo(kyKeloTool).noquote().nospace()
            << "Note: " << parameterBytes << " bytes for the parameter page (0x55000 to 0x55fff) left out: "
            << "only --s1 and --s2 write that page";
    if (image.bytesStored == storedBefore) {
        qCCritical(kyKeloTool).noquote() << "ERROR: no firmware data in" << path;
        return false;
    }
    return true;
}
