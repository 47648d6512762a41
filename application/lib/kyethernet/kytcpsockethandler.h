#ifndef KYTCPSOCKETHANDLER_H
#define KYTCPSOCKETHANDLER_H

// The network side of a capturing TCP socket source: one handler per socket
// mode (client, server, spy) turns what happens on the connection into
// KyTCPData records. Created, driven and deleted on the thread that captures
// (the source's worker, its live capture thread in live playback, the
// regeneration thread for the spy), which owns the handler's sockets and
// server; sendData, isConnected and getLastErrorString run on the sending
// thread under the source's mutex.

#include "kyethernet_global.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class KyData;
class KyTCPSocketIOHandler;
class KyTCPSocketSourcePrivate;
class KyTimerBase;

class KYETHERNET_EXPORT KyTCPSocketHandler : public QObject
{
    Q_OBJECT
public:
    // How long a direct write waits for the kernel to take the rest of the
    // bytes before it gives up, in ms.
    static constexpr int SendTimeoutMs = 100;

    explicit KyTCPSocketHandler(KyTCPSocketSourcePrivate* owner);
    ~KyTCPSocketHandler() override;

    // Prepares the handler when the capture starts; false aborts it.
    virtual bool setupHandler() = 0;
    // The next record, none when nothing happened within timeoutMs; may set
    // error.
    virtual KyReference<KyData> captureData(int timeoutMs, KyTimerBase* clock, bool& error) = 0;
    // Writes bytes on the connection. Returns the record of what went out
    // (none when nothing could be written); complete tells whether all bytes
    // went out. The base writes nothing.
    virtual KyReference<KyData> sendData(KyTimerBase* clock, const QByteArray& bytes, bool& complete);
    // Emits the source's updateStatisticCounts with the packet handler's
    // counters.
    virtual void updateStatistics();
    virtual bool isConnected();
    // Ends the current connection at once (sending thread, under the
    // source's mutex); nothing without one.
    virtual void dropConnection() {}
    // The current socket's error text; empty in the base.
    virtual QString getLastErrorString();

protected:
    // Runs the handler's thread's events (the caller is that thread) until
    // done() holds or timeoutMs passed; returns done().
    bool waitFor(int timeoutMs, const std::function<bool()>& done);
    void emitStatistics(KyTCPSocketIOHandler* io);

    KyTCPSocketSourcePrivate* const m_owner;
};

#endif // KYTCPSOCKETHANDLER_H
