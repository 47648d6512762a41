// A2lAxisPts: one AXIS_PTS block of an A2L description, axis points in ECU
// memory that curves and maps share (COM_AXIS). Built on the parser's thread;
// copies share their data, the resolved references included, and the memory
// segment by pointer.
#ifndef A2LAXISPTS_H
#define A2LAXISPTS_H

#include "a2lcomponentbase.h"
#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lrecordlayout.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

class A2lAxisPtsPrivate;
class A2lMemSegment;

class KYXCP_EXPORT A2lAxisPts : public A2lComponentBase
{
public:
    A2lAxisPts();
    A2lAxisPts(const A2lAxisPts& other);
    A2lAxisPts& operator=(const A2lAxisPts& other);
    ~A2lAxisPts() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    // Conversion, record layout and the memory segment of the address (a
    // 4 KiB page when no segment holds it); always true.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    quint32 ecuAddress() const;
    QString depositName() const;
    QString conversionName() const;
    quint16 MaxAxisPoints() const;
    A2lDeposit deposit() const;
    A2lEndian byteOrder() const;
    A2lFormat format() const;
    A2lConversion conversion() const;
    A2lRecordLayout recordLayout() const;
    QSharedPointer<A2lMemSegment> memSegment() const;

    // Axis point i (from 0) as stored (raw) or as FLOAT64_IEEE physical value.
    // The index is not checked against MaxAxisPoints(). A point reads as
    // SLONG 0 before resolution, without an AXIS_PTS_X record in the layout,
    // and when its bytes do not lie wholly inside the memory segment.
    A2lVariant data(int i, bool raw) const;
    // The conversion's text of the physical value of point i.
    QString dataAsStr(int i) const;

private:
    QExplicitlySharedDataPointer<A2lAxisPtsPrivate> d;
};

#endif // A2LAXISPTS_H
