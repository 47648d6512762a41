/*
 * Turns calls from QML into calls of script functions. The send variants all end in call(), which
 * looks the function up by evaluating its name, converts the arguments to script values and
 * invokes it. Logging goes straight to the source and works without an engine.
 */
#include "kyiso15765sourceqmlproxy.h"

#include "kyiso15765source.h"
#include "kyscriptengine.h"

KyISO15765SourceQMLProxy::KyISO15765SourceQMLProxy(KyISO15765Source* source) : m_source(source) {}

KyISO15765SourceQMLProxy::~KyISO15765SourceQMLProxy() = default;

const QString KyISO15765SourceQMLProxy::getObjectText()
{
    return QStringLiteral("ISO15765 Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyISO15765SourceQMLProxy::getSource()
{
    return m_source;
}

void KyISO15765SourceQMLProxy::setScriptEngine(QObject* engine)
{
    // An object of another type gives null, which also drops the engine set before; sends then do
    // nothing.
    m_engine = qobject_cast<KyScriptEngine*>(engine);
}

void KyISO15765SourceQMLProxy::log(const QString& msg)
{
    m_source->logMessage(msg);
}

void KyISO15765SourceQMLProxy::logMessage(const QString& msg)
{
    m_source->logMessage(msg);
}

void KyISO15765SourceQMLProxy::send(uint sa, uint ta, uint ta_type, const QVariantList& data)
{
    // Wrapped in a list because call() takes this argument by pointer: null means it is left out,
    // as in sendNormalRaw().
    const QVariantList type{ta_type};
    call(QStringLiteral("tp.iso15765.send"), sa, ta, &type, data);
}

void KyISO15765SourceQMLProxy::send(uint sa, uint ta, const QVariantList& data)
{
    send(sa, ta, 0, data);
}

void KyISO15765SourceQMLProxy::sendFunctional(uint sa, uint ta, const QVariantList& data)
{
    send(sa, ta, 1, data);
}

void KyISO15765SourceQMLProxy::sendNormalRaw(uint request_id, uint response_id, const QVariantList& data)
{
    call(QStringLiteral("tp.iso15765.sendNormalRaw"), request_id, response_id, nullptr, data);
}

// Calls the package function with the source, a, b, [c,] and a script array
// of the data elements; an exception is logged with its back-trace.
void KyISO15765SourceQMLProxy::call(const QString& function, uint a, uint b, const QVariantList* c,
                                    const QVariantList& data)
{
    if (!m_engine)
        return;
    // Qt ownership keeps the script garbage collector from deleting the source, and deleteLater is
    // hidden from scripts.
    const QScriptValue source =
        m_engine->newQObject(m_source, QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater);
    QScriptValue f = m_engine->evaluate(function);
    QScriptValue array = m_engine->newArray(uint(data.size()));
    for (int i = 0; i < data.size(); ++i)
        array.setProperty(quint32(i), m_engine->toScriptValue(data.at(i)), QScriptValue::KeepExistingFlags);
    QScriptValueList args{source, QScriptValue(a), QScriptValue(b)};
    if (c)
        args << QScriptValue(c->value(0).toUInt());
    args << array;
    f.call(m_engine->globalObject(), args);
    m_engine->handleUncaughtException(QStringLiteral("<ISO15765-proxy>"));
}
