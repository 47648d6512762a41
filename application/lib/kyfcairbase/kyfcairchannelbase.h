// KyFCAirChannelBase: the common part of a FlexCard AIR driver's channels:
// one counted reference that keeps the channel's device alive. A value
// type; copies on any thread.
#ifndef KYFCAIRCHANNELBASE_H
#define KYFCAIRCHANNELBASE_H

#include "kyfcairbase_global.h"
#include "kyfcairdevice.h"

#include "kyreference.h"

class KYFCAIRBASE_EXPORT KyFCAirChannelBase
{
public:
    // Adopts device (a new, floating device's first reference, otherwise
    // one more).
    explicit KyFCAirChannelBase(KyFCAirDevice* device);
    KyFCAirChannelBase(const KyFCAirChannelBase& other);
    KyFCAirChannelBase& operator=(const KyFCAirChannelBase& other);
    // Releases the reference.
    virtual ~KyFCAirChannelBase();

    KyFCAirDevice* device() const { return m_device.data(); }

private:
    KyReference<KyFCAirDevice> m_device;
};

#endif // KYFCAIRCHANNELBASE_H
