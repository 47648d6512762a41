#ifndef KYISO15765SOURCEDESCRIPTOR_H
#define KYISO15765SOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kycanstackedsourcedescriptor.h"

// The "iso15765-tp" source kind ("ISO15765 Transport Protocol" in the menu
// for adding sources).
class KYCAN_EXPORT KyISO15765SourceDescriptor : public KyCANStackedSourceDescriptor
{
    Q_OBJECT
public:
    KyISO15765SourceDescriptor();

protected:
    KyCANStackedSource* newSource(KyProject* project, KyCANSource* canSource) override;
};

// The library's static instance.
KYCAN_EXPORT KySourceDescriptor* kyISO15765SourceDescriptor();

#endif // KYISO15765SOURCEDESCRIPTOR_H
