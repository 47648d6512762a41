// A2lAxisDescription: one AXIS_DESCR of a characteristic: the number of axis
// points and each point's value and text. A plain value filled by
// A2lCharacteristic on the parser's thread; the memory segment is shared by
// pointer, so point reads see the current image.
#ifndef A2LAXISDESCRIPTION_H
#define A2LAXISDESCRIPTION_H

#include "a2laxispts.h"
#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lrecordlayout.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

class A2lMemSegment;
class A2lParser;

class KYXCP_EXPORT A2lAxisDescription
{
public:
    enum Kind : qint32 { UNKNOWN_AXIS = 0, CURVE_AXIS = 1, COM_AXIS = 2, FIX_AXIS = 3, RES_AXIS = 4, STD_AXIS = 5 };

    A2lAxisDescription();
    A2lAxisDescription(const A2lAxisDescription& other);
    A2lAxisDescription(A2lAxisDescription&& other) noexcept;
    A2lAxisDescription& operator=(const A2lAxisDescription& other);
    A2lAxisDescription& operator=(A2lAxisDescription&& other) noexcept;
    ~A2lAxisDescription();

    // Number of points: COM_AXIS from the referenced AXIS_PTS, FIX_AXIS and
    // STD_AXIS the maximum axis points (a fixed axis: the computed count),
    // every other kind 0.
    quint16 size() const;
    // Point i as stored (raw) or as FLOAT64_IEEE physical value; SLONG 0 for
    // other kinds and for a point whose bytes do not lie wholly inside the
    // memory segment.
    A2lVariant data(int i, bool raw) const;
    // The axis conversion's text of the physical value of point i.
    QString dataAsStr(int i) const;
    // The raw and physical points of FIX_AXIS_PAR_DIST or FIX_AXIS_PAR.
    void buildFixAxis();
    // Conversion and AXIS_PTS_REF, then the fixed points; false for kind 0.
    bool resolveReferences(A2lParser& parser);

    qint32 kind() const { return m_kind; }
    const QString& inputQuantity() const { return m_inputQuantity; }
    const QString& conversionName() const { return m_conversionName; }
    const A2lConversion& conversion() const { return m_conversion; }
    quint16 maxAxisPoints() const { return m_maxAxisPoints; }
    double lowerLimit() const { return m_lowerLimit; }
    double upperLimit() const { return m_upperLimit; }
    const QString& axisPointsRef() const { return m_axisPtsRef; }
    const A2lAxisPts& axisPoints() const { return m_axisPts; }
    bool hasExtendedLimits() const { return m_hasExtendedLimits; }
    double extendedLowerLimit() const { return m_extendedLower; }
    double extendedUpperLimit() const { return m_extendedUpper; }
    A2lEndian byteOrder() const { return m_byteOrder; }
    A2lDeposit deposit() const { return m_deposit; }
    const A2lFormat& format() const { return m_format; }
    bool readOnly() const { return m_readOnly; }
    const QString& monotony() const { return m_monotony; }
    const QList<double>& rawPoints() const { return m_rawPoints; }
    const QList<double>& physPoints() const { return m_physPoints; }
    quint32 characteristicAddress() const { return m_characteristicAddress; }
    qint32 axisIndex() const { return m_axisIndex; }
    QSharedPointer<A2lMemSegment> memSegment() const { return m_segment; }

private:
    friend class A2lCharacteristic;

    qint32 m_kind = UNKNOWN_AXIS;
    QSharedPointer<A2lMemSegment> m_segment; // the characteristic's, set when it is resolved
    QString m_inputQuantity;
    QString m_conversionName;
    A2lConversion m_conversion;
    quint16 m_maxAxisPoints = 0;
    double m_lowerLimit = 0.0;
    double m_upperLimit = 0.0;
    QString m_axisPtsRef;
    A2lAxisPts m_axisPts;
    bool m_hasExtendedLimits = false;
    double m_extendedLower = 0.0;
    double m_extendedUpper = 0.0;
    A2lEndian m_byteOrder = A2L_ENDIAN_NONE;
    A2lDeposit m_deposit = A2L_DEPOSIT_NONE;
    A2lFormat m_format;
    bool m_readOnly = false;
    qint16 m_fixDistOffset = 0;
    qint16 m_fixDistDistance = 0;
    quint16 m_fixDistCount = 0;
    qint16 m_fixParOffset = 0;
    qint16 m_fixParShift = 0;
    quint16 m_fixParCount = 0;
    QList<double> m_rawPoints;
    QList<double> m_physPoints;
    QString m_monotony;
    quint32 m_characteristicAddress = 0;
    A2lRecordLayout m_recordLayout; // the characteristic's, set when it is resolved
    qint32 m_axisIndex = 0;
};

#endif // A2LAXISDESCRIPTION_H
