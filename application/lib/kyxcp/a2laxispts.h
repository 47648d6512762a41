// An AXIS_PTS of the description: axis points in ECU memory that curves and
// maps share, read out of the memory image through its record layout.
// Implicitly shared value; built on the parser thread, then read by the
// thread that owns the parser.
#ifndef A2LAXISPTS_H
#define A2LAXISPTS_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"
#include "a2lvariant.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

class A2lAxisPtsData;
class A2lConversion;
class A2lFormat;
class A2lMemSegment;
class A2lRecordLayout;

class KYXCP_EXPORT A2lAxisPts : public A2lComponentBase
{
public:
    A2lAxisPts();
    A2lAxisPts(const A2lAxisPts& other);
    A2lAxisPts& operator=(const A2lAxisPts& other);
    ~A2lAxisPts() override;

    void clear() override;
    // AXIS_PTS, name, long identifier, ECU address, input quantity, deposit
    // (record layout) name, maximum difference, conversion name, maximum
    // number of axis points, lower and upper limit.
    bool setup(A2lParser& parser) override;
    // Looks up the conversion, the record layout and the memory segment that
    // holds the address (the module makes a 4 KiB page when none does); all
    // written into the shared data. Unknown names are warnings. Always true.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    // A nested FORMULA block must start with a string.
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    // At the object's own /end it registers with the current module.
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    // Keywords of the AXIS_PTS block itself; identifiers of nested blocks
    // are dropped.
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    quint32 ecuAddress() const;
    QString inputQuantity() const;
    QString depositName() const;
    QString conversionName() const;
    quint16 MaxAxisPoints() const;
    double lowerLimit() const;
    double upperLimit() const;
    double maxDiff() const;
    bool hasExtendedLimits() const;
    double extendedLowerLimit() const;
    double extendedUpperLimit() const;
    quint16 ecuAddressExtension() const;
    bool hasEcuAddressExtension() const;
    A2lDeposit deposit() const;
    A2lEndian byteOrder() const;
    A2lFormat format() const;
    QString symbolLinkName() const;
    qint16 symbolLinkOffset() const;
    A2lConversion conversion() const;
    A2lRecordLayout recordLayout() const;
    QSharedPointer<A2lMemSegment> memSegment() const;

    // Axis point i (from 0), not limited by MaxAxisPoints(): the element of
    // the layout's AXIS_PTS_X type at ECU address + offset + i * size, in the
    // segment's byte order; with raw false its physical value as FLOAT64.
    // A point outside its segment, before resolution or without an
    // AXIS_PTS_X record reads SLONG 0.
    A2lVariant data(int i, bool raw) const;
    // The conversion's text of the physical value of point i.
    QString dataAsStr(int i) const;

private:
    QExplicitlySharedDataPointer<A2lAxisPtsData> d;
};

#endif // A2LAXISPTS_H
