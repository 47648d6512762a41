// Static objects of the library: its source kinds are registered with the
// source factory when the library loads and leave it when it unloads.
#include "kycanlibrary_p.h"

#include "kycanascimporter.h"
#include "kycanblfimporter.h"
#include "kycanfdreplayblocksourcedescriptor.h"
#include "kycanfdsourcedescriptor.h"
#include "kycanreplayblocksourcedescriptor.h"
#include "kycansourcedescriptor.h"
#include "kyglobalimporterfactory.h"
#include "kyiso15765sourcedescriptor.h"
#include "kyj1939sourcedescriptor.h"

namespace {

// One translation unit keeps the registration order.
KyCANSourceDescriptor canSourceDescriptor;
KyCANReplayBlockSourceDescriptor replayBlockDescriptor;
KyCANFDSourceDescriptor canFDSourceDescriptor;
KyCANFDReplayBlockSourceDescriptor canFDReplayBlockDescriptor;
KyISO15765SourceDescriptor iso15765SourceDescriptor;
KyJ1939SourceDescriptor j1939SourceDescriptor;

// The session importers of CAN logs, in menu order.
struct ImporterRegistration {
    ImporterRegistration()
    {
        KyGlobalImporterFactory::instance()->addImporter(KyReference<KyGlobalImporter>(new KyCANAscImporter));
        KyGlobalImporterFactory::instance()->addImporter(KyReference<KyGlobalImporter>(new KyCANBLFImporter));
    }
} importerRegistration;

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

KySourceDescriptor* kyISO15765SourceDescriptor()
{
    return &iso15765SourceDescriptor;
}

KySourceDescriptor* kyJ1939SourceDescriptor()
{
    return &j1939SourceDescriptor;
}
