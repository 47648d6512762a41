/*
 * Gives the source kind its identifier and display name, and creates a source on top of a CAN
 * source.
 */
#include "kyiso15765sourcedescriptor.h"

#include "kyiso15765source.h"

KyISO15765SourceDescriptor::KyISO15765SourceDescriptor()
    : KyCANStackedSourceDescriptor(QStringLiteral("iso15765-tp"), QStringLiteral("ISO15765 Transport Protocol"))
{
}

KyCANStackedSource* KyISO15765SourceDescriptor::newSource(KyProject* project, KyCANSource* canSource)
{
    return new KyISO15765Source(project, canSource);
}
