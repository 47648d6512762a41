#ifndef KYTCPSOCKETSPYHANDLER_H
#define KYTCPSOCKETSPYHANDLER_H

// Spy mode of the TCP socket source: follows one connection in the frames an
// Ethernet source captures. processTCPData runs on the Ethernet source's
// dispatch thread (live) or the regeneration thread; captureData on the TCP
// source's worker thread; isConnected and updateStatistics on any thread.

#include "kytcpsockethandler.h"
#include "kytcpspytracker.h"
#include "kytimerbase.h"

#include <QtCore/QByteArray>

class KyEthernetFrameData;
class KyEthernetSource;
class KyProtocolInfo;
class KyQueue;

class KYETHERNET_EXPORT KyTCPSocketSpyHandler : public KyTCPSocketHandler
{
    Q_OBJECT
public:
    // How long a connection, disconnection or message record waits for room
    // in a full record queue before it counts as overrun, in ms. Bounded so
    // that the dispatch thread, which serves every spy of the Ethernet
    // source, never stalls on one slow worker (and never deadlocks with an
    // unsubscribe that waits for the dispatch).
    static constexpr int EventQueueWaitMs = 100;

    explicit KyTCPSocketSpyHandler(KyTCPSocketSourcePrivate* owner);
    ~KyTCPSocketSpyHandler() override;

    bool setupHandler() override;
    KyReference<KyData> captureData(int timeoutMs, KyTimerBase* clock, bool& error) override;
    void updateStatistics() override;
    bool isConnected() override;

    // Looks up the spy-to and spy-from addresses and configures the
    // tracker; false (with a log line) when a lookup fails.
    bool resolveSpyAddresses();
    // The capture clock for processTCPData; the regeneration passes its
    // fixed clock. Not owned.
    void setClock(KyTimerBase* clock) { m_clock = clock; }

public slots:
    void processTCPData(KyEthernetFrameData* frame, KyProtocolInfo* info);

private:
    void queue(const KyTCPSpyTracker::Event& event);
    void putRecord(KyData* record, int waitMs);
    void deliver(const KyTCPSpyTracker::Event& event);

    KyReference<KyEthernetSource> m_ethernet;
    KyReference<KyQueue> m_records;
    KyReference<KyTCPSocketIOHandler> m_io;
    KyTCPSpyTracker m_tracker;
    KyTimerBase* m_clock = nullptr;
    // Keeps the source's capture clock alive while m_clock points to it.
    KyReference<KyTimerBase> m_captureClock;
    bool m_subscribed = false;
    // In-order bytes not yet cut into records, per direction.
    QByteArray m_serverToClient;
    QByteArray m_clientToServer;
};

#endif // KYTCPSOCKETSPYHANDLER_H
