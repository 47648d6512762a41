// One address range of ECU memory (a MEMORY_SEGMENT block or a 4 KiB page)
// and its image bytes. Used on the thread that owns the module (GUI or loader).
#ifndef A2LMEMSEGMENT_H
#define A2LMEMSEGMENT_H

#include "a2lcomponentbase.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QString>

class A2lParser;
class A2lToken;
class A2lMemSegmentPrivate;

// Not a shared value: the module keeps segments by shared pointer, so every
// holder sees the same image. The image is `getSize()` bytes, created filled
// with 0x55 at the first write, the first getDataPointer() or an image load.
class KYXCP_EXPORT A2lMemSegment : public A2lComponentBase
{
public:
    enum PrgType : qint32 {
        CALIBRATION_VARIABLES = 0,
        CODE = 1,
        DATA = 2,
        EXCLUDE_FROM_FLASH = 3,
        OFFLINE_DATA = 4,
        RESERVED = 5,
        SERAM = 6,
        VARIABLES = 7
    };
    enum MemoryType : qint32 { EEPROM = 0, EPROM = 1, FLASH = 2, RAM = 3, ROM = 4, REGISTER = 5 };
    enum Attribute : qint32 { INTERN = 0, EXTERN = 1 };

    // Largest image a segment may have: the whole image is allocated (and
    // filled) at its first use.
    static constexpr unsigned MaxSize = 256u << 20;
    // Largest sum of the images of one module's segments (the 4 KiB pages
    // made for other addresses are bounded by A2lModule::MaxPages): a short
    // description must not make the program allocate gigabytes.
    static constexpr quint64 MaxModuleSize = 256u << 20;

    A2lMemSegment();
    ~A2lMemSegment() override;

    // Why a segment of this size cannot have an image (larger than
    // MaxSize); empty when it can.
    static QString sizeProblem(unsigned size);

    void clear() override;
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    unsigned getAddress() const;
    unsigned getSize() const;
    Attribute attribute() const;
    PrgType programType() const;
    MemoryType memoryType() const;
    // The five offsets of the block, as read.
    qint32 offset(int index) const;

    // Makes the segment valid with these properties (pages, segments made by code).
    void setProperties(unsigned address, unsigned size, const QString& name);
    void setByteOrder(A2lEndian byteOrder);
    A2lEndian byteOrder() const;
    // Program type DATA.
    void setupDefault();

    bool hasDataPointer() const;
    // The image, created (size bytes of 0x55) when absent.
    unsigned char* getDataPointer();
    // The image byte of that address, null outside start <= address < start + size.
    unsigned char* getDataPointer(long long address);

    // Copy `length` image bytes from `address` on. Without an image the bytes
    // read 0x55 and no image is made. A range not wholly inside the segment
    // copies nothing, fills dst with zeros and returns false.
    bool readDataByAddress(long long address, unsigned short length, unsigned char* dst) const;
    // Copy `length` bytes into the image from `address` on (the image is made
    // when absent). A range not wholly inside the segment writes nothing and
    // returns false.
    bool writeDataToAddress(long long address, unsigned short length, const unsigned char* src);
    // True when address .. address + length - 1 lies inside the segment.
    bool containsRange(long long address, unsigned length) const;

    // Image bytes to a value in the segment's byte order (the byte-order
    // argument is not used). With MSB_FIRST the first bytes of `bytes` are
    // reversed in place: the buffer is the caller's scratch.
    A2lVariant byteArrayToVariant(unsigned char* bytes, A2lDataType type, A2lEndian unused = A2L_ENDIAN_NONE) const;
    // A value of `type` to image bytes in the segment's byte order.
    void variantTobyteArray(unsigned char* dst, const A2lVariant& value, A2lDataType type,
                            A2lEndian unused = A2L_ENDIAN_NONE) const;

    // Reverse the bytes of the value in place; return the reversed value.
    static unsigned short swap16(unsigned short* value);
    static unsigned int swap32(unsigned int* value);
    static unsigned long long swap64(unsigned long long* value);

private:
    A2lMemSegment(const A2lMemSegment&) = delete;
    A2lMemSegment& operator=(const A2lMemSegment&) = delete;

    bool readKeyword(A2lParser& parser, const char* const* words, int count, qint32& value);

    A2lMemSegmentPrivate* d;
};

#endif // A2LMEMSEGMENT_H
