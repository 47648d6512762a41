#ifndef KYCANFLAGS_H
#define KYCANFLAGS_H

#include "kylib_global.h"

#include <QtCore/QObject>

// Interface base that scopes the result codes of CAN reads and sends. It has
// no data and no virtual operations; KyCANChannel and KyCANInterface derive
// from it so that callers write KyCANFlags::ReadTimeout and the like.
class KYLIB_EXPORT KyCANFlags
{
public:
    enum ReadResult {
        ReadOk = 0,       // a frame was delivered
        ReadTimeout = -1, // no frame within the time-out
        ReadError = -2    // channel not open, driver error
    };

    enum SendResult {
        SendOk = 0,                // accepted for sending
        SendTimeout = -1,          // timed out waiting for the bus or a queue
        SendQueueFull = -2,        // transmit queue full (time-out 0) or driver failure
        SendInvalidParameter = -3, // length not allowed, no standard or extended flag
        SendNotOnBus = -4          // not open, not on bus, bus-off or other failure
    };

    virtual ~KyCANFlags() = default;
};

#define KyCANFlags_iid "com.drevant.sae.CANFlags"
Q_DECLARE_INTERFACE(KyCANFlags, KyCANFlags_iid)

#endif // KYCANFLAGS_H
