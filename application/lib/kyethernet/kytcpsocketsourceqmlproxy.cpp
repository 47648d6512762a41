// KyTCPSocketSourceQMLProxy: the invokables scripts and QML views call, in
// the caller's thread; the source's send path takes its own lock.
#include "kytcpsocketsourceqmlproxy.h"

#include "kysocketdataformat.h"
#include "kytcpsocketsource.h"

KyTCPSocketSourceQMLProxy::KyTCPSocketSourceQMLProxy(KyTCPSocketSource* source) : m_source(source) {}

KyTCPSocketSourceQMLProxy::~KyTCPSocketSourceQMLProxy() = default;

const QString KyTCPSocketSourceQMLProxy::getObjectText()
{
    return QStringLiteral("TCP Socket Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyTCPSocketSourceQMLProxy::getSource()
{
    return m_source;
}

void KyTCPSocketSourceQMLProxy::log(const QString& message)
{
    m_source->logMessage(message);
}

void KyTCPSocketSourceQMLProxy::logMessage(const QString& message)
{
    m_source->logMessage(message);
}

void KyTCPSocketSourceQMLProxy::send(const QVariantList& data)
{
    m_source->socketSend(KySocketDataFormat::bytesFromScriptList(data));
}

bool KyTCPSocketSourceQMLProxy::isConnected()
{
    return m_source->isSocketConnected();
}
