#include "kyfirmwareimage.h"

#include "kykelotoollog.h"

#include <QtCore/QFile>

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
            const uint32_t a = (upper << 16) + uint32_t(addressHigh << 8 | addressLow);
            if (a >= 0x55000)
                continue;
            int page = int(a >> 12);
            if (page >= KyFirmwareImage::PageCount) {
                qCDebug(kyKeloTool) << "ERROR: page index overflow";
                continue;
            }
            int offset = int(a & 0xFFE);
            if (page > image.lastPageIndex)
                image.lastPageIndex = page;
            for (int i = 0; i < len; ++i) {
                if (offset == KyFirmwareImage::PageSize) {
                    offset = 0;
                    if (++page >= KyFirmwareImage::PageCount) {
                        qCDebug(kyKeloTool) << "ERROR: page index overflow [2]";
                        break;
                    }
                    if (page > image.lastPageIndex)
                        image.lastPageIndex = page;
                }
                image.pages[page][offset++] = data[i];
                ++image.bytesStored;
            }
        } else if (type == 4) {
            if (len < 2) {
                lineError("line is too short, CMD 4");
                return false;
            }
            upper = uint32_t(data[0]) << 8 | data[1];
        }
        // Other record types (end of file included) are skipped: the end of
        // the file ends the reading.
    }
    if (image.bytesStored == storedBefore) {
        qCCritical(kyKeloTool).noquote() << "ERROR: no firmware data in" << path;
        return false;
    }
    return true;
}
