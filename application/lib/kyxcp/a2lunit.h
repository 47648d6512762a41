// A UNIT of the description. Implicitly shared value; parser thread while
// the description is read.
#ifndef A2LUNIT_H
#define A2LUNIT_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"

#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class A2lUnitData;

class KYXCP_EXPORT A2lUnit : public A2lComponentBase
{
public:
    enum Kind : qint32 { DERIVED = 0, EXTENDED_SI = 1 };

    A2lUnit();
    A2lUnit(const A2lUnit& other);
    A2lUnit& operator=(const A2lUnit& other);
    ~A2lUnit() override;

    void clear() override;
    // UNIT, name, long identifier, display text and kind. SI_EXPONENTS,
    // REF_UNIT and UNIT_CONVERSION are accepted and dropped.
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    // At the unit's own /end it registers with the current module.
    bool handleEnd(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    QString display() const;
    Kind kind() const;

private:
    QSharedDataPointer<A2lUnitData> d;
};

#endif // A2LUNIT_H
