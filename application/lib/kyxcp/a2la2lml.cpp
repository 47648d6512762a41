// Reading an A2ML block over (parser thread).
#include "a2la2lml.h"

#include "a2lparser.h"

class A2lA2lMLData : public QSharedData
{
};

A2lA2lML::A2lA2lML() = default;
A2lA2lML::A2lA2lML(const A2lA2lML& other) = default;
A2lA2lML& A2lA2lML::operator=(const A2lA2lML& other) = default;
A2lA2lML::~A2lA2lML() = default;

void A2lA2lML::clear()
{
    d = nullptr;
}

bool A2lA2lML::isValid() const
{
    return d.constData() != nullptr;
}

bool A2lA2lML::setup(A2lParser&)
{
    d = new A2lA2lMLData;
    return true;
}

bool A2lA2lML::resolveReferences(A2lParser&)
{
    return isValid();
}

bool A2lA2lML::handleBegin(A2lParser&, A2lToken&)
{
    return isValid();
}

bool A2lA2lML::handleEnd(A2lParser&, A2lToken&)
{
    return isValid();
}

bool A2lA2lML::handleToken(A2lParser&, A2lToken&)
{
    return isValid();
}
