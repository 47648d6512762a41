#include "kypelkoradbccomponent.h"

#include "kypelkoradbcparser.h"

KyPelkoraDBCComponent::KyPelkoraDBCComponent(KyProject* project)
    : KySAEDBCComponent(project, QStringLiteral("pelkora-dbc"))
{
}

KyPelkoraDBCComponent::~KyPelkoraDBCComponent() = default;

KyReference<KyDBCParser> KyPelkoraDBCComponent::createParser(KyCANDBC* dbc)
{
    return KyReference<KyDBCParser>(new KyPelkoraDBCParser(KyReference<KyCANDBC>(dbc)));
}
