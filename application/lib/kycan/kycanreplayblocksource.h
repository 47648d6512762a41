#ifndef KYCANREPLAYBLOCKSOURCE_H
#define KYCANREPLAYBLOCKSOURCE_H

#include "kycan_global.h"
#include "kycanreplayblocksourcebase.h"

class KyCANSource;

// Sends the frames of one recorded CAN packet log ("clg") onto the bus of
// a CAN source while the project is active (see KyCANReplayBlockSourceBase).
// Made by dropping the log data file onto the source.
class KYCAN_EXPORT KyCANReplayBlockSource : public KyCANReplayBlockSourceBase
{
    Q_OBJECT
public:
    // Either argument may be null.
    KyCANReplayBlockSource(KyProject* project, KyCANSource* canSource, KyLogDataFile* logFile);

    KyReference<KyCANSource> getCANSource() const;

    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

protected:
    ~KyCANReplayBlockSource() override;
    KyCANSourceBase* acceptSource(KySource* source) const override;
};

#endif // KYCANREPLAYBLOCKSOURCE_H
