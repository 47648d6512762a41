#include "kycanfdreplayblocksource.h"

#include "kycanfdsource.h"
#include "kycanlibrary_p.h"

KyCANFDReplayBlockSource::KyCANFDReplayBlockSource(KyProject* project, KyCANFDSource* canFDSource, KyLogDataFile* logFile)
    : KyCANReplayBlockSourceBase(project, canFDSource, logFile, "CAN FD", QStringLiteral("canfd_source_id"))
{
}

KyCANFDReplayBlockSource::~KyCANFDReplayBlockSource() = default;

KyReference<KyCANFDSource> KyCANFDReplayBlockSource::getCANFDSource() const
{
    return KyReference<KyCANFDSource>(static_cast<KyCANFDSource*>(getSource().data()));
}

KyCANSourceBase* KyCANFDReplayBlockSource::acceptSource(KySource* source) const
{
    return qobject_cast<KyCANFDSource*>(source);
}

KySourceDescriptor* KyCANFDReplayBlockSource::getDescriptor() const
{
    return kyCANFDReplayBlockSourceDescriptor();
}

QString KyCANFDReplayBlockSource::getType()
{
    return QStringLiteral("can-fd-replay-block");
}
