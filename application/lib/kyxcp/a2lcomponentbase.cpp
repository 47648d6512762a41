// Default handlers of the A2L model objects (parser thread).
#include "a2lcomponentbase.h"

A2lComponentBase::~A2lComponentBase() = default;

bool A2lComponentBase::resolveReferences(A2lParser&)
{
    return true;
}

bool A2lComponentBase::handleBegin(A2lParser&, A2lToken&)
{
    return true;
}

bool A2lComponentBase::handleEnd(A2lParser&, A2lToken&)
{
    return true;
}

bool A2lComponentBase::handleToken(A2lParser&, A2lToken&)
{
    return true;
}
