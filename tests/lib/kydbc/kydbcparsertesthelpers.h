#ifndef KYDBCPARSERTESTHELPERS_H
#define KYDBCPARSERTESTHELPERS_H

// Reading DBC text in the reader tests (header only).

#include "kycandbc.h"
#include "kyvectordbccomponent.h"
#include "kyvectordbcparser.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <memory>

// A component without project whose database holds the text's contents,
// with every log line of the reading.
struct KyParsedDBC
{
    KyReference<KyVectorDBCComponent> component;
    QStringList log;

    KyCANDBC* dbc() const { return component->getCANDBC(); }
    KyDBCMessage* message(quint32 id) const { return dbc()->lookupMessage(id); }
    KyDBCSignal* signal(quint32 id, const char* name) const
    {
        KyDBCMessage* m = message(id);
        return m ? m->getSignalByName(QString::fromUtf8(name)) : nullptr;
    }
    // The log lines that contain text.
    QStringList logWith(const QString& text) const { return log.filter(text); }
    // The file's messages without the built-in ones.
    int messageCount() const { return dbc()->getMessages().size(); }
};

inline KyParsedDBC kyParseDBC(const QByteArray& text)
{
    KyParsedDBC parsed;
    parsed.component = new KyVectorDBCComponent(nullptr);
    // The connections outlive this function with the component: they write
    // to a list of their own, copied into the result once read.
    const auto log = std::make_shared<QStringList>();
    QObject::connect(parsed.component.data(), &KyComponent::newLogMessage, [log](QString m) { log->append(m); });
    KyReference<KyVectorDBCParser> parser(new KyVectorDBCParser(parsed.component.data()));
    QObject::connect(parser.data(), &KyDBCParser::newLogMessage, [log](QString m) { log->append(m); });
    parser->parse(text);
    parsed.log = *log;
    return parsed;
}

#endif // KYDBCPARSERTESTHELPERS_H
