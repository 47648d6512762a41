#ifndef KYCANFDREPLAYBLOCKSOURCE_H
#define KYCANFDREPLAYBLOCKSOURCE_H

#include "kycan_global.h"
#include "kycanreplayblocksourcebase.h"

class KyCANFDSource;

// Sends the frames of one recorded CAN FD packet log ("cfd") onto the bus of
// a CAN FD source while the project is active (see KyCANReplayBlockSourceBase).
// Made by dropping the log data file onto the source.
class KYCAN_EXPORT KyCANFDReplayBlockSource : public KyCANReplayBlockSourceBase
{
    Q_OBJECT
public:
    // Either argument may be null.
    KyCANFDReplayBlockSource(KyProject* project, KyCANFDSource* canFDSource, KyLogDataFile* logFile);

    KyReference<KyCANFDSource> getCANFDSource() const;

    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

protected:
    ~KyCANFDReplayBlockSource() override;
    KyCANSourceBase* acceptSource(KySource* source) const override;
};

#endif // KYCANFDREPLAYBLOCKSOURCE_H
