// A2lCharacteristic: element addressing, reading and writing elements of the
// memory image through the conversion, and their texts (the thread that owns
// the model; the image is shared by every copy).
#include "a2lcharacteristic.h"

#include "a2lcharacteristic_p.h"
#include "a2lelementaccess.h"
#include "a2lmemsegment.h"

long long A2lCharacteristic::elementIndex(int indexCount, unsigned x, unsigned y, unsigned z, bool forWrite,
                                          A2lRecordLayout::Record& record) const
{
    record = d->recordLayout.getRecoord(A2lRecordLayout::FNC_VALUES);
    if (indexCount == 1)
        return x;
    if (indexCount == 2) {
        if (record.indexMode == A2lRecordLayout::ROW_DIR || d->axes.size() == 1)
            return x + (long long)y * XAxis().maxAxisPoints();
        // COLUMN_DIR and both ALTERNATE modes.
        return y + (long long)x * YAxis().maxAxisPoints();
    }
    if (forWrite
        && (d->kind != VAL_BLK
            || (record.indexMode != A2lRecordLayout::COLUMN_DIR && record.indexMode != A2lRecordLayout::ROW_DIR)))
        return -1;
    const long long dimX = d->matrixDimX;
    const long long dimY = d->matrixDimY;
    if (record.indexMode == A2lRecordLayout::COLUMN_DIR)
        return y + (x + z * dimX) * dimY;
    return x + (y + z * dimY) * dimX;
}

A2lVariant A2lCharacteristic::readElement(long long index, const A2lRecordLayout::Record& record, bool raw) const
{
    if (record.type == A2lRecordLayout::NO_RECORD || !d->segment)
        return A2lVariant(qint32(0));
    const long long address = (long long)d->address + record.offset + index * dataSize(record.dataType);
    const A2lVariant value = A2lElementAccess::read(d->segment, address, record.dataType);
    if (!raw && d->conversion.isValid())
        return A2lVariant(d->conversion.raw2phy(value.toDouble()));
    return value;
}

A2lVariant A2lCharacteristic::readData(unsigned i, bool raw) const
{
    if (!d)
        return A2lVariant(qint32(0));
    A2lRecordLayout::Record record;
    const long long index = elementIndex(1, i, 0, 0, false, record);
    return readElement(index, record, raw);
}

A2lVariant A2lCharacteristic::readData(unsigned x, unsigned y, bool raw) const
{
    if (!d)
        return A2lVariant(qint32(0));
    A2lRecordLayout::Record record;
    const long long index = elementIndex(2, x, y, 0, false, record);
    return readElement(index, record, raw);
}

A2lVariant A2lCharacteristic::readData(unsigned x, unsigned y, unsigned z, bool raw) const
{
    if (!d)
        return A2lVariant(qint32(0));
    A2lRecordLayout::Record record;
    const long long index = elementIndex(3, x, y, z, false, record);
    return readElement(index, record, raw);
}

QString A2lCharacteristic::readText(int indexCount, unsigned x, unsigned y, unsigned z) const
{
    if (!d)
        return QString();
    A2lRecordLayout::Record record;
    const long long index = elementIndex(indexCount, x, y, z, false, record);
    const A2lVariant value = readElement(index, record, false);
    if (d->conversion.isValid())
        return d->conversion.convertToString(value);
    return d->format.toString(value);
}

QString A2lCharacteristic::readDataAsStr(int i) const
{
    return readText(1, unsigned(i), 0, 0);
}

QString A2lCharacteristic::readDataAsStr(unsigned x, unsigned y) const
{
    return readText(2, x, y, 0);
}

QString A2lCharacteristic::readDataAsStr(unsigned x, unsigned y, unsigned z) const
{
    return readText(3, x, y, z);
}

void A2lCharacteristic::writeElement(const A2lVariant& value, long long index, const A2lRecordLayout::Record& record,
                                     WriteDataInfo& info) const
{
    if (index < 0 || record.type == A2lRecordLayout::NO_RECORD || !d->segment)
        return;
    A2lVariant stored = value;
    if (d->conversion.isValid())
        stored = A2lVariant(d->conversion.phy2raw(value.toDouble()), record.dataType);
    else if (value.type() != record.dataType)
        stored = A2lVariant(value.toDouble(), record.dataType);
    const long long address = (long long)d->address + record.offset + index * dataSize(record.dataType);
    QByteArray bytes;
    // An element outside the segment's buffer is not written, and the write
    // information stays as it was: there is nothing to download.
    if (!A2lElementAccess::write(d->segment, address, record.dataType, stored, &bytes))
        return;
    info.addressExtension = d->addressExtension;
    info.address = quint32(address);
    info.data = bytes;
}

void A2lCharacteristic::writeData(A2lVariant value, unsigned i, WriteDataInfo& info) const
{
    if (!d)
        return;
    A2lRecordLayout::Record record;
    const long long index = elementIndex(1, i, 0, 0, true, record);
    writeElement(value, index, record, info);
}

void A2lCharacteristic::writeData(A2lVariant value, unsigned x, unsigned y, WriteDataInfo& info) const
{
    if (!d)
        return;
    A2lRecordLayout::Record record;
    const long long index = elementIndex(2, x, y, 0, true, record);
    writeElement(value, index, record, info);
}

void A2lCharacteristic::writeData(A2lVariant value, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const
{
    if (!d)
        return;
    A2lRecordLayout::Record record;
    const long long index = elementIndex(3, x, y, z, true, record);
    writeElement(value, index, record, info);
}

void A2lCharacteristic::writeText(QString& text, int indexCount, unsigned x, unsigned y, unsigned z,
                                  WriteDataInfo& info) const
{
    if (!d)
        return;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    if (text != readText(indexCount, x, y, z)) {
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        // A text that is not a number writes nothing; the field shows the
        // current value again.
        if (ok) {
            A2lRecordLayout::Record record;
            const long long index = elementIndex(indexCount, x, y, z, true, record);
            writeElement(A2lVariant(number), index, record, info);
        }
    }
    text = readText(indexCount, x, y, z);
}

void A2lCharacteristic::writeDataStr(QString& text, unsigned i, WriteDataInfo& info) const
{
    writeText(text, 1, i, 0, 0, info);
}

void A2lCharacteristic::writeDataStr(QString& text, unsigned x, unsigned y, WriteDataInfo& info) const
{
    writeText(text, 2, x, y, 0, info);
}

void A2lCharacteristic::writeDataStr(QString& text, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const
{
    writeText(text, 3, x, y, z, info);
}
