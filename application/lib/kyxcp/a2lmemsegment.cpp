// A2L memory segment: the MEMORY_SEGMENT block, the image bytes and the
// conversion between image bytes and typed values. Loader/GUI thread.
#include "a2lmemsegment.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lparserstate.h"
#include "a2lproject.h"
#include "a2ltoken.h"

#include <QtCore/QSharedPointer>

#include <algorithm>
#include <cstring>

// Holds one memory range with its properties and, once needed, its bytes, and translates between
// those bytes and typed values. A parsed segment goes through setup and then handleEnd, which
// checks its size, makes its name unique and moves ownership from the parser state to a shared
// pointer; segments made by code become valid through setProperties instead. The image is
// allocated lazily by ensureImage, and reads before that report the fill value without allocating.
// Range checks are done in 64 bits, so a segment may end at the very top of the 32-bit address
// space.
class A2lMemSegmentPrivate
{
public:
    QString name;
    QString longIdentifier;
    bool valid = false;
    qint32 programType = 0;
    qint32 memoryType = 0;
    qint32 attribute = 0;
    quint32 address = 0;
    quint32 size = 0;
    qint32 offsets[5] = {0, 0, 0, 0, 0};
    unsigned char* image = nullptr; // `size` bytes, owned; null until first needed
    A2lEndian byteOrder = A2L_ENDIAN_NONE;

    ~A2lMemSegmentPrivate() { delete[] image; }

    unsigned char* ensureImage()
    {
        if (!image) {
            // Size 0 still gets a one-byte buffer, which the fill below leaves unset; no address
            // lies inside such a segment.
            image = new unsigned char[size ? size : 1];
            // The fill value must match the one readDataByAddress returns without an image, or
            // creating the image would change what a reader sees.
            std::memset(image, 0x55, size);
        }
        return image;
    }
};

namespace {

// The position in each of these three tables is the value stored and later cast to the enum in the
// header, so the order must match the enumerators. "DATA" is at index 2, which is DATA = 2.
const char* const prgTypeWords[] = {"CALIBRATION_VARIABLES", "CODE", "DATA", "EXCLUDE_FROM_FLASH",
                                    "OFFLINE_DATA", "RESERVED", "SERAM", "VARIABLES"};
const char* const memoryTypeWords[] = {"EEPROM", "EPROM", "FLASH", "RAM", "ROM", "REGISTER"};
const char* const attributeWords[] = {"INTERN", "EXTERN"};

// Size in bytes of a data type; 8 for a type outside the known ones.
int typeSize(A2lDataType type)
{
    switch (type) {
    case A2L_UBYTE:
    case A2L_SBYTE:
        return 1;
    case A2L_UWORD:
    case A2L_SWORD:
        return 2;
    case A2L_ULONG:
    case A2L_SLONG:
    case A2L_FLOAT32_IEEE:
        return 4;
    default:
        return 8;
    }
}

bool knownType(A2lDataType type)
{
    // Relies on the declaration order of A2lDataType: the supported types must stay contiguous
    // from A2L_UBYTE to A2L_FLOAT64_IEEE.
    return type >= A2L_UBYTE && type <= A2L_FLOAT64_IEEE;
}

} // namespace

A2lMemSegment::A2lMemSegment()
    : d(new A2lMemSegmentPrivate)
{
}

A2lMemSegment::~A2lMemSegment()
{
    delete d;
}

void A2lMemSegment::clear()
{
    // The image goes too, so pointers handed out by getDataPointer are dangling afterwards.
    delete d;
    d = new A2lMemSegmentPrivate;
}

bool A2lMemSegment::readKeyword(A2lParser& parser, const char* const* words, int count, qint32& value)
{
    QString word;
    if (!parser.readIdent(word))
        return false;
    for (int i = 0; i < count; ++i) {
        if (word == QLatin1String(words[i])) {
            value = i;
            return true;
        }
    }
    // An unknown word is reported but does not stop the block: the value becomes the first entry
    // of the table, e.g. CALIBRATION_VARIABLES for a program type. False is kept for a word that
    // could not be read at all.
    value = 0;
    emit parser.error(QStringLiteral("Unexpected token \"%1\"").arg(word), parser.getCurrentLineNo());
    return true;
}

