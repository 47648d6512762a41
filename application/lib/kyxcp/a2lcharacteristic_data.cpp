// Reading and writing the elements of a characteristic in the memory image,
// and its text rendering (the thread that owns the parser).
#include "a2lcharacteristic_p.h"

#include "a2lmemsegment.h"

namespace {

QByteArray text8(const QString& s)
{
    return s.toUtf8();
}

} // namespace

long long A2lCharacteristic::elementIndex(unsigned x, unsigned y) const
{
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::FNC_VALUES);
    if (record.indexMode == A2lRecordLayout::ROW_DIR || d->axes.size() == 1) {
        const long long nX = d->axes.isEmpty() ? 0 : d->axes.at(0).maxAxisPoints;
        return x + y * nX;
    }
    // COLUMN_DIR and both ALTERNATE modes.
    const long long nY = d->axes.size() > 1 ? d->axes.at(1).maxAxisPoints : 0;
    return y + x * nY;
}

long long A2lCharacteristic::readIndex(unsigned x, unsigned y, unsigned z) const
{
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::FNC_VALUES);
    const long long dimX = d->matrixDimX;
    const long long dimY = d->matrixDimY;
    if (record.indexMode == A2lRecordLayout::COLUMN_DIR)
        return y + (x + z * dimX) * dimY;
    return x + (y + z * dimY) * dimX;
}

long long A2lCharacteristic::writeIndex(unsigned x, unsigned y, unsigned z) const
{
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::FNC_VALUES);
    if (d->kind != VAL_BLK
        || (record.indexMode != A2lRecordLayout::COLUMN_DIR && record.indexMode != A2lRecordLayout::ROW_DIR))
        return -1;
    return readIndex(x, y, z);
}

A2lVariant A2lCharacteristic::readElement(long long index, bool raw) const
{
    if (!d || !d->segment || index < 0)
        return A2lVariant(A2L_SLONG);
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::FNC_VALUES);
    if (record.type == A2lRecordLayout::NO_RECORD)
        return A2lVariant(A2L_SLONG);
    const long long size = dataSize(record.dataType);
    const long long address = static_cast<long long>(d->address) + record.offset + index * size;
    unsigned char bytes[8] = {};
    // An element not wholly inside the segment is not read.
    if (size > 8 || !d->segment->readDataByAddress(address, static_cast<unsigned short>(size), bytes))
        return A2lVariant(A2L_SLONG);
    const A2lVariant value = d->segment->byteArrayToVariant(bytes, record.dataType);
    if (!raw && d->conversion.isValid())
        return A2lVariant(d->conversion.raw2phy(value.toDouble()));
    return value;
}

QString A2lCharacteristic::elementText(long long index) const
{
    if (!d)
        return QString();
    const A2lVariant value = readElement(index, false);
    if (d->conversion.isValid())
        return d->conversion.convertToString(value);
    return d->format.toString(value);
}

void A2lCharacteristic::writeElement(const A2lVariant& value, long long index, WriteDataInfo& info) const
{
    if (!d || !d->segment || index < 0)
        return;
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::FNC_VALUES);
    if (record.type == A2lRecordLayout::NO_RECORD)
        return;
    const A2lDataType type = record.dataType;
    const long long size = dataSize(type);
    const long long address = static_cast<long long>(d->address) + record.offset + index * size;
    // An element not wholly inside the segment is not written.
    if (size > 8 || !d->segment->containsRange(address, static_cast<unsigned>(size)))
        return;
    A2lVariant raw = value;
    if (d->conversion.isValid())
        raw = A2lVariant(d->conversion.phy2raw(value.toDouble()), type);
    else if (value.type() != type)
        raw = A2lVariant(value.toDouble(), type);
    unsigned char bytes[8] = {};
    d->segment->variantTobyteArray(bytes, raw, type);
    unsigned char before[8] = {};
    d->segment->readDataByAddress(address, static_cast<unsigned short>(size), before);
    info.addressExtension = d->addressExtension;
    info.address = static_cast<quint32>(address);
    info.data = QByteArray(reinterpret_cast<const char*>(bytes), int(size));
    info.previous = QByteArray(reinterpret_cast<const char*>(before), int(size));
    d->segment->writeDataToAddress(address, static_cast<unsigned short>(size), bytes);
}

void A2lCharacteristic::writeElementText(QString& text, long long index, WriteDataInfo& info) const
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    if (text != elementText(index)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // A text that is no number writes nothing: the current value shows again.
        if (ok)
            writeElement(A2lVariant(value), index, info);
    }
    text = elementText(index);
}

A2lVariant A2lCharacteristic::readData(unsigned i, bool raw) const
{
    return readElement(i, raw);
}

A2lVariant A2lCharacteristic::readData(unsigned x, unsigned y, bool raw) const
{
    return d ? readElement(elementIndex(x, y), raw) : A2lVariant(A2L_SLONG);
}

