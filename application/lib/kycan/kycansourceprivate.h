#ifndef KYCANSOURCEPRIVATE_H
#define KYCANSOURCEPRIVATE_H

#include "kycansourcebaseprivate.h"

// State of a KyCANSource: the shared state and the bit timing; GUI thread.
class KYCAN_EXPORT KyCANSourcePrivate : public KyCANSourceBasePrivate
{
public:
    using KyCANSourceBasePrivate::KyCANSourceBasePrivate;

    int bitRate = 500000;     // bit/s
    int samplePoint = 70;     // percent
    int sjw = 1;              // bits
};

#endif // KYCANSOURCEPRIVATE_H