bool A2lMemSegment::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || !parser.readIdent(d->name) || !parser.readString(d->longIdentifier))
        return false;
    // The counts must equal the table lengths, because readKeyword indexes the tables up to them.
    if (!readKeyword(parser, prgTypeWords, 8, d->programType)
        || !readKeyword(parser, memoryTypeWords, 6, d->memoryType)
        || !readKeyword(parser, attributeWords, 2, d->attribute))
        return false;
    unsigned int address = 0;
    unsigned int size = 0;
    if (!parser.readInt(address) || !parser.readInt(size))
        return false;
    d->address = address;
    d->size = size;
    for (qint32& offset : d->offsets) {
        int value = 0;
        if (!parser.readInt(value))
            return false;
        offset = value;
    }
    return true;
}

QString A2lMemSegment::sizeProblem(unsigned size)
{
    // The limit itself is allowed: 0x10000000 bytes (256 MiB) pass, 0x10000001 are refused.
    if (size > MaxSize)
        return QStringLiteral("larger than %1 MiB").arg(MaxSize >> 20);
    return QString();
}

bool A2lMemSegment::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (token.text() != QLatin1String("MEMORY_SEGMENT"))
        return true;
    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    QString problem = sizeProblem(d->size);
    if (problem.isEmpty() && module)
        problem = module->imageSumProblem(QString(), d->size);
    if (!problem.isEmpty()) {
        // Left to the parser state, which deletes it: its image would be
        // allocated whole at the first record or write that touches it.
        emit parser.error(QStringLiteral("MEMORY_SEGMENT %1 refused: size 0x%2 at 0x%3 is %4")
                              .arg(d->name, QString::number(d->size, 16), QString::number(d->address, 16), problem),
                          parser.getCurrentLineNo());
        // True although the segment is dropped, so that parsing goes on with the next block.
        return true;
    }
    A2lParserState* state = module ? &module->parserState() : nullptr;
    // The shared pointer made below will delete this object, so it must be the one the parser
    // state holds and can release; otherwise it would end up with two owners.
    if (!state || state->curentObject() != this)
        return false;
    // Duplicate names get a number: if CAL and CAL1 exist, the new segment becomes CAL2. The
    // number is appended to the base name each time, not to the previous attempt. After 299 taken
    // names the last attempt is kept and addMemSegment decides.
    if (module->hasMemSegmentWithName(d->name)) {
        const QString base = d->name;
        for (int i = 1; i <= 299; ++i) {
            d->name = base + QString::number(i);
            if (!module->hasMemSegmentWithName(d->name))
                break;
        }
    }
    d->valid = true;
    // From here the shared pointer owns the segment: the registry keeps it,
    // or, when the name is still taken, it is deleted on return.
    state->takeCurrentObject();
    // The object may already be deleted when this returns, so no member may be touched after it.
    return module->addMemSegment(parser, QSharedPointer<A2lMemSegment>(this));
}

bool A2lMemSegment::isValid() const
{
    return d->valid;
}

QString A2lMemSegment::name() const
{
    return d->name;
}

QString A2lMemSegment::longIdentifier() const
{
    return d->longIdentifier;
}

unsigned A2lMemSegment::getAddress() const
{
    return d->address;
}

unsigned A2lMemSegment::getSize() const
{
    return d->size;
}

A2lMemSegment::Attribute A2lMemSegment::attribute() const
{
    return Attribute(d->attribute);
}

A2lMemSegment::PrgType A2lMemSegment::programType() const
{
    return PrgType(d->programType);
}

A2lMemSegment::MemoryType A2lMemSegment::memoryType() const
{
    return MemoryType(d->memoryType);
}

qint32 A2lMemSegment::offset(int index) const
{
    // An index outside 0 to 4 gives 0, which looks the same as a stored offset of 0.
    return index >= 0 && index < 5 ? d->offsets[index] : 0;
}

void A2lMemSegment::setProperties(unsigned address, unsigned size, const QString& name)
{
    // A buffer of another size cannot be reused. With an unchanged size the image stays even if
    // the address moves, so the same bytes then appear at the new address.
    if (d->image && size != d->size) {
        delete[] d->image;
        d->image = nullptr;
    }
    d->address = address;
    d->size = size;
    d->name = name;
    d->valid = true;
}

