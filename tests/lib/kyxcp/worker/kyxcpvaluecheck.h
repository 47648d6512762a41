#ifndef KYXCPVALUECHECK_H
#define KYXCPVALUECHECK_H

// The physical values a correct XCP master must report for selected elements,
// computed straight from the slave's memory image (the element's bytes in the
// slave's byte order, then the measurement's conversion), and a check of the
// measurement records against them. Test thread.
//
//     const QHash<QString, double> expected =
//         kyXcpExpectedValues(f.slave->memory(), KyXCPWorkerFixture::Base, bigEndian, f.owner->getDaqItems());
//     QString why;
//     QVERIFY2(kyXcpValuesMatch(f.owner->records(), expected, &why), qPrintable(why));

#include "a2lmeasurement.h"
#include "kyreference.h"
#include "kyxcpdaqitem.h"
#include "kyxcpdata.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// Bytes of one element of the A2L data type.
inline int kyXcpElementSize(A2lDataType type)
{
    switch (type) {
    case A2L_UWORD:
    case A2L_SWORD: return 2;
    case A2L_ULONG:
    case A2L_SLONG:
    case A2L_FLOAT32_IEEE: return 4;
    case A2L_A_UINT64:
    case A2L_A_INT64:
    case A2L_FLOAT64_IEEE: return 8;
    default: return 1;
    }
}

// The element's value as the slave holds it at memoryBase + offset; NaN when
// the element lies outside the image.
inline double kyXcpExpectedValue(const QByteArray& memory, quint32 memoryBase, bool bigEndian,
                                 const KyXCPDaqItem& item)
{
    const A2lMeasurement& m = item.getMeasurement();
    const int size = kyXcpElementSize(m.datatype());
    const qint64 offset = qint64(m.ecuAddress()) - memoryBase + qint64(size) * qMax(0, item.getArrayIndex());
    if (offset < 0 || offset + size > memory.size())
        return std::nan("");
    // The bytes least significant first.
    QByteArray bytes = memory.mid(int(offset), size);
    if (bigEndian)
        std::reverse(bytes.begin(), bytes.end());
    quint64 bits = 0;
    std::memcpy(&bits, bytes.constData(), size_t(size));
    bits = qFromLittleEndian(bits);
    double raw = 0;
    switch (m.datatype()) {
    case A2L_UBYTE: raw = quint8(bits); break;
    case A2L_SBYTE: raw = qint8(quint8(bits)); break;
    case A2L_UWORD: raw = quint16(bits); break;
    case A2L_SWORD: raw = qint16(quint16(bits)); break;
    case A2L_ULONG: raw = quint32(bits); break;
    case A2L_SLONG: raw = qint32(quint32(bits)); break;
    case A2L_A_UINT64: raw = double(bits); break;
    case A2L_A_INT64: raw = double(qint64(bits)); break;
    case A2L_FLOAT32_IEEE: {
        const quint32 b32 = quint32(bits);
        float f;
        std::memcpy(&f, &b32, sizeof f);
        raw = f;
        break;
    }
    case A2L_FLOAT64_IEEE: {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        raw = d;
        break;
    }
    default: break;
    }
    return m.raw2phy(raw);
}

// Expected value by the element's display name (the records' signal name).
inline QHash<QString, double> kyXcpExpectedValues(const QByteArray& memory, quint32 memoryBase, bool bigEndian,
                                                  const QList<KyReference<KyXCPDaqItem>>& items)
{
    QHash<QString, double> values;
    for (const KyReference<KyXCPDaqItem>& item : items)
        values.insert(item->getName(), kyXcpExpectedValue(memory, memoryBase, bigEndian, *item));
    return values;
}

// True when every expected name has at least one measurement record and
// the last one of each carries the expected value (equal as doubles); why
// names the first difference.
template <typename Records>
bool kyXcpValuesMatch(const Records& records, const QHash<QString, double>& expected, QString* why = nullptr)
{
    QHash<QString, double> last;
    for (const auto& record : records) {
        if (record->getId() >= KyXCPData::MeasurementBase)
            last.insert(record->getSignalName(), record->getValue());
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QString problem;
        if (!last.contains(it.key()))
            problem = QStringLiteral("no record of %1").arg(it.key());
        else if (!(last.value(it.key()) == it.value()))
            problem = QStringLiteral("%1 is %2, expected %3")
                          .arg(it.key())
                          .arg(last.value(it.key()), 0, 'g', 17)
                          .arg(it.value(), 0, 'g', 17);
        if (!problem.isEmpty()) {
            if (why)
                *why = problem;
            return false;
        }
    }
    return true;
}

#endif // KYXCPVALUECHECK_H
