#ifndef KYISO15765SOURCEQMLPROXY_H
#define KYISO15765SOURCEQMLPROXY_H

#include "kycan_global.h"
#include "kyqmlsourceproxy.h"

#include <QtCore/QVariantList>

class KyISO15765Source;
class KyScriptEngine;

// What QML views see of an ISO-TP source: sends handed to the script
// package "tp.iso15765" of the project's script engine the source was last
// registered with (nothing happens before that). Owned by its source. GUI
// thread.
class KYCAN_EXPORT KyISO15765SourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
    Q_PROPERTY(int TargetPhysical READ targetPhysical CONSTANT)
    Q_PROPERTY(int TargetFunctional READ targetFunctional CONSTANT)
public:
    explicit KyISO15765SourceQMLProxy(KyISO15765Source* source);

    const QString getObjectText() override;
    KySource* getSource() override;

    // The engine the source registered with: kept when it is a
    // KyScriptEngine, else none.
    void setScriptEngine(QObject* engine);

    int targetPhysical() const { return 0; }
    int targetFunctional() const { return 1; }

    Q_INVOKABLE void log(const QString& msg);
    Q_INVOKABLE void logMessage(const QString& msg);
    Q_INVOKABLE void send(uint sa, uint ta, uint ta_type, const QVariantList& data);
    Q_INVOKABLE void send(uint sa, uint ta, const QVariantList& data);
    Q_INVOKABLE void sendFunctional(uint sa, uint ta, const QVariantList& data);
    Q_INVOKABLE void sendNormalRaw(uint request_id, uint response_id, const QVariantList& data);

protected:
    ~KyISO15765SourceQMLProxy() override;

private:
    void call(const QString& function, uint a, uint b, const QVariantList* c, const QVariantList& data);

    KyISO15765Source* m_source;
    KyScriptEngine* m_engine = nullptr;
};

#endif // KYISO15765SOURCEQMLPROXY_H
