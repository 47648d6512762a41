#ifndef KYTCPSOCKETSOURCEQMLPROXY_H
#define KYTCPSOCKETSOURCEQMLPROXY_H

// What QML views and scripts see of a TCP socket source (its getQMLProxy):
// the source's log, sends on its connection and whether the connection
// stands. Created and kept by the source's private object; the source
// outlives it. Runs in the caller's thread (the GUI thread).

#include "kyethernet_global.h"
#include "kyqmlsourceproxy.h"

#include <QtCore/QVariantList>

class KyTCPSocketSource;

class KYETHERNET_EXPORT KyTCPSocketSourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
public:
    explicit KyTCPSocketSourceQMLProxy(KyTCPSocketSource* source);

    const QString getObjectText() override;
    KySource* getSource() override;

    // Both write message to the source's log.
    Q_INVOKABLE void log(const QString& message);
    Q_INVOKABLE void logMessage(const QString& message);
    // Element i is byte i (low 8 bits of the number, 0 for a non-number);
    // the source's socketSend logs its failures.
    Q_INVOKABLE void send(const QVariantList& data);
    Q_INVOKABLE bool isConnected();

protected:
    ~KyTCPSocketSourceQMLProxy() override;

private:
    KyTCPSocketSource* const m_source;
};

#endif // KYTCPSOCKETSOURCEQMLPROXY_H
