// KyMQTTSource: construction, settings, texts, attached databases and the
// project-file element. GUI thread.
#include "kymqttsource.h"

#include "kyattacheddbclist.h"
#include "kymqttexporttocsvusingdbc.h"
#include "kymqttsourceprivate.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString TypeName = QStringLiteral("mqtt-broker-source");
const QString DefaultBrokerURL = QStringLiteral("tcp://localhost:1883");
const QString DefaultTopics = QStringLiteral("#");

} // namespace

KyMQTTSourcePrivate::KyMQTTSourcePrivate(KyMQTTSource* _source, KyProject* _project, const QString& _brokerURL)
    : project(_project), source(_source), brokerURL(_brokerURL), queue(new KyQueue(KyMQTTSource::QueueCapacity))
{
}

KyMQTTSourcePrivate::~KyMQTTSourcePrivate()
{
    // A client left by a capture that never reached finishCapture must go
    // before the queue and hash its callbacks use.
    closing.store(true);
    queue->clear();
    if (client) {
        try {
            if (client->is_connected())
                client->disconnect()->wait_for(std::chrono::seconds(1));
        } catch (const std::exception&) {
        }
        client.reset();
    }
}

KyMQTTSource::KyMQTTSource(KyProject* project, const QString& brokerURL)
    : d(new KyMQTTSourcePrivate(this, project, brokerURL))
{
    addExporter(new KyMqttExportToCSVUsingDBC(this));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("url"),
                                         QStringLiteral("Broker URL")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("topics"),
                                         QStringLiteral("Topics")));
}

KyMQTTSource::~KyMQTTSource()
{
    // The worker calls the hooks, which use d and end the client: stop it
    // first, so that no client and no callback outlives d.
    shutdownSource();
    delete d;
}

// --- Texts --------------------------------------------------------------------

const QString KyMQTTSource::getObjectText()
{
    return QStringLiteral("MQTT -") + (d->brokerURL.isEmpty() ? QStringLiteral("<unknown>") : d->brokerURL);
}

QIcon KyMQTTSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/rs232.png"));
}

QString KyMQTTSource::getDisplayText() const
{
    return QStringLiteral("MQTT");
}

QString KyMQTTSource::getScriptParameters()
{
    return QString();
}

QObject* KyMQTTSource::getQMLProxy()
{
    return nullptr;
}

KySourceDescriptor* KyMQTTSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeName);
}

QString KyMQTTSource::getType()
{
    return TypeName;
}

// --- Settings -------------------------------------------------------------------

QString KyMQTTSource::getURL() const
{
    return d->brokerURL;
}

void KyMQTTSource::setURL(const QString& url)
{
    d->brokerURL = url;
    emit update(this);
}

QString KyMQTTSource::getTopics() const
{
    return d->topics;
}

void KyMQTTSource::setTopics(const QString& topics)
{
    d->topics = topics;
    emit update(this);
}

// --- Databases ------------------------------------------------------------------

QList<KyReference<KyCANDBC>> KyMQTTSource::getAttachedDBCList()
{
    return d->attachedDBCs;
}

void KyMQTTSource::attachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.append(dbc);
}

void KyMQTTSource::detachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.removeOne(dbc);
}

bool KyMQTTSource::sendSAEData(KySAEData*)
{
    return false;
}

KyProject* KyMQTTSource::getProject()
{
    return d->project;
}

// --- Project file ------------------------------------------------------------

void KyMQTTSource::save(QDomDocument& document, QDomElement& element)
{
    KyGenericPacketDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("broker_url"), d->brokerURL);
    element.setAttribute(QStringLiteral("topics"), d->topics);
    KyAttachedDBCList::save(document, element, d->attachedDBCs);
}

void KyMQTTSource::load(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::load(project, element);
    setURL(element.attribute(QStringLiteral("broker_url"), DefaultBrokerURL));
    setTopics(element.attribute(QStringLiteral("topics"), DefaultTopics));
    d->attachedDBCs = KyAttachedDBCList::load(project, element);
}
