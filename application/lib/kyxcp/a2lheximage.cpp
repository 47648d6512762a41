// Intel-HEX and S-record images: the reader fills the module's segments from
// a file held in memory, the writer emits S3 records. Caller's thread.
#include "a2lheximage.h"

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"

#include <QtCore/QFile>
#include <QtCore/QSharedPointer>

#include <cstring>

namespace {

// Hex digit values, -1 for every other byte.
struct HexDigits
{
    // Must be indexed with an unsigned char: a plain char above 127 may be negative and would read
    // before the array.
    signed char value[256];
    HexDigits()
    {
        // Filling each byte with -1 marks all characters as invalid before the digits are entered.
        std::memset(value, -1, sizeof value);
        for (int c = '0'; c <= '9'; ++c)
            value[c] = static_cast<signed char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) {
            value[c] = static_cast<signed char>(c - 'A' + 10);
            value[c + ('a' - 'A')] = static_cast<signed char>(c - 'A' + 10);
        }
    }
};
const HexDigits hexDigits;

// Decodes `count` bytes from the digit pairs at `text`; false when the line
// ends first or a pair holds a character that is no hex digit.
bool decodeBytes(const char* text, const char* end, int count, unsigned char* out)
{
    // Checked before any digit is read, so the loop stays inside the line. Characters after the
    // wanted pairs are ignored.
    if (end - text < 2 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const int hi = hexDigits.value[static_cast<unsigned char>(text[2 * i])];
        const int lo = hexDigits.value[static_cast<unsigned char>(text[2 * i + 1])];
        // -1 has the sign bit set, so the OR is negative as soon as one of the two digits is
        // invalid.
        if ((hi | lo) < 0)
            return false;
        // The first digit is the high half: '3' and 'F' give 3 << 4 | 15 = 0x3F.
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

const QString shortRecordText = QStringLiteral("Record holds fewer bytes than its byte count");
const QString checksumText = QStringLiteral("Checksum error");

class Reader
{
public:
    Reader(A2lModule& module, A2lParser& parser)
        : module(module)
        , parser(parser)
    {
    }

    // 0 at the end of the text or an end-of-file record, -1 at an Intel-HEX
    // record of an unknown type.
    int run(const char* text, const char* end);

private:
    // Next also covers a damaged record that was skipped with a warning; Stop ends the read
    // successfully, Fail makes run() return -1.
    enum Outcome { Next, Stop, Fail };
    Outcome intelRecord(const char* p, const char* end);
    Outcome sRecord(const char* p, const char* end);
    // False when no segment could be had for the record (too many pages).
    bool store(quint32 address, const unsigned char* data, int count);
    void warn(const QString& text) { emit parser.warning(text, line); }

    A2lModule& module;
    A2lParser& parser;
    // Consecutive records mostly continue in the same segment, so store() tries this one before it
    // searches the module.
    QSharedPointer<A2lMemSegment> current; // the segment that took the previous record
    // Stays in force until the next type 02 or 04 record replaces it. S-records carry full
    // addresses and do not use it.
    quint32 base = 0;                      // Intel-HEX extended address
    int line = 0;
    // One record's bytes: byte count, up to four address bytes, a type byte,
    // up to 255 data bytes and the checksum.
    unsigned char bytes[262];
};

// The text needs no terminating zero, as a mapped file has none; `end` alone bounds it. Both
// record formats may occur in one text, because each line is judged by its first character.
int Reader::run(const char* text, const char* end)
{
    while (text < end) {
        ++line;
        // A last line without a line feed is still read, up to the end of the text.
        const char* eol = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        const char* next = eol ? eol + 1 : end;
        const char* stop = eol ? eol : end;
        // Removes the carriage return of CR LF files and trailing blanks. Leading blanks stay, so
        // an indented record is not recognised.
        while (stop > text && (stop[-1] == '\r' || stop[-1] == ' ' || stop[-1] == '\t'))
            --stop;
        // Empty lines and lines that start with another character keep this value and are skipped
        // silently.
        Outcome outcome = Next;
        if (stop > text && *text == ':')
            outcome = intelRecord(text + 1, stop);
        else if (stop > text && *text == 'S')
            outcome = sRecord(text + 1, stop);
        if (outcome == Stop)
            break;
        if (outcome == Fail)
            return -1;
        text = next;
    }
    return 0;
}

// The count byte is decoded first because it sets the record's length: count + 5 bytes, at most
// 260, which fits the buffer. The second call decodes it again together with the rest.
Reader::Outcome Reader::intelRecord(const char* p, const char* end)
{
    // count, address (2), type, data, checksum
    if (!decodeBytes(p, end, 1, bytes) || !decodeBytes(p, end, bytes[0] + 5, bytes)) {
        warn(shortRecordText);
        return Next;
    }
    const int count = bytes[0];
    unsigned sum = 0;
    for (int i = 0; i < count + 5; ++i)
        sum += bytes[i];
    // The checksum byte makes the sum a multiple of 256. In :0100000041BE the bytes 01, 00, 00, 00
    // and 41 add up to 0x42, and 0xBE completes 0x100.
    if (sum & 0xff) {
        warn(checksumText);
        return Next;
    }
    const unsigned char* data = bytes + 4;
    // The big-endian operand of the two address record types.
    const unsigned word = count >= 2 ? unsigned(data[0]) << 8 | data[1] : count == 1 ? unsigned(data[0]) << 8 : 0u;
    switch (bytes[3]) {
    case 0x00:
        // The record holds only the low 16 bits. With base 0x08000000 and record address 0x1234
        // the data goes to 0x08001234.
        return store(quint32((unsigned(bytes[1]) << 8 | bytes[2]) + base), data, count) ? Next : Fail;
    case 0x01:
        return Stop;
    // Segment form: the operand counts 16-byte paragraphs, so 0x1000 sets the base to 0x10000.
    case 0x02:
        base = word * 16u;
        return Next;
    // Linear form: the operand is the upper half of the address, so 0x0800 sets the base to
    // 0x08000000.
    case 0x04:
        base = word << 16;
        return Next;
    // Start addresses for execution; they carry no image data.
    case 0x03:
    case 0x05:
        return Next;
    default:
        qCWarning(kyXcp).noquote() << "ERROR @ line" << line << "Invalid Intel-HEX - invalid record type"
                                   << bytes[3];
        // Ends the read at once, but what earlier records stored stays in the segments.
        return Fail;
    }
}

Reader::Outcome Reader::sRecord(const char* p, const char* end)
{
    // A lone 'S' has no type digit to look at.
    if (p == end)
        return Next;
    int addressBytes = 0;
    switch (*p) {
    case '1': addressBytes = 2; break;
    case '2': addressBytes = 3; break;
    case '3': addressBytes = 4; break;
    default: return Next; // S0 header, S5/S6 counts, S7-S9 start addresses, others
    }
    ++p;
    // count (of address, data and checksum bytes), address, data, checksum
    if (!decodeBytes(p, end, 1, bytes) || bytes[0] < addressBytes + 1
        || !decodeBytes(p, end, bytes[0] + 1, bytes)) {
        warn(shortRecordText);
        return Next;
    }
    const int count = bytes[0];
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    // The checksum is the complement of the sum of count, address and data. For S104000041BA the
    // sum is 04 + 41 = 0x45 and its complement is 0xBA.
    if (((~sum) & 0xff) != bytes[count]) {
        warn(checksumText);
        return Next;
    }
    quint32 address = 0;
    for (int i = 1; i <= addressBytes; ++i)
        address = address << 8 | bytes[i];
    // The data length is what remains of the count: a count of 4 with two address bytes leaves 4 -
    // 2 - 1 = 1 byte.
    return store(address, bytes + 1 + addressBytes, count - addressBytes - 1) ? Next : Fail;
}

bool Reader::store(quint32 address, const unsigned char* data, int count)
{
    // A record without data succeeds without looking up a segment, so it cannot trigger the page
    // limit error.
    if (count <= 0)
        return true;
    // 64-bit arithmetic keeps the end of a record at the top of the 32-bit address range from
    // wrapping to a small number.
    const quint64 first = address;
    const quint64 last = first + quint64(count); // one past the record
    // The previous segment is kept only if it holds the whole record; otherwise the lookup goes by
    // the record's first address.
    if (!current || first < current->getAddress()
        || last > quint64(current->getAddress()) + current->getSize())
        current = module.findMemSegment(address);
    if (!current) {
        emit parser.error(QStringLiteral("Image needs more than %1 memory pages of 4 KiB outside the memory "
                                         "segments (address 0x%2); reading stopped")
                              .arg(A2lModule::MaxPages)
                              .arg(address, 0, 16),
                          line);
        return false;
    }
    const quint64 start = current->getAddress();
    // The lookup may return a segment that holds just the start. With a segment at 0x1000 of size
    // 0x100, 16 bytes at 0x10F8 end at 0x1108, beyond 0x1100: the record is dropped whole, not
    // split, and reading continues.
    if (first < start || last > start + current->getSize()) {
        warn(QStringLiteral("Address exceeds limits of %1 %2:%3 size: %4")
                 .arg(current->name())
                 .arg(address, 0, 16)
                 .arg(first - start, 0, 16)
                 .arg(current->getSize(), 0, 16));
        return true;
    }
    std::memcpy(current->getDataPointer() + (first - start), data, size_t(count));
    return true;
}

// Appends one S-record line: type, byte count, address, data and checksum.
void appendS3(QByteArray& out, quint32 address, const unsigned char* data, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    // Sized for 32 data bytes, 79 characters with the line feed. A caller must not pass more, as
    // nothing here checks it.
    char record[2 + 2 + 8 + 2 * 32 + 2 + 1];
    char* w = record;
    *w++ = 'S';
    *w++ = '3';
    unsigned sum = 0;
    // Emits two digits and adds the byte to the checksum. The argument must not exceed 0xFF, or
    // the index would leave the digit table.
    auto put = [&w, &sum](unsigned byte) {
        *w++ = digits[byte >> 4];
        *w++ = digits[byte & 0xf];
        sum += byte;
    };
    // The count covers four address bytes, the data and the checksum: 32 data bytes give 37,
    // written as 25.
    put(unsigned(count + 5));
    put(address >> 24);
    put((address >> 16) & 0xff);
    put((address >> 8) & 0xff);
    put(address & 0xff);
    for (int i = 0; i < count; ++i)
        put(data[i]);
    // Written without put(), because the checksum is not part of its own sum.
    const unsigned checksum = ~sum & 0xff;
    *w++ = digits[checksum >> 4];
    *w++ = digits[checksum & 0xf];
    *w++ = '\n';
    out.append(record, int(w - record));
}

} // namespace

int A2lHexImage::read(A2lModule& module, A2lParser& parser, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Declared outside the fallback branch because `text` points into it until the reader has
    // finished.
    QByteArray copy;
    const char* text = nullptr;
    qint64 length = file.size();
    // An empty file cannot be mapped, so it takes the readAll() path below and yields an empty
    // text.
    if (length > 0)
        text = reinterpret_cast<const char*>(file.map(0, length));
    if (!text) { // not a mappable file: read it whole
        copy = file.readAll();
        text = copy.constData();
        length = copy.size();
    }
    Reader reader(module, parser);
    const int result = reader.run(text, text + length);
    // Closed only after the run, since the mapped text must stay available while records are read.
    file.close();
    // After a failed run the references are not resolved, though the segments may already hold
    // part of the image.
    if (result != 0)
        return result;
    module.resolveReferences(parser);
    return 0;
}

int A2lHexImage::write(const A2lModule& module, const QString& fileName)
{
    QFile file(fileName);
    // Truncation discards an existing file at once, so a write that fails later leaves an
    // incomplete file. Text mode gives the platform's line endings.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return -1;
    QByteArray out;
    out.reserve(1 << 20);
    out.append("S0080000000048445219\n");
    bool ok = true;
    const auto segments = module.getMemorySegments();
    for (auto it = segments.cbegin(); it != segments.cend() && ok; ++it) {
        const QSharedPointer<A2lMemSegment>& segment = it.value();
        // A segment without an image buffer contributes no records.
        if (!segment || !segment->hasDataPointer())
            continue;
        const unsigned char* image = segment->getDataPointer();
        const quint32 start = segment->getAddress();
        const quint32 size = segment->getSize();
        // The 64-bit offset can step past a size close to 4 GiB without wrapping, which would keep
        // the loop from ending. A size of 70 gives records of 32, 32 and 6 bytes.
        for (quint64 offset = 0; offset < size; offset += 32) {
            const int count = int(qMin<quint64>(32, size - offset));
            appendS3(out, quint32(start + offset), image + offset, count);
            // Flushes about every mebibyte, so memory use does not grow with the image. A short
            // write ends both loops through `ok`.
            if (out.size() >= (1 << 20)) {
                ok = file.write(out) == out.size();
                out.clear();
                if (!ok)
                    break;
            }
        }
    }
    // The closing record has a count of 5 and address 0, hence the checksum ~0x05 = 0xFA. It goes
    // out with whatever the last flush left in the buffer.
    out.append("S70500000000FA\n");
    if (ok)
        ok = file.write(out) == out.size();
    file.close();
    return ok ? 0 : -1;
}
