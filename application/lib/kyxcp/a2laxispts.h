// A2lAxisPts: one AXIS_PTS block of an A2L description, axis points in ECU
// memory that curves and maps share, read out of the memory image through
// the object's record layout. Read on the parser's thread; copies share their
// data, the resolved references included.
#ifndef A2LAXISPTS_H
#define A2LAXISPTS_H

#include "a2lcomponentbase.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

class A2lAxisPtsPrivate;

class KYXCP_EXPORT A2lAxisPts : public A2lComponentBase
{
public:
    A2lAxisPts();
    A2lAxisPts(const A2lAxisPts& other);
    A2lAxisPts& operator=(const A2lAxisPts& other);
    ~A2lAxisPts() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    quint16 MaxAxisPoints() const;
    quint32 ecuAddress() const;

    // Axis point i (from 0) in the data type of the layout's AXIS_PTS_X
    // record: raw, or as a FLOAT64_IEEE physical value. A point that lies
    // outside its memory segment, a layout without AXIS_PTS_X and an object
    // whose references are not resolved read SLONG 0. The index is not
    // limited by MaxAxisPoints(); callers stay below it.
    A2lVariant data(int i, bool raw) const;
    // The conversion's text of the physical value of point i.
    QString dataAsStr(int i) const;

private:
    QExplicitlySharedDataPointer<A2lAxisPtsPrivate> d;
};

#endif // A2LAXISPTS_H
