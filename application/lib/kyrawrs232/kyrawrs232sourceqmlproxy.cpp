// KyRawRS232SourceQMLProxy: the invokables of scripts and QML views for a
// raw serial source (their thread).
#include "kyrawrs232sourceqmlproxy.h"

#include "kyrawrs232source.h"

KyRawRS232SourceQMLProxy::KyRawRS232SourceQMLProxy(KyRawRS232Source* source) : m_source(source) {}

KyRawRS232SourceQMLProxy::~KyRawRS232SourceQMLProxy() = default;

const QString KyRawRS232SourceQMLProxy::getObjectText()
{
    return QStringLiteral("Raw RS232 Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyRawRS232SourceQMLProxy::getSource()
{
    return m_source;
}

void KyRawRS232SourceQMLProxy::log(QString message)
{
    m_source->logMessage(message);
}

void KyRawRS232SourceQMLProxy::logMessage(QString message)
{
    m_source->logMessage(message);
}

void KyRawRS232SourceQMLProxy::send(QVariantList data)
{
    QByteArray bytes;
    bytes.reserve(data.size());
    for (const QVariant& value : data)
        bytes += char(value.toInt() & 0xFF);
    m_source->rs232Send(bytes);
}

void KyRawRS232SourceQMLProxy::sendText(QString text)
{
    m_source->rs232Send(text);
}
