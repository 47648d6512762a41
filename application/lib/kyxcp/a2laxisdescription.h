// One AXIS_DESCR of a characteristic: the number of axis points and each
// point's value and text. Plain value held in the characteristic's shared
// data; built on the parser thread, then read by the parser's owner.
#ifndef A2LAXISDESCRIPTION_H
#define A2LAXISDESCRIPTION_H

#include "kyxcp_global.h"

#include "a2laxispts.h"
#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lrecordlayout.h"
#include "a2lvariant.h"

#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

class A2lMemSegment;
class A2lParser;

class KYXCP_EXPORT A2lAxisDescription
{
public:
    enum Kind : qint32 {
        UNKNOWN_AXIS = 0, // the kind word was not recognised
        CURVE_AXIS = 1,
        COM_AXIS = 2,
        FIX_AXIS = 3,
        RES_AXIS = 4,
        STD_AXIS = 5
    };

    A2lAxisDescription();
    A2lAxisDescription(const A2lAxisDescription& other);
    A2lAxisDescription(A2lAxisDescription&& other) noexcept;
    A2lAxisDescription& operator=(const A2lAxisDescription& other);
    A2lAxisDescription& operator=(A2lAxisDescription&& other) noexcept;
    ~A2lAxisDescription();

    // COM_AXIS: the referenced axis points' maximum; FIX_AXIS and STD_AXIS:
    // the maximum axis points; any other kind 0.
    quint16 size() const;
    // Point i: raw (typed) or physical (FLOAT64). Points of a kind without
    // stored points, outside the memory segment or of a fixed axis beyond
    // its count read SLONG 0.
    A2lVariant data(int i, bool raw) const;
    // The physical value of point i through the axis conversion's text.
    QString dataAsStr(int i) const;
    // Raw and physical points of FIX_AXIS_PAR_DIST or FIX_AXIS_PAR.
    void buildFixAxis();
    // Conversion and axis points lookups, then buildFixAxis; false for kind 0.
    bool resolveReferences(A2lParser& parser);

    // Fields (read by the characteristic from the AXIS_DESCR block).
    qint32 kind = UNKNOWN_AXIS;
    QSharedPointer<A2lMemSegment> memSegment;
    QString inputQuantity;
    QString conversionName;
    A2lConversion conversion;
    quint16 maxAxisPoints = 0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    QString axisPtsRef;
    A2lAxisPts axisPts;
    bool hasExtendedLimits = false;
    double extendedLowerLimit = 0.0;
    double extendedUpperLimit = 0.0;
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    A2lDeposit deposit = A2L_DEPOSIT_NONE;
    A2lFormat format;
    bool readOnly = false;
    qint16 fixAxisParDistOffset = 0;
    qint16 fixAxisParDistDistance = 0;
    quint16 fixAxisParDistCount = 0;
    qint16 fixAxisParOffset = 0;
    qint16 fixAxisParShift = 0;
    quint16 fixAxisParCount = 0;
    QList<double> rawPoints;
    QList<double> physPoints;
    QString monotony;
    quint32 characteristicAddress = 0;
    A2lRecordLayout recordLayout;
    qint32 axisIndex = 0; // 0 for the characteristic's first AXIS_DESCR
};

#endif // A2LAXISDESCRIPTION_H
