// Shared by the vendor CAN driver benchmarks (bench_vendorcan).
#ifndef BENCHVENDORCAN_H
#define BENCHVENDORCAN_H

#include "kycandriver.h"
#include "kycandriverfactory.h"

#include <QtCore/QLatin1String>

// Frames written on channel 0 and read on channel 1 per round.
constexpr int FramesPerRound = 1000;

// The factory's driver of that name (the plug-ins load from plugins/can).
inline KyCANDriver* driverNamed(const char* name)
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String(name))
            return d;
    }
    return nullptr;
}

#endif // BENCHVENDORCAN_H