void A2lMemSegment::setByteOrder(A2lEndian byteOrder)
{
    d->byteOrder = byteOrder;
}

A2lEndian A2lMemSegment::byteOrder() const
{
    return d->byteOrder;
}

void A2lMemSegment::setupDefault()
{
    d->programType = DATA;
}

bool A2lMemSegment::hasDataPointer() const
{
    return d->image != nullptr;
}

unsigned char* A2lMemSegment::getDataPointer()
{
    return d->ensureImage();
}

unsigned char* A2lMemSegment::getDataPointer(long long address)
{
    // Widened before adding: start 0xFFFFF000 plus size 0x1000 is 0x100000000, which would wrap to
    // 0 in 32 bits and reject every address.
    if (address < (long long)d->address || address >= (long long)d->address + d->size)
        return nullptr;
    return d->ensureImage() + (address - d->address);
}

bool A2lMemSegment::containsRange(long long address, unsigned length) const
{
    // The end is exclusive. For start 0x1000 and size 0x100, 16 bytes at 0x10F0 end at 0x1100 and
    // fit; 17 do not. Length 0 is accepted even at the end address.
    return address >= (long long)d->address && address + length <= (long long)d->address + d->size;
}

bool A2lMemSegment::readDataByAddress(long long address, unsigned short length, unsigned char* dst) const
{
    if (!containsRange(address, length)) {
        std::memset(dst, 0, length);
        return false;
    }
    if (!d->image)
        std::memset(dst, 0x55, length);
    else
        std::memcpy(dst, d->image + (address - d->address), length);
    return true;
}

bool A2lMemSegment::writeDataToAddress(long long address, unsigned short length, const unsigned char* src)
{
    if (!containsRange(address, length))
        return false;
    std::memcpy(d->ensureImage() + (address - d->address), src, length);
    return true;
}

A2lVariant A2lMemSegment::byteArrayToVariant(unsigned char* bytes, A2lDataType type, A2lEndian) const
{
    // Types outside the known range are taken as a double in host byte order, without regard to
    // the segment's order, so the buffer must hold 8 bytes.
    if (!knownType(type)) {
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return A2lVariant(value);
    }
    const int n = typeSize(type);
    // Only MSB_FIRST reverses; an unset order is treated like little-endian. On a little-endian
    // host the word bytes 12 34 become 34 12 and read as 0x1234.
    if (d->byteOrder == A2L_MSB_FIRST && n > 1)
        std::reverse(bytes, bytes + n);
    if (type == A2L_FLOAT32_IEEE) {
        float value;
        std::memcpy(&value, bytes, sizeof value);
        // A 32-bit float is widened, so the caller gets a double variant instead of one of the
        // requested type.
        return A2lVariant(double(value));
    }
    A2lVariant result(type);
    std::memcpy(result.data(), bytes, n);
    return result;
}

void A2lMemSegment::variantTobyteArray(unsigned char* dst, const A2lVariant& value, A2lDataType type,
                                       A2lEndian) const
{
    const int n = typeSize(type);
    // Raw bytes are copied without conversion: the value must already be held in the
    // representation of the given type.
    std::memcpy(dst, value.data(), n);
    if (d->byteOrder == A2L_MSB_FIRST && n > 1)
        std::reverse(dst, dst + n);
}

unsigned short A2lMemSegment::swap16(unsigned short* value)
{
    // Going through unsigned char is the aliasing the language permits. Example: 0x1234 becomes
    // 0x3412, both in the caller's variable and as the result.
    auto* b = reinterpret_cast<unsigned char*>(value);
    std::reverse(b, b + sizeof *value);
    return *value;
}

unsigned int A2lMemSegment::swap32(unsigned int* value)
{
    auto* b = reinterpret_cast<unsigned char*>(value);
    std::reverse(b, b + sizeof *value);
    return *value;
}

unsigned long long A2lMemSegment::swap64(unsigned long long* value)
{
    auto* b = reinterpret_cast<unsigned char*>(value);
    std::reverse(b, b + sizeof *value);
    return *value;
}
