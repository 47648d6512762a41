#ifndef KYFLEXRAYTDMAEMU_H
#define KYFLEXRAYTDMAEMU_H

#include "kyobject.h"
#include "kytdmaconfig.h"

#include <QtCore/QList>
#include <QtCore/QMutex>

#include <memory>

class KyFlexRayEvent;
class KyTDMACycleThread;
class KyTDMAPort;

// One emulated FlexRay cluster: the configuration of its first activation
// and the cycle thread that runs it. Counted; created by the virtual driver
// for the first activation and held by the driver and every active channel.
// The last reference stops the cycle thread (waiting for it) and releases
// the events still in its slot tables.
//
// Threads: configure runs under the driver's mutex; queueTransmission on
// the senders' threads; getCycleTimeInUs anywhere.
class KyFlexRayTDMAEmu : public KyObject
{
    Q_OBJECT
public:
    // ports: the driver's channels, fixed for the emulator's life.
    explicit KyFlexRayTDMAEmu(const QList<KyTDMAPort*>& ports);

    const QString getObjectText() override;

    // First call: keeps the configuration and starts the cycle thread, or
    // refuses a configuration that cannot be timed (KyTDMATiming). Later
    // calls: true when baud rate, slot counts and macroticks per cycle agree
    // with the first; the first configuration stays in force.
    bool configure(const KyTDMAConfig& config);

    // The cycle clock in us (0 before the first configuration).
    qint64 getCycleTimeInUs() const;
    // The configuration in force (defaults before the first configuration).
    KyTDMAConfig config() const;
    // The timing in force (zero before the first configuration).
    KyTDMATiming timing() const;

    // Hands the event (its slot id set) to its slot entry, waiting up to
    // timeoutInMs for an occupied entry: 0 stored, -1 time-out, -2 occupied
    // and no waiting asked, -3 invalid slot id, -4 no cycle thread. A
    // failure's text goes to the event's sender (KyTDMAPort::setTDMAError).
    // The emulator takes its own reference to the event.
    int queueTransmission(KyFlexRayEvent* event, int timeoutInMs);

protected:
    ~KyFlexRayTDMAEmu() override;

private:
    const QList<KyTDMAPort*> m_ports;
    mutable QMutex m_mutex; // guards m_config and the creation of m_thread
    KyTDMAConfig m_config;
    // Created by the first configuration and never replaced, so readers
    // that saw it set may use it without the lock.
    std::unique_ptr<KyTDMACycleThread> m_thread;
    bool m_configured = false;
};

#endif // KYFLEXRAYTDMAEMU_H
