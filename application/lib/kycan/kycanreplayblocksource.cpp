#include "kycanreplayblocksource.h"

#include "kycansource.h"
#include "kycanlibrary_p.h"

KyCANReplayBlockSource::KyCANReplayBlockSource(KyProject* project, KyCANSource* canSource, KyLogDataFile* logFile)
    : KyCANReplayBlockSourceBase(project, canSource, logFile, "CAN", QStringLiteral("can_source_id"))
{
}

KyCANReplayBlockSource::~KyCANReplayBlockSource() = default;

KyReference<KyCANSource> KyCANReplayBlockSource::getCANSource() const
{
    return KyReference<KyCANSource>(static_cast<KyCANSource*>(getSource().data()));
}

KyCANSourceBase* KyCANReplayBlockSource::acceptSource(KySource* source) const
{
    return qobject_cast<KyCANSource*>(source);
}

KySourceDescriptor* KyCANReplayBlockSource::getDescriptor() const
{
    return kyCANReplayBlockSourceDescriptor();
}

QString KyCANReplayBlockSource::getType()
{
    return QStringLiteral("can-replay-block");
}
