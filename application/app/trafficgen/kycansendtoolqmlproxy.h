#ifndef KYCANSENDTOOLQMLPROXY_H
#define KYCANSENDTOOLQMLPROXY_H

// The traffic generator as scripts and QML see it (project.trafficGenerator):
// forwards every call to its dialog and relays the dialog's and the message
// companions' signals. GUI thread.

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>

class KyCANSendTool;
class KyDBCFrameTreeItem;
class KyDBCMessage;
class KyDBCSignal;

class KyCANSendToolQMLProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool started READ isStarted NOTIFY trafficGenerationStartedChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibilityChanged)
    Q_PROPERTY(QVariantList messages READ getMessages NOTIFY messageListChanged)
public:
    // Without a parent (the meta-type's default) the proxy drives no dialog:
    // its calls do nothing and return the defaults.
    explicit KyCANSendToolQMLProxy(QObject* parent = nullptr);
    // A proxy without parent driving other's dialog.
    KyCANSendToolQMLProxy(const KyCANSendToolQMLProxy& other);

    bool isStarted() const;
    bool isVisible() const;
    void setVisible(bool visible);
    QVariantList getMessages() const;

    Q_INVOKABLE void startStop(KyDBCMessage* message);
    Q_INVOKABLE void startStopAll();
    Q_INVOKABLE void send(KyDBCMessage* message);
    Q_INVOKABLE void sendAll();
    Q_INVOKABLE bool hasMessage(KyDBCMessage* message);
    Q_INVOKABLE void addMessage(KyDBCMessage* message);
    Q_INVOKABLE void removeMessage(KyDBCMessage* message);
    Q_INVOKABLE int getSendInterval(KyDBCMessage* message);
    Q_INVOKABLE void setSendInterval(KyDBCMessage* message, int interval);
    Q_INVOKABLE bool isSendingStarted(KyDBCMessage* message);
    Q_INVOKABLE void setSignalValue(KyDBCSignal* signal, double value);
    Q_INVOKABLE double getSignalValue(KyDBCSignal* signal);

    // Registers "KyCANSendToolQMLProxy" and "KyCANSendToolQMLProxy*".
    static void registerMetaTypes();

signals:
    void trafficGenerationStartedChanged(bool started);
    void messageListChanged();
    void visibilityChanged(bool);
    void sendIntervalChanged(KyDBCMessage* message, int interval);
    void signalValueChanged(KyDBCSignal* signal, double value);
    void messageSendingStarted(KyDBCMessage* message, bool started);

private:
    KyDBCFrameTreeItem* enabledLookup(KyDBCMessage* message) const;

    QPointer<KyCANSendTool> m_tool;
};

Q_DECLARE_METATYPE(KyCANSendToolQMLProxy)

#endif // KYCANSENDTOOLQMLPROXY_H
