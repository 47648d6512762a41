// Axis descriptions of characteristics: sizes, points and fixed axes
// (parser thread while resolving, then the parser's owner).
#include "a2laxisdescription.h"

#include "a2lmemsegment.h"
#include "a2lparser.h"

#include <cmath>

A2lAxisDescription::A2lAxisDescription() = default;
A2lAxisDescription::A2lAxisDescription(const A2lAxisDescription& other) = default;
A2lAxisDescription::A2lAxisDescription(A2lAxisDescription&& other) noexcept = default;
A2lAxisDescription& A2lAxisDescription::operator=(const A2lAxisDescription& other) = default;
A2lAxisDescription& A2lAxisDescription::operator=(A2lAxisDescription&& other) noexcept = default;
A2lAxisDescription::~A2lAxisDescription() = default;

quint16 A2lAxisDescription::size() const
{
    switch (kind) {
    case COM_AXIS:
        return axisPts.MaxAxisPoints();
    case FIX_AXIS:
    case STD_AXIS:
        return maxAxisPoints;
    default:
        return 0;
    }
}

A2lVariant A2lAxisDescription::data(int i, bool raw) const
{
    switch (kind) {
    case FIX_AXIS: {
        const QList<double>& points = raw ? rawPoints : physPoints;
        if (i < 0 || i >= points.size())
            return A2lVariant(A2L_SLONG);
        return A2lVariant(points.at(i));
    }
    case COM_AXIS:
        return axisPts.data(i, raw);
    case STD_AXIS: {
        const A2lRecordLayout::Record record = recordLayout.getRecoord(
            axisIndex == 0 ? A2lRecordLayout::AXIS_PTS_X : A2lRecordLayout::AXIS_PTS_Y);
        if (!memSegment || record.type == A2lRecordLayout::NO_RECORD || record.dataType == A2L_DT_NONE || i < 0)
            return A2lVariant(A2L_SLONG);
        const long long size = A2lRecordLayout::dataSize(record.dataType);
        const long long address = static_cast<long long>(characteristicAddress) + record.offset + i * size;
        unsigned char bytes[8] = {};
        if (!memSegment->readDataByAddress(address, static_cast<unsigned short>(size), bytes))
            return A2lVariant(A2L_SLONG);
        const A2lVariant value = memSegment->byteArrayToVariant(bytes, record.dataType);
        if (raw)
            return value;
        return A2lVariant(conversion.raw2phy(value.toDouble()));
    }
    default:
        return A2lVariant(A2L_SLONG);
    }
}

QString A2lAxisDescription::dataAsStr(int i) const
{
    return conversion.convertToString(A2lVariant(data(i, false).toDouble()));
}

void A2lAxisDescription::buildFixAxis()
{
    rawPoints.clear();
    physPoints.clear();
    if (fixAxisParDistCount != 0) {
        for (int i = 0; i < fixAxisParDistCount; ++i)
            rawPoints.append(double(int(fixAxisParDistOffset) + i * int(fixAxisParDistDistance)));
        maxAxisPoints = fixAxisParDistCount;
    } else if (fixAxisParCount != 0) {
        const double step = std::ldexp(1.0, fixAxisParShift);
        for (int i = 0; i < fixAxisParCount; ++i)
            rawPoints.append(fixAxisParOffset + i * step);
        maxAxisPoints = fixAxisParCount;
    }
    for (double raw : qAsConst(rawPoints))
        physPoints.append(conversion.raw2phy(raw));
}

bool A2lAxisDescription::resolveReferences(A2lParser& parser)
{
    if (kind == UNKNOWN_AXIS)
        return false;
    if (!conversionName.isEmpty() && conversionName != QLatin1String("NO_COMPU_METHOD")
        && conversionName != QLatin1String("NO_FORMULA")) {
        conversion = parser.findConversion(conversionName);
        if (!conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), conversionName, QStringLiteral("AXIS_DESCR"),
                                        QStringLiteral("name"));
    }
    if (!axisPtsRef.isEmpty()) {
        axisPts = parser.findAxisPoint(axisPtsRef);
        if (!axisPts.isValid())
            parser.warningResolveFailed(QStringLiteral("AXIS_PTS_REF"), axisPtsRef, QStringLiteral("AXIS_DESCR"),
                                        QStringLiteral("name"));
    }
    buildFixAxis();
    return true;
}
