#ifndef KYCANSOURCEPRIVATE_H
#define KYCANSOURCEPRIVATE_H

#include "kycansourcebaseprivate.h"
#include "kycansourceqmlproxy.h"

// State of a KyCANSource: the shared state and the bit timing; GUI thread.
class KYCAN_EXPORT KyCANSourcePrivate : public KyCANSourceBasePrivate
{
public:
    using KyCANSourceBasePrivate::KyCANSourceBasePrivate;

    int bitRate = 500000;     // bit/s
    int samplePoint = 70;     // percent
    int sjw = 1;              // bits
    // What QML sees of the source (getQMLProxy); made by the source.
    KyReference<KyCANSourceQMLProxy> qmlProxy;
};

#endif // KYCANSOURCEPRIVATE_H
