// The object that reads a block of the description over and keeps nothing
// (FUNCTION, GROUP, foreign IF_DATA sections, ...). Implicitly shared value;
// parser thread.
#ifndef A2LXXX_H
#define A2LXXX_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"

#include <QtCore/QSharedDataPointer>

class A2lXXXData;

class KYXCP_EXPORT A2lXXX : public A2lComponentBase
{
public:
    A2lXXX();
    A2lXXX(const A2lXXX& other);
    A2lXXX& operator=(const A2lXXX& other);
    ~A2lXXX() override;

    void clear() override;
    // Reads the block keyword and makes the (empty) data.
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    // True while the object has data: everything in the block is accepted.
    bool resolveReferences(A2lParser& parser) override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

private:
    QSharedDataPointer<A2lXXXData> d;
};

#endif // A2LXXX_H
