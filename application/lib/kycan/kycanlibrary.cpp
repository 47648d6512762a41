// Static objects of the library: its source kinds are registered with the
// source factory when the library loads and leave it when it unloads.
#include "kycanlibrary_p.h"

#include "kycanfdreplayblocksourcedescriptor.h"
#include "kycanfdsourcedescriptor.h"
#include "kycanreplayblocksourcedescriptor.h"
#include "kycansourcedescriptor.h"

namespace {

// One translation unit keeps the registration order.
KyCANSourceDescriptor canSourceDescriptor;
KyCANReplayBlockSourceDescriptor replayBlockDescriptor;
KyCANFDSourceDescriptor canFDSourceDescriptor;
KyCANFDReplayBlockSourceDescriptor canFDReplayBlockDescriptor;

} // namespace

KySourceDescriptor* kyCANSourceDescriptor()
{
    return &canSourceDescriptor;
}

KySourceDescriptor* kyCANReplayBlockSourceDescriptor()
{
    return &replayBlockDescriptor;
}

KySourceDescriptor* kyCANFDSourceDescriptor()
{
    return &canFDSourceDescriptor;
}

KySourceDescriptor* kyCANFDReplayBlockSourceDescriptor()
{
    return &canFDReplayBlockDescriptor;
}
