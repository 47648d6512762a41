// libFuzzer entry of kelotool's firmware reader: the input is an Intel HEX
// file, read by readIntelHexFile from a file as "kelotool -u" reads it
// (kelotool reads no other image format).
//
// Oracle: an accepted file holds data for the program pages (0x0 to
// 0x3FFFF) and the parameter page (0x55000 to 0x55FFF) only, as a scan of
// its data records of its own says, and the image holds nothing beyond its
// last page.

#include "kyfirmwareimage.h"
#include "kyfuzzsupport.h"

#include <cstring>

namespace {

int hexValue(const QByteArray& line, int at, int digits)
{
    bool ok = false;
    const int value = line.mid(at, digits).toInt(&ok, 16);
    return ok ? value : -1;
}

// True when every data record of text lies in the program pages or the
// parameter page (extended linear addresses followed).
bool onlyProgramData(const QByteArray& text)
{
    quint64 upper = 0;
    for (QByteArray line : text.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.size() < 11 || line.at(0) != ':')
            continue;
        const int length = hexValue(line, 1, 2);
        const int address = hexValue(line, 3, 4);
        const int type = hexValue(line, 7, 2);
        if (length < 0 || address < 0 || type < 0)
            continue;
        if (type == 4 && length >= 2)
            upper = quint64(qMax(0, hexValue(line, 9, 4)));
        if (type != 0 || length == 0)
            continue;
        const quint64 first = (upper << 16) + quint64(address);
        const quint64 end = first + quint64(length);
        const bool program = end <= 0x40000;
        const bool parameters = first >= 0x55000 && end <= 0x56000;
        if (!program && !parameters)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    KyFirmwareImage& image = KyFirmwareImage::instance();
    image.clear();
    const QString path = KyFuzz::scratchFile(".hex", data, size);
    if (!readIntelHexFile(path))
        return 0;
    if (!onlyProgramData(KyFuzz::bytes(data, size)))
        __builtin_trap();
    if (image.lastPageIndex < 0 || image.lastPageIndex >= KyFirmwareImage::PageCount)
        __builtin_trap();
    static const uint8_t zeros[KyFirmwareImage::PageSize] = {};
    for (int page = image.lastPageIndex + 1; page < KyFirmwareImage::PageCount; ++page) {
        if (std::memcmp(image.pages[page], zeros, sizeof zeros) != 0)
            __builtin_trap();
    }
    return 0;
}
