// A2lAxisDescription: resolving an AXIS_DESCR (parser thread) and reading its
// points (the model's thread).
#include "a2laxisdescription.h"

#include "a2lelementaccess.h"
#include "a2lmemsegment.h"
#include "a2lparser.h"

#include <cmath>

A2lAxisDescription::A2lAxisDescription() = default;
A2lAxisDescription::A2lAxisDescription(const A2lAxisDescription& other) = default;
A2lAxisDescription::A2lAxisDescription(A2lAxisDescription&& other) noexcept = default;
A2lAxisDescription& A2lAxisDescription::operator=(const A2lAxisDescription& other) = default;
A2lAxisDescription& A2lAxisDescription::operator=(A2lAxisDescription&& other) noexcept = default;
A2lAxisDescription::~A2lAxisDescription() = default;

bool A2lAxisDescription::resolveReferences(A2lParser& parser)
{
    if (m_kind == UNKNOWN_AXIS)
        return false;
    if (!m_conversionName.isEmpty() && m_conversionName != QLatin1String("NO_COMPU_METHOD")
        && m_conversionName != QLatin1String("NO_FORMULA")) {
        m_conversion = parser.findConversion(m_conversionName);
        if (!m_conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), m_conversionName, QStringLiteral("AXIS_DESCR"),
                                        QStringLiteral("name"));
    }
    if (!m_axisPtsRef.isEmpty()) {
        m_axisPts = parser.findAxisPoint(m_axisPtsRef);
        if (!m_axisPts.isValid())
            parser.warningResolveFailed(QStringLiteral("AXIS_PTS_REF"), m_axisPtsRef, QStringLiteral("AXIS_DESCR"),
                                        QStringLiteral("name"));
    }
    buildFixAxis();
    return true;
}

void A2lAxisDescription::buildFixAxis()
{
    m_rawPoints.clear();
    m_physPoints.clear();
    if (m_fixDistCount != 0) {
        for (int i = 0; i < m_fixDistCount; ++i)
            m_rawPoints.append(double(int(m_fixDistOffset) + i * int(m_fixDistDistance)));
        m_maxAxisPoints = m_fixDistCount;
    } else if (m_fixParCount != 0) {
        for (int i = 0; i < m_fixParCount; ++i)
            m_rawPoints.append(double(m_fixParOffset) + i * std::pow(2.0, double(m_fixParShift)));
        m_maxAxisPoints = m_fixParCount;
    }
    for (double raw : qAsConst(m_rawPoints))
        m_physPoints.append(m_conversion.raw2phy(raw));
}

quint16 A2lAxisDescription::size() const
{
    switch (m_kind) {
    case COM_AXIS:
        return m_axisPts.MaxAxisPoints();
    case FIX_AXIS:
    case STD_AXIS:
        return m_maxAxisPoints;
    default:
        return 0;
    }
}

A2lVariant A2lAxisDescription::data(int i, bool raw) const
{
    switch (m_kind) {
    case FIX_AXIS: {
        const QList<double>& points = raw ? m_rawPoints : m_physPoints;
        return A2lVariant(i >= 0 && i < points.size() ? points.at(i) : 0.0);
    }
    case COM_AXIS:
        return m_axisPts.data(i, raw);
    case STD_AXIS: {
        const A2lRecordLayout::Record record = m_recordLayout.getRecoord(
            m_axisIndex == 0 ? A2lRecordLayout::AXIS_PTS_X : A2lRecordLayout::AXIS_PTS_Y);
        A2lVariant value(qint32(0));
        if (record.type != A2lRecordLayout::NO_RECORD) {
            const long long address = (long long)m_characteristicAddress + record.offset
                + (long long)i * A2lRecordLayout::dataSize(record.dataType);
            value = A2lElementAccess::read(m_segment, address, record.dataType);
        }
        return raw ? value : A2lVariant(m_conversion.raw2phy(value.toDouble()));
    }
    default:
        return A2lVariant(qint32(0));
    }
}

QString A2lAxisDescription::dataAsStr(int i) const
{
    return m_conversion.convertToString(A2lVariant(data(i, false).toDouble()));
}
