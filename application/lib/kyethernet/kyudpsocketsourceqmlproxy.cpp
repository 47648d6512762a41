// KyUDPSocketSourceQMLProxy: the invokables scripts and QML views call, in
// the caller's thread; the source's send paths take their own lock.
#include "kyudpsocketsourceqmlproxy.h"

#include "kysocketdataformat.h"
#include "kyudpsocketsource.h"

#include <QtNetwork/QHostInfo>

KyUDPSocketSourceQMLProxy::KyUDPSocketSourceQMLProxy(KyUDPSocketSource* source) : m_source(source) {}

KyUDPSocketSourceQMLProxy::~KyUDPSocketSourceQMLProxy() = default;

const QString KyUDPSocketSourceQMLProxy::getObjectText()
{
    return QStringLiteral("UDP Socket Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyUDPSocketSourceQMLProxy::getSource()
{
    return m_source;
}

void KyUDPSocketSourceQMLProxy::log(const QString& message)
{
    m_source->logMessage(message);
}

void KyUDPSocketSourceQMLProxy::logMessage(const QString& message)
{
    m_source->logMessage(message);
}

void KyUDPSocketSourceQMLProxy::send(const QVariantList& data)
{
    m_source->socketSend(KySocketDataFormat::bytesFromScriptList(data));
}

void KyUDPSocketSourceQMLProxy::send(const QVariantList& data, const QString& network_address, int port)
{
    const QByteArray bytes = KySocketDataFormat::bytesFromScriptList(data);
    const QList<QHostAddress> addresses = QHostInfo::fromName(network_address).addresses();
    if (addresses.isEmpty()) {
        m_source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") + network_address);
        return;
    }
    m_source->socketSend(bytes, addresses.first(), quint16(port));
}
