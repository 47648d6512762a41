// A CHARACTERISTIC of the description: a calibration object in ECU memory
// (value, text, block, curve or map) read from and written to the memory
// image in physical units. Implicitly shared value; built on the parser
// thread, then used by the thread that owns the parser (calibration views,
// the XCP source's characteristic sources).
#ifndef A2LCHARACTERISTIC_H
#define A2LCHARACTERISTIC_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"
#include "a2lvariant.h"

#include <QtCore/QByteArray>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

#include <cstdio>

class A2lAxisDescription;
class A2lCharacteristicData;
class A2lConversion;
class A2lRecordLayout;

class KYXCP_EXPORT A2lCharacteristic : public A2lComponentBase
{
public:
    enum Type : qint32 { ASCII = 0, CURVE = 1, MAP = 2, CUBOID = 3, CUBE_4 = 4, CUBE_5 = 5, VAL_BLK = 6, VALUE = 7 };

    // What a write changed in the image: the XCP master downloads these
    // bytes to the ECU.
    struct WriteDataInfo
    {
        quint32 addressExtension = 0; // 0 when none was given
        quint32 address = 0;          // ECU address of the written element
        QByteArray data;              // element-size bytes in the segment's byte order
        QByteArray previous;          // the image's bytes there before the write
    };

    A2lCharacteristic();
    A2lCharacteristic(const A2lCharacteristic& other);
    A2lCharacteristic& operator=(const A2lCharacteristic& other);
    ~A2lCharacteristic() override;

    void clear() override;
    // CHARACTERISTIC, name, long identifier, kind, address, deposit (record
    // layout) name, maximum difference, conversion name, lower and upper limit.
    bool setup(A2lParser& parser) override;
    // Conversion, record layout and memory segment (the module makes a 4 KiB
    // page when none holds the address), then every axis description; all
    // written into the shared data. False only without data.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    // At the characteristic's own /end it registers with the current module.
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    const QString& name() const;
    // Trimmed, with a line break after a dot past every 50 characters.
    const QString& longIdentifier() const;
    Type type() const;
    quint32 address() const;
    quint16 addressExtension() const;
    bool hasAddressExtension() const;
    A2lConversion conversion() const;
    // The resolved record layout.
    A2lRecordLayout deposit() const;
    quint32 matrixDimX() const;
    quint32 matrixDimY() const;
    quint32 matrixDimZ() const;
    qint32 number() const;
    // Physical limits of the values, and STEP_SIZE (physical; 0 when the
    // description gives none).
    double lowerLimit() const;
    double upperLimit() const;
    double stepSize() const;
    // The conversion's unit, or the conversion name as written without one.
    QString unit() const;
    int axisCount() const;
    // Elements the description declares: MATRIX_DIM (or NUMBER) of a block
    // or text, the product of the axes' MAX_AXIS_POINTS otherwise, 1 for a
    // VALUE; dimensions of 0 count as 1. Saturates at the largest quint64.
    quint64 declaredElementCount() const;
    // The first, second and third axis description; the characteristic must
    // have that many.
    A2lAxisDescription& XAxis() const;
    A2lAxisDescription& YAxis() const;
    A2lAxisDescription& ZAxis() const;

    // Element reads: raw gives the typed value, otherwise FLOAT64 through a
    // valid conversion. Without FNC_VALUES record, without memory segment or
    // for an element not wholly inside its segment: SLONG 0.
    A2lVariant readData(unsigned i, bool raw) const;
    A2lVariant readData(unsigned x, unsigned y, bool raw) const;
    A2lVariant readData(unsigned x, unsigned y, unsigned z, bool raw) const;
    QString readDataAsStr(int i) const;
    QString readDataAsStr(unsigned x, unsigned y) const;
    QString readDataAsStr(unsigned x, unsigned y, unsigned z) const;

    // Element writes into the shared memory image (physical values through a
    // valid conversion). Nothing is written, and the information is left
    // untouched, without FNC_VALUES record or memory segment or for an
    // element not wholly inside its segment.
    void writeData(A2lVariant value, unsigned i, WriteDataInfo& info) const;
    void writeData(A2lVariant value, unsigned x, unsigned y, WriteDataInfo& info) const;
    // Only a VAL_BLK with COLUMN_DIR or ROW_DIR is written with three indexes.
    void writeData(A2lVariant value, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const;
    // The text (commas read as points) written as a number unless it equals
    // the element's current text or is no number; the text becomes the
    // element's current text.
    void writeDataStr(QString& text, unsigned i, WriteDataInfo& info) const;
    void writeDataStr(QString& text, unsigned x, unsigned y, WriteDataInfo& info) const;
    void writeDataStr(QString& text, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const;

    // A text rendering of the characteristic and its values.
    void exportTo(FILE* stream) const;

    // Bytes of one element of the data type.
    static quint8 dataSize(A2lDataType type);

private:
    // Element index of two or three indexes; -1 when a write must not happen.
    long long elementIndex(unsigned x, unsigned y) const;
    long long readIndex(unsigned x, unsigned y, unsigned z) const;
    long long writeIndex(unsigned x, unsigned y, unsigned z) const;
    A2lVariant readElement(long long index, bool raw) const;
    QString elementText(long long index) const;
    void writeElement(const A2lVariant& value, long long index, WriteDataInfo& info) const;
    void writeElementText(QString& text, long long index, WriteDataInfo& info) const;

    QExplicitlySharedDataPointer<A2lCharacteristicData> d;
};

#endif // A2LCHARACTERISTIC_H
