// A2lCharacteristic: one CHARACTERISTIC block of an A2L description, a
// calibration object in ECU memory (value, text, block, curve, map ...). Built
// on the parser's thread; copies share their data, and the memory segment is
// shared by pointer, so a write through one copy is seen by all. Reads and
// writes run on the thread that owns the model.
#ifndef A2LCHARACTERISTIC_H
#define A2LCHARACTERISTIC_H

#include "a2laxisdescription.h"
#include "a2lcomponentbase.h"
#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lrecordlayout.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

#include <cstdio>

class A2lCharacteristicPrivate;

class KYXCP_EXPORT A2lCharacteristic : public A2lComponentBase
{
public:
    enum Type : qint32 { ASCII = 0, CURVE = 1, MAP = 2, CUBOID = 3, CUBE_4 = 4, CUBE_5 = 5, VAL_BLK = 6, VALUE = 7 };

    // What a write changed in the image: the XCP master downloads these bytes.
    struct WriteDataInfo {
        quint32 addressExtension = 0; // 0 when the characteristic has none
        quint32 address = 0;          // ECU address of the written element
        QByteArray data;              // the element's bytes, in the segment's byte order
    };

    A2lCharacteristic();
    A2lCharacteristic(const A2lCharacteristic& other);
    A2lCharacteristic& operator=(const A2lCharacteristic& other);
    ~A2lCharacteristic() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    // Conversion, record layout, the memory segment of the address (a 4 KiB
    // page when no segment holds it) and the axis descriptions.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    const QString& name() const;
    // Trimmed, with CR LF after a dot every 50 characters or more.
    const QString& longIdentifier() const;
    Type type() const;
    quint32 address() const;
    quint16 addressExtension() const;
    bool hasAddressExtension() const;
    A2lConversion conversion() const;
    A2lRecordLayout deposit() const;
    quint32 matrixDimX() const;
    quint32 matrixDimY() const;
    quint32 matrixDimZ() const;
    qint32 number() const;
    bool readOnly() const;
    A2lFormat format() const;
    // The conversion's unit when the conversion is valid, else the
    // conversion name as written (NO_COMPU_METHOD ...).
    QString unit() const;
    // PHYS_UNIT as read.
    QString physUnit() const;
    int axisCount() const;
    // The first, second and third axis description; an empty description
    // (kind 0, no points) when the characteristic has fewer.
    const A2lAxisDescription& XAxis() const;
    const A2lAxisDescription& YAxis() const;
    const A2lAxisDescription& ZAxis() const;

    // An element's value: the typed value as stored (raw, or without a valid
    // conversion) or the FLOAT64_IEEE physical value. SLONG 0 without an
    // FNC_VALUES record or memory segment, and for an element whose bytes do
    // not lie wholly inside the segment.
    A2lVariant readData(unsigned i, bool raw) const;
    A2lVariant readData(unsigned x, unsigned y, bool raw) const;
    A2lVariant readData(unsigned x, unsigned y, unsigned z, bool raw) const;
    // An element's text: the conversion's text of the physical value, or
    // without a conversion the raw value by the characteristic's FORMAT.
    QString readDataAsStr(int i) const;
    QString readDataAsStr(unsigned x, unsigned y) const;
    QString readDataAsStr(unsigned x, unsigned y, unsigned z) const;

    // Writes a physical value (raw without a valid conversion) into the
    // image and fills info with what was written. Nothing is written and
    // info is left untouched without an FNC_VALUES record or memory segment,
    // for an element that does not lie wholly inside the segment, and (three
    // indexes) for anything but a VAL_BLK in COLUMN_DIR or ROW_DIR.
    void writeData(A2lVariant value, unsigned i, WriteDataInfo& info) const;
    void writeData(A2lVariant value, unsigned x, unsigned y, WriteDataInfo& info) const;
    void writeData(A2lVariant value, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const;
    // Writes the number in the text (a comma counts as the decimal point)
    // unless the text equals the element's current text or is not a number;
    // the text then becomes the element's current text.
    void writeDataStr(QString& text, unsigned i, WriteDataInfo& info) const;
    void writeDataStr(QString& text, unsigned x, unsigned y, WriteDataInfo& info) const;
    void writeDataStr(QString& text, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const;

    // A text rendering of the characteristic and its values.
    void exportTo(FILE* stream) const;

    // Bytes of one element of the data type (the record layout's table).
    static quint8 dataSize(A2lDataType type);

private:
    // The element index of one, two or three indexes; -1 when a three-index
    // write is not allowed. Sets the FNC_VALUES record.
    long long elementIndex(int indexCount, unsigned x, unsigned y, unsigned z, bool forWrite,
                           A2lRecordLayout::Record& record) const;
    A2lVariant readElement(long long index, const A2lRecordLayout::Record& record, bool raw) const;
    void writeElement(const A2lVariant& value, long long index, const A2lRecordLayout::Record& record,
                      WriteDataInfo& info) const;
    QString readText(int indexCount, unsigned x, unsigned y, unsigned z) const;
    void writeText(QString& text, int indexCount, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const;

    QExplicitlySharedDataPointer<A2lCharacteristicPrivate> d;
};

#endif // A2LCHARACTERISTIC_H
