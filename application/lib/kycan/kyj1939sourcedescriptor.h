#ifndef KYJ1939SOURCEDESCRIPTOR_H
#define KYJ1939SOURCEDESCRIPTOR_H

#include "kycan_global.h"
#include "kycanstackedsourcedescriptor.h"

// The "j1939-tp" source kind ("J1939 Transport Protocol" in the menu
// for adding sources).
class KYCAN_EXPORT KyJ1939SourceDescriptor : public KyCANStackedSourceDescriptor
{
    Q_OBJECT
public:
    KyJ1939SourceDescriptor();

protected:
    KyCANStackedSource* newSource(KyProject* project, KyCANSource* canSource) override;
};

// The library's static instance.
KYCAN_EXPORT KySourceDescriptor* kyJ1939SourceDescriptor();

#endif // KYJ1939SOURCEDESCRIPTOR_H
