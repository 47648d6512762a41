// A2lCompuVtab: one COMPU_VTAB block of an A2L description (raw values to
// texts). Built on the parser's thread; copies share their data.
#ifndef A2LCOMPUVTAB_H
#define A2LCOMPUVTAB_H

#include "a2lcomponentbase.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

class A2lCompuVtabPrivate;

class KYXCP_EXPORT A2lCompuVtab : public A2lComponentBase
{
public:
    enum Type { TAB_VERB = 0 };

    A2lCompuVtab();
    A2lCompuVtab(const A2lCompuVtab& other);
    A2lCompuVtab& operator=(const A2lCompuVtab& other);
    ~A2lCompuVtab() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    // The pair count as declared in the block.
    quint16 NumberValuePairs() const;
    // Pair i, 0 <= i < NumberValuePairs(); 0 and an empty text outside.
    double getInVal(int i) const;
    QString getOutVal(int i) const;

private:
    QExplicitlySharedDataPointer<A2lCompuVtabPrivate> d;
};

#endif // A2LCOMPUVTAB_H
