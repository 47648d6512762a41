// Reading a block over (parser thread).
#include "a2lxxx.h"

#include "a2lparser.h"

// Marks by its mere existence that a block is being read. setup() creates it, clear() drops it,
// and the handlers just answer isValid(), so they accept everything in between and refuse
// otherwise.
class A2lXXXData : public QSharedData
{
};

A2lXXX::A2lXXX() = default;
A2lXXX::A2lXXX(const A2lXXX& other) = default;
A2lXXX& A2lXXX::operator=(const A2lXXX& other) = default;
A2lXXX::~A2lXXX() = default;

void A2lXXX::clear()
{
    d = nullptr;
}

bool A2lXXX::isValid() const
{
    return d.constData() != nullptr;
}

bool A2lXXX::setup(A2lParser& parser)
{
    // Read only to move past it; the word is not checked.
    QString keyword;
    if (!parser.readIdent(keyword))
        return false;
    d = new A2lXXXData;
    return true;
}

bool A2lXXX::resolveReferences(A2lParser&)
{
    return isValid();
}

bool A2lXXX::handleBegin(A2lParser&, A2lToken&)
{
    return isValid();
}

bool A2lXXX::handleEnd(A2lParser&, A2lToken&)
{
    return isValid();
}

bool A2lXXX::handleToken(A2lParser&, A2lToken&)
{
    return isValid();
}
