// KySiRFCommandSet: the SiRF sentences of SiRF-based receivers. Runs on the
// GPS source's capture thread.
#ifndef KYSIRFCOMMANDSET_H
#define KYSIRFCOMMANDSET_H

#include "kynmeacommandset.h"

// Sets the report interval of messages 0 to 4 (GGA, GLL, GSA, GSV, RMC)
// with PSRF103; the receiver sends no acknowledgement.
class KYGPS_EXPORT KySiRFCommandSet : public KyNMEACommandSet
{
    Q_OBJECT
public:
    KySiRFCommandSet();

    // "SiRF NMEA command set".
    const QString getObjectText() override;
    // Sends nothing; true.
    bool initializeGPS(KyGPSEventDispatcher* dispatcher, QIODevice& device) override;
    // Sends "PSRF103,<nn>,00,<rr>" for messages 00 to 04, the rate in whole
    // seconds (updateRateInMs / 1000) kept within 1 to 255; true when all
    // five went out, false at the first that did not. The dispatcher is not
    // used.
    bool setUpdateRate(KyGPSEventDispatcher* dispatcher, QIODevice& device, int updateRateInMs) override;

protected:
    ~KySiRFCommandSet() override;
};

#endif // KYSIRFCOMMANDSET_H
