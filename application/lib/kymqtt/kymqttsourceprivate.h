#ifndef KYMQTTSOURCEPRIVATE_H
#define KYMQTTSOURCEPRIVATE_H

// State of a KyMQTTSource and the MQTT client's callback object. Internal to
// the library: it is the only place that sees the Paho headers.

#include "kycandbc.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytimerbase.h"

#include <mqtt/async_client.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <atomic>
#include <memory>

class KyMQTTSource;
class KyProject;

// Settings and the database list belong to the GUI thread. The client is
// made, replaced and dropped by the packet worker under clientMutex, which
// the connected callback takes to subscribe. The queue is the only hand-over
// from the client's receive thread to the worker; the overrun flag is set by
// the receive thread and taken by the worker. This object outlives every
// client (the source's destructor stops the worker first, and finishCapture
// sets closing, which turns every callback into a no-op, before it
// disconnects and drops the client).
class KyMQTTSourcePrivate : public mqtt::callback, public mqtt::iaction_listener
{
public:
    KyMQTTSourcePrivate(KyMQTTSource* source, KyProject* project, const QString& brokerURL);
    ~KyMQTTSourcePrivate() override;

    // The client's threads.
    void connected(const std::string& cause) override;
    void connection_lost(const std::string& cause) override;
    void message_arrived(mqtt::const_message_ptr message) override;
    void delivery_complete(mqtt::delivery_token_ptr token) override;
    void on_failure(const mqtt::token& token) override;
    void on_success(const mqtt::token& token) override;

    // Emits the source's abort() once per capture.
    void abortOnce();

    QPointer<KyProject> project;
    KyMQTTSource* source;
    QString brokerURL;
    QString topics;

    QMutex clientMutex;
    std::shared_ptr<mqtt::async_client> client;
    // The topic filter of the running capture, fixed when it starts.
    std::string subscribedTopics;

    KyReference<KyQueue> queue;
    std::atomic<bool> overrun{false};
    std::atomic<bool> aborted{false};
    // Set while finishCapture ends the client: arriving messages are dropped
    // at once instead of waiting for room in the queue.
    std::atomic<bool> closing{false};
    // Capture clock of the running capture; set before the client exists.
    KyReference<KyTimerBase> clock;
    // Reused by the receive thread, which delivers one message at a time.
    QCryptographicHash hash{QCryptographicHash::Sha256};

    QList<KyReference<KyCANDBC>> attachedDBCs;
};

#endif // KYMQTTSOURCEPRIVATE_H
