/*
 * Ties the kind "can-dbc", the file suffix "dbc" and a display name together in the base class,
 * and makes the matching component for a project.
 */
#include "kyvectordbccomponentdescriptor.h"

#include "kyvectordbccomponent.h"

KyVectorDBCComponentDescriptor::KyVectorDBCComponentDescriptor()
    : KySAEDBCComponentDescriptor(QStringLiteral("can-dbc"), QStringLiteral("dbc"), QStringLiteral("Vector Signal Database"))
{
}

KySAEDBCComponent* KyVectorDBCComponentDescriptor::newComponent(KyProject* project)
{
    return new KyVectorDBCComponent(project);
}

// Registered with the factory while the library is loaded.
static KyVectorDBCComponentDescriptor vectorDBCComponentDescriptor;
