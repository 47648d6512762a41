/*
 * Creates a KyJ1939Source stacked on an existing CAN source; the base class gets the kind's key
 * and title.
 */
#include "kyj1939sourcedescriptor.h"

#include "kyj1939source.h"

KyJ1939SourceDescriptor::KyJ1939SourceDescriptor()
    : KyCANStackedSourceDescriptor(QStringLiteral("j1939-tp"), QStringLiteral("J1939 Transport Protocol"))
{
}

KyCANStackedSource* KyJ1939SourceDescriptor::newSource(KyProject* project, KyCANSource* canSource)
{
    return new KyJ1939Source(project, canSource);
}
