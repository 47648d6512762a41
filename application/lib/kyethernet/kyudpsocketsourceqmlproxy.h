#ifndef KYUDPSOCKETSOURCEQMLPROXY_H
#define KYUDPSOCKETSOURCEQMLPROXY_H

// What QML views and scripts see of a UDP socket source (its getQMLProxy):
// the source's log and sends on its socket. Created and kept by the source's
// private object; the source outlives it. Runs in the caller's thread (the
// GUI thread).

#include "kyethernet_global.h"
#include "kyqmlsourceproxy.h"

#include <QtCore/QVariantList>

class KyUDPSocketSource;

class KYETHERNET_EXPORT KyUDPSocketSourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
public:
    explicit KyUDPSocketSourceQMLProxy(KyUDPSocketSource* source);

    const QString getObjectText() override;
    KySource* getSource() override;

    // Both write message to the source's log.
    Q_INVOKABLE void log(const QString& message);
    Q_INVOKABLE void logMessage(const QString& message);
    // Element i is byte i (low 8 bits of the number, 0 for a non-number).
    // To the connected peer (client mode); the source logs its failures.
    Q_INVOKABLE void send(const QVariantList& data);
    // To network_address (a host name waits for its lookup) and port, handed
    // on as 16 bits (server mode); an address that does not resolve is
    // logged and nothing is sent.
    Q_INVOKABLE void send(const QVariantList& data, const QString& network_address, int port);

protected:
    ~KyUDPSocketSourceQMLProxy() override;

private:
    KyUDPSocketSource* const m_source;
};

#endif // KYUDPSOCKETSOURCEQMLPROXY_H
