#ifndef KYMQTTDBCTESTHELPERS_H
#define KYMQTTDBCTESTHELPERS_H

// Reading ".mqtt" text in the MQTT database tests (header only).

#include "kycandbc.h"
#include "kymqttdbccomponent.h"
#include "kymqttdbcparser.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <memory>

// A component without project whose database holds the text's topics, with
// every log line of the reading.
struct KyParsedMQTT
{
    KyReference<KyMQTTDBCComponent> component;
    QStringList log;

    KyCANDBC* dbc() const { return component->getCANDBC(); }
    // The message of the topic text, or null.
    KyDBCMessage* topic(const QString& name) const
    {
        const QVariantList messages = dbc()->getMessages();
        for (const QVariant& m : messages) {
            auto* message = m.value<KyDBCMessage*>();
            if (message && message->getName() == name)
                return message;
        }
        return nullptr;
    }
    KyDBCSignal* signal(const QString& topicName, const QString& name) const
    {
        KyDBCMessage* m = topic(topicName);
        return m ? m->getSignalByName(name) : nullptr;
    }
    // "name@startbit" of every signal of a topic, in the message's order.
    QStringList layout(const QString& topicName) const
    {
        QStringList out;
        if (KyDBCMessage* m = topic(topicName)) {
            for (const auto& s : m->getSignalVector())
                out << QStringLiteral("%1@%2").arg(s->getName()).arg(s->getStartBit());
        }
        return out;
    }
    int messageCount() const { return dbc()->getMessages().size(); }
    QStringList errors() const { return log.filter(QStringLiteral("Parse error")); }
};

inline KyParsedMQTT kyParseMQTT(const QByteArray& text)
{
    KyParsedMQTT parsed;
    parsed.component = new KyMQTTDBCComponent(nullptr);
    const auto log = std::make_shared<QStringList>();
    KyReference<KyMQTTDBCParser> parser(new KyMQTTDBCParser(parsed.component.data()));
    QObject::connect(parser.data(), &KyDBCParser::newLogMessage, [log](QString m) { log->append(m); });
    QTextStream stream(text);
    parser->parse(stream);
    parsed.log = *log;
    return parsed;
}

#endif // KYMQTTDBCTESTHELPERS_H
