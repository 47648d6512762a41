// Static objects of the library: its source kinds are registered with the
// source factory when the library loads and leave it when it unloads.
#include "kycanlibrary_p.h"

#include "kycanreplayblocksourcedescriptor.h"
#include "kycansourcedescriptor.h"

namespace {

// One translation unit keeps the registration order.
KyCANSourceDescriptor canSourceDescriptor;
KyCANReplayBlockSourceDescriptor replayBlockDescriptor;

} // namespace

KySourceDescriptor* kyCANSourceDescriptor()
{
    return &canSourceDescriptor;
}

KySourceDescriptor* kyCANReplayBlockSourceDescriptor()
{
    return &replayBlockDescriptor;
}
