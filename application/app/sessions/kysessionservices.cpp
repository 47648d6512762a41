#include "kysessionservices.h"

namespace {
KySessionServices& registered()
{
    static KySessionServices s;
    return s;
}
} // namespace

const KySessionServices& KySessionServices::current()
{
    return registered();
}

KySessionServices KySessionServices::setCurrent(const KySessionServices& services)
{
    KySessionServices previous = registered();
    registered() = services;
    return previous;
}
