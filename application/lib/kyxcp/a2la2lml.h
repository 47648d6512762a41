// The object built for an A2ML block: the block is read over and nothing of
// it stays. Implicitly shared value; parser thread.
#ifndef A2LA2LML_H
#define A2LA2LML_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"

#include <QtCore/QSharedDataPointer>

class A2lA2lMLData;

class KYXCP_EXPORT A2lA2lML : public A2lComponentBase
{
public:
    A2lA2lML();
    A2lA2lML(const A2lA2lML& other);
    A2lA2lML& operator=(const A2lA2lML& other);
    ~A2lA2lML() override;

    void clear() override;
    // Makes the (empty) data and reads nothing: the keyword the parser state
    // handed back arrives as the block's first identifier.
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    // True while the object has data: everything in the block is accepted.
    bool resolveReferences(A2lParser& parser) override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

private:
    QSharedDataPointer<A2lA2lMLData> d;
};

#endif // A2LA2LML_H
