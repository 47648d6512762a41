// KyPMTKCommandSet: the PMTK sentences of MediaTek-based receivers. Runs on
// the GPS source's capture thread.
#ifndef KYPMTKCOMMANDSET_H
#define KYPMTKCOMMANDSET_H

#include "kynmeacommandset.h"

// Sets the report interval with PMTK220 and waits for its acknowledgement.
class KYGPS_EXPORT KyPMTKCommandSet : public KyNMEACommandSet
{
    Q_OBJECT
public:
    KyPMTKCommandSet();

    // "PMTK NMEA command set".
    const QString getObjectText() override;
    // Sends nothing; true.
    bool initializeGPS(KyGPSEventDispatcher* dispatcher, QIODevice& device) override;
    // Sends "PMTK220,<ms>" with ms kept within 100 to 10000; true only when
    // the receiver answers "$PMTK001,220,3*30" (command 220 done). Lines
    // before the answer go to the dispatcher, the answer too; any other
    // "$PMTK001" answer ends the wait with false. Takes at most 5 s, and
    // 100 ms when the receiver stays silent.
    bool setUpdateRate(KyGPSEventDispatcher* dispatcher, QIODevice& device, int updateRateInMs) override;

protected:
    ~KyPMTKCommandSet() override;
};

#endif // KYPMTKCOMMANDSET_H
