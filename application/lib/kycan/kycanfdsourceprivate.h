#ifndef KYCANFDSOURCEPRIVATE_H
#define KYCANFDSOURCEPRIVATE_H

#include "kycansourcebaseprivate.h"
#include "kycansourceqmlproxy.h"

// State of a KyCANFDSource: the shared state and both bit timings; GUI
// thread.
class KYCAN_EXPORT KyCANFDSourcePrivate : public KyCANSourceBasePrivate
{
public:
    using KyCANSourceBasePrivate::KyCANSourceBasePrivate;

    int arbitrationBitRate = 500000; // bit/s, nominal phase
    int arbitrationSamplePoint = 70; // percent
    int arbitrationSjw = 1;          // bits
    int dataBitRate = 1000000;       // bit/s, data phase
    int dataSamplePoint = 70;        // percent
    int dataSjw = 1;                 // bits
    bool nonIsoMode = false;
    // What QML sees of the source (getQMLProxy); made by the source.
    KyReference<KyCANFDSourceQMLProxy> qmlProxy;
};

#endif // KYCANFDSOURCEPRIVATE_H
