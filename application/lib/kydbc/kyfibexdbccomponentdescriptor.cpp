#include "kyfibexdbccomponentdescriptor.h"

#include "kyfibexdbccomponent.h"

KyFibexDBCComponentDescriptor::KyFibexDBCComponentDescriptor()
    : KySAEDBCComponentDescriptor(QStringLiteral("fibex-dbc"), QStringLiteral("xml"), QStringLiteral("Fibex Signal Database"))
{
}

KySAEDBCComponent* KyFibexDBCComponentDescriptor::newComponent(KyProject* project)
{
    return new KyFibexDBCComponent(project);
}

// Registered with the factory while the library is loaded.
static KyFibexDBCComponentDescriptor fibexDBCComponentDescriptor;
