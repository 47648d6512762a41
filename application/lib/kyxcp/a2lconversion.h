// A2lConversion: one COMPU_METHOD block of an A2L description: raw <-> physical
// for LINEAR and RAT_FUNC and the display text of a value. Built on the
// parser's thread; copies share their data, the resolved table included.
#ifndef A2LCONVERSION_H
#define A2LCONVERSION_H

#include "a2lcomponentbase.h"
#include "a2lformat.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

class A2lConversionPrivate;

class KYXCP_EXPORT A2lConversion : public A2lComponentBase
{
public:
    enum Type { IDENTICAL = 0, FORM = 1, LINEAR = 2, RAT_FUNC = 3, TAB_INTP = 4, TAB_NOINTP = 5, TAB_VERB = 6 };

    A2lConversion();
    A2lConversion(const A2lConversion& other);
    A2lConversion& operator=(const A2lConversion& other);
    ~A2lConversion() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    Type type() const;
    QString unit() const;
    A2lFormat format() const;

    // Physical value of a raw value and back. LINEAR and RAT_FUNC compute;
    // every other kind (and a conversion without data) passes the value through.
    double raw2phy(double raw) const;
    double phy2raw(double phys) const;

    // Display text: the table text for TAB_VERB when a pair matches, else the
    // method's display format applied to the value.
    QString convertToString(const A2lVariant& value) const;

private:
    QExplicitlySharedDataPointer<A2lConversionPrivate> d;
};

#endif // A2LCONVERSION_H
