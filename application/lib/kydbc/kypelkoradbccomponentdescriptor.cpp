#include "kypelkoradbccomponentdescriptor.h"

#include "kypelkoradbccomponent.h"

KyPelkoraDBCComponentDescriptor::KyPelkoraDBCComponentDescriptor()
    : KySAEDBCComponentDescriptor(QStringLiteral("pelkora-dbc"), QStringLiteral("kyl"), QStringLiteral("Pelkora Signal Database"))
{
}

KySAEDBCComponent* KyPelkoraDBCComponentDescriptor::newComponent(KyProject* project)
{
    return new KyPelkoraDBCComponent(project);
}

// Registered with the factory while the library is loaded.
static KyPelkoraDBCComponentDescriptor pelkoraDBCComponentDescriptor;