A2lVariant A2lCharacteristic::readData(unsigned x, unsigned y, unsigned z, bool raw) const
{
    return d ? readElement(readIndex(x, y, z), raw) : A2lVariant(A2L_SLONG);
}

QString A2lCharacteristic::readDataAsStr(int i) const
{
    return elementText(i);
}

QString A2lCharacteristic::readDataAsStr(unsigned x, unsigned y) const
{
    return d ? elementText(elementIndex(x, y)) : QString();
}

QString A2lCharacteristic::readDataAsStr(unsigned x, unsigned y, unsigned z) const
{
    return d ? elementText(readIndex(x, y, z)) : QString();
}

void A2lCharacteristic::writeData(A2lVariant value, unsigned i, WriteDataInfo& info) const
{
    writeElement(value, i, info);
}

void A2lCharacteristic::writeData(A2lVariant value, unsigned x, unsigned y, WriteDataInfo& info) const
{
    if (d)
        writeElement(value, elementIndex(x, y), info);
}

void A2lCharacteristic::writeData(A2lVariant value, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const
{
    if (d)
        writeElement(value, writeIndex(x, y, z), info);
}

void A2lCharacteristic::writeDataStr(QString& text, unsigned i, WriteDataInfo& info) const
{
    writeElementText(text, i, info);
}

void A2lCharacteristic::writeDataStr(QString& text, unsigned x, unsigned y, WriteDataInfo& info) const
{
    if (d)
        writeElementText(text, elementIndex(x, y), info);
}

void A2lCharacteristic::writeDataStr(QString& text, unsigned x, unsigned y, unsigned z, WriteDataInfo& info) const
{
    if (!d)
        return;
    // Reads use the three-index formula of the layout; a write that must
    // not happen leaves the image alone.
    const long long index = writeIndex(x, y, z);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const long long shown = readIndex(x, y, z);
    if (index >= 0 && text != elementText(shown)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            writeElement(A2lVariant(value), index, info);
    }
    text = elementText(shown);
}

void A2lCharacteristic::exportTo(FILE* stream) const
{
    if (!d || !d->segment || !stream)
        return;
    std::fprintf(stream, "\n%s\n\n", QByteArray(90, '*').constData());
    std::fprintf(stream, " %s [%s]\n", text8(d->name).constData(), text8(unit()).constData());
    if (!d->longIdentifier.isEmpty())
        std::fprintf(stream, "\"%s\"\n", text8(d->longIdentifier).constData());
    std::fprintf(stream, "\n");

    switch (d->kind) {
    case ASCII: {
        QByteArray chars;
        for (int i = 0; i < d->number; ++i)
            chars.append(static_cast<char>(static_cast<unsigned char>(
                static_cast<qint64>(readElement(i, false).toDouble()) & 0xFF)));
        std::fprintf(stream, "\"%s\"\n\n", chars.constData());
        break;
    }
    case CURVE: {
        if (d->axes.isEmpty() || d->axes.at(0).size() == 0)
            break;
        const A2lAxisDescription& x = d->axes.at(0);
        const int n = x.size();
        const int w = x.conversion.format().width();
        for (int i = 0; i < n; ++i)
            std::fprintf(stream, " %s", text8(x.dataAsStr(i)).constData());
        std::fprintf(stream, "\n%s\n", QByteArray((w + 1) * (n + 1) + 2, '_').constData());
        for (int i = 0; i < n; ++i)
            std::fprintf(stream, " %s", text8(elementText(i)).constData());
        std::fprintf(stream, "\n\n");
        break;
    }
    case MAP: {
        if (d->axes.size() < 2 || d->axes.at(0).size() == 0 || d->axes.at(1).size() == 0)
            break;
        const A2lAxisDescription& x = d->axes.at(0);
        const A2lAxisDescription& y = d->axes.at(1);
        const int nX = x.size();
        const int nY = y.size();
        const int w = y.conversion.format().width();
        std::fprintf(stream, "%s", QByteArray(w + 2, ' ').constData());
        for (int i = 0; i < nX; ++i)
            std::fprintf(stream, " %s", text8(x.dataAsStr(i)).constData());
        std::fprintf(stream, "\n%s\n", QByteArray((w + 1) * (nX + 1) + 2, '_').constData());
        for (int j = 0; j < nY; ++j) {
            std::fprintf(stream, "%s |", text8(y.dataAsStr(j)).constData());
            for (int i = 0; i < nX; ++i)
                std::fprintf(stream, " %s", text8(elementText(elementIndex(i, j))).constData());
            std::fprintf(stream, "\n");
        }
        std::fprintf(stream, "\n");
        break;
    }
    case VAL_BLK:
        for (int i = 0; i < d->number; ++i)
            std::fprintf(stream, " %s\n", text8(elementText(i)).constData());
        break;
    case VALUE:
        std::fprintf(stream, " %s\n", text8(elementText(0)).constData());
        break;
    default: // CUBOID, CUBE_4, CUBE_5
        std::fprintf(stream, "\n\n");
        break;
    }
}
