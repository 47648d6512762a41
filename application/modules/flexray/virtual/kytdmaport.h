#ifndef KYTDMAPORT_H
#define KYTDMAPORT_H

#include <QtCore/QString>

class KyFlexRayEvent;

// What the emulated FlexRay cluster needs of a channel attached to it. The
// list of ports is fixed when the emulator is created; the cycle thread calls
// isTDMAActive and deliverTDMAEvent on its own thread, setTDMAError is
// called on the sender's thread.
class KyTDMAPort
{
public:
    // Whether the channel takes part in the cluster now (lock-free).
    virtual bool isTDMAActive() const = 0;
    // Queues the event for the channel's reader without waiting (a full
    // queue drops it). The port takes its own reference.
    virtual void deliverTDMAEvent(KyFlexRayEvent* event) = 0;
    // The failure text of a transmission, for the calling thread.
    virtual void setTDMAError(const QString& text) = 0;

protected:
    ~KyTDMAPort() = default;
};

#endif // KYTDMAPORT_H
