/*
 * Loads an AUTOSAR XML file and offers each cluster in it as a network component with its own CAN
 * database. Setting a path, reloading, reading a project and creating from a file all end in
 * loadARXML(), which parses the file, keeps a copy in the project's "dbc" directory and rebuilds
 * m_networks. Sources attached to an old network are moved to the new network of the same cluster.
 * save() and load() carry object IDs by cluster UUID, so a network keeps its ID when the project
 * is opened again.
 */
#include "kyarxmlcomponent.h"

#include "kyarxmlparser.h"
#include "kyproject.h"
#include "kysaesourcedbcinterface.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

namespace {

// A cluster's key across loads: its UUID, or its short name when the file
// gives it none.
QString clusterKey(const KyARXMLCluster* cluster)
{
    // The prefix keeps a short name apart from a UUID string: a cluster "Body" without a UUID gets
    // the key "name:Body".
    return cluster->getUuid().isNull() ? QStringLiteral("name:") + cluster->getShortName()
                                       : cluster->getUuid().toString();
}

bool sameArxmlFile(const QString& a, const QString& b)
{
    // canonicalFilePath() resolves links and relative parts and is empty for a file that does not
    // exist, so two missing files do not count as the same.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

// --- KyARXMLComponent -------------------------------------------------------

KyARXMLComponent::KyARXMLComponent(KyProject* project) : KyDBCComponent(project)
{
}

KyARXMLComponent::~KyARXMLComponent()
{
    // The networks are released before the document that their clusters come from.
    m_objectIdMap.clear();
    m_networks.clear();
    m_document.reset();
}

const QString KyARXMLComponent::getObjectText()
{
    if (m_filePath.isEmpty())
        return QStringLiteral("<not loaded>");
    // baseName() stops at the first dot, so "body.v2.arxml" is displayed as "body".
    return QFileInfo(m_filePath).baseName();
}

QIcon KyARXMLComponent::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/ARXML.png"));
}

QString KyARXMLComponent::pickSignalName(QWidget*)
{
    return QString();
}

QList<KyReference<KyDBCComponent>> KyARXMLComponent::getNetworks()
{
    QList<KyReference<KyDBCComponent>> out;
    for (const KyReference<KyARXMLNetworkComponent>& network : m_networks)
        out.append(KyReference<KyDBCComponent>(network));
    return out;
}

void KyARXMLComponent::reload()
{
    if (m_filePath.isEmpty())
        return;
    // loadARXML() returns no result, so dbcReloaded is emitted whatever became of the load.
    loadARXML(m_filePath);
    if (KyProject* project = getProject())
        emit project->dbcReloaded(this);
}

void KyARXMLComponent::setFilePath(const QString& path)
{
    // Setting the current path again does nothing; reload() is the way to read a changed file.
    if (path == m_filePath)
        return;
    loadARXML(path);
    emit update(this);
}

// The object ID must be set before this call, because it is part of the copy's name. The steps
// depend on their order: note which sources hold which cluster, parse, update the copy, detach the
// old networks, then build and attach the new ones.
void KyARXMLComponent::loadARXML(const QString& path)
{
    m_filePath = path;
    KyProject* project = getProject();
    KyReference<KyARXMLParser> parser(new KyARXMLParser(this));
    connect(parser.data(), &KyARXMLParser::newLogMessage, this, &KyComponent::newLogMessage);
    // Messages go from the parser to this component and on to the project. This connection joins
    // the same two objects on every load, so without Qt::UniqueConnection each reload would make
    // the project repeat messages once more. The parser is new each time and needs no such check.
    if (project)
        connect(this, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage, Qt::UniqueConnection);

    const bool writable = project && !project->isReadOnlyResource();
    QString copyPath;
    if (project) {
        QDir directory(project->getDirectory());
        if (writable && !directory.exists(QStringLiteral("dbc")) && !directory.mkdir(QStringLiteral("dbc"))) {
            logMessage(QStringLiteral("ERROR: failed to create project DBC directory"));
            return;
        }
        // With object ID 12 and "net.arxml" this is "dbc/__arxml_12.arxml" in the project
        // directory. It is also set for a read-only project, since the parser receives it; only
        // creating the directory and copying need write access.
        copyPath = project->getDirectory() + QStringLiteral("/dbc/__arxml_%1.").arg(getObjectID())
            + QFileInfo(path).suffix();
    }

    // The sources of each cluster's current network, to hold its next one.
    QHash<QString, QList<KyReference<KySource>>> heldBy;
    QHash<QString, KyReference<KyCANDBC>> oldDatabases;
    for (const KyReference<KyARXMLNetworkComponent>& network : m_networks) {
        // The list is refreshed first so that it names the sources attached now. This has to
        // happen before the networks are detached below, when that knowledge is lost.
        network->updateSourceList();
        const QString key = clusterKey(network->getCluster().data());
        heldBy[key] += network->getAttachedSourceList();
        oldDatabases.insert(key, KyReference<KyCANDBC>(network->getCANDBC()));
    }

    const KyReference<KyARXMLDocument> before = m_document;
    parser->load(path, copyPath);
    // load() gives no result here; success shows in m_document being set and differing from the
    // document held before.
    const bool readCleanly = m_document && m_document != before;

    // Only a file that was read replaces the copy (a broken file must not
    // destroy the last good one), and the copy is never copied onto itself.
    if (writable && QFileInfo(path).isFile() && !sameArxmlFile(path, copyPath)
        && (readCleanly || !QFileInfo::exists(copyPath))) {
        // If no copy exists yet, a file that could not be read is copied too, as there is no good
        // one to lose. A failed copy is only logged and the load goes on.
        if (!KySystemUtil::copyFile(path, copyPath))
            logMessage(QStringLiteral("ERROR: failed to copy %1 -> %2").arg(path, copyPath));
    }

    // The old networks go; their databases leave the sources that the new
    // networks of the same clusters then join.
    for (const KyReference<KyARXMLNetworkComponent>& network : m_networks)
        network->detachFromSources();
    m_networks.clear();
    if (!m_document)
        return;
    for (const KyReference<KyARXMLCluster>& cluster : m_document->getClusters()) {
        KyReference<KyARXMLNetworkComponent> network(new KyARXMLNetworkComponent(this, cluster.data()));
        network->setFilePath(m_filePath);
        const auto stored = m_objectIdMap.constFind(cluster->getUuid());
        // A cluster known from the project file gets its stored ID back. One without a UUID or
        // without an entry takes the project's next free ID.
        if (!cluster->getUuid().isNull() && stored != m_objectIdMap.constEnd())
            network->setObjectID(quint64(stored.value()));
        else if (project)
            network->setObjectID(project->nextObjectID());
        const QString key = clusterKey(cluster.data());
        KyCANDBC* dbc = network->getCANDBC();
        // Clusters are matched by key, so one that has vanished from the file is not visited and
        // its former sources stay detached. Sources without the DBC interface are skipped.
        for (const KyReference<KySource>& source : heldBy.value(key)) {
            auto* target = qobject_cast<KySAESourceDBCInterface*>(source.data());
            if (!target)
                continue;
            if (oldDatabases.contains(key))
                target->detachDBC(oldDatabases.value(key));
            target->attachDBC(KyReference<KyCANDBC>(dbc));
        }
        // Refreshed after attaching, so that the network's own list includes the sources it has
        // just taken over.
        network->updateSourceList();
        m_networks.append(network);
    }
}

void KyARXMLComponent::save(QDomDocument& document, QDomElement& element)
{
    KyProject* project = getProject();
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("type"), QStringLiteral("arxml-dbc"));
    element.setAttribute(QStringLiteral("arxml_file"), project ? project->pathInProjectFile(m_filePath) : m_filePath);
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
    for (const KyReference<KyARXMLNetworkComponent>& network : m_networks) {
        QDomElement child = document.createElement(QStringLiteral("NetworkCluster"));
        element.appendChild(child);
        network->save(document, child);
        // load() uses this UUID to find the network's object ID. A null UUID is written as zeros,
        // reads back as null and is then ignored.
        child.setAttribute(QStringLiteral("uuid"), network->getCluster()->getUuid().toString());
    }
}

void KyARXMLComponent::load(QDomElement& element)
{
    // The ID and m_objectIdMap have to be ready before loadARXML(), which uses the first for the
    // copy's name and the second for the networks.
    setObjectID(readObjectIdAttribute(element, QStringLiteral("object_id")));
    const QString file = element.attribute(QStringLiteral("arxml_file"));
    m_objectIdMap.clear();
    const QDomNodeList clusters = element.elementsByTagName(QStringLiteral("NetworkCluster"));
    for (int i = 0; i < clusters.size(); ++i) {
        const QDomElement e = clusters.at(i).toElement();
        bool ok = false;
        const qint64 id = e.attribute(QStringLiteral("object_id"), QStringLiteral("-1")).toLongLong(&ok, 10);
        const QUuid uuid(e.attribute(QStringLiteral("uuid")));
        // A missing object_id reads as -1 and is left out, as is an entry without a valid UUID;
        // loadARXML() then assigns a new ID.
        if ((ok ? id : 0) != -1 && !uuid.isNull())
            m_objectIdMap.insert(uuid, ok ? id : 0);
    }
    KyProject* project = getProject();
    // A relative path is resolved against the project directory and an absolute one stays as it
    // is: "../net.arxml" in "/work/demo" becomes "/work/net.arxml".
    loadARXML(QDir::cleanPath(project ? QDir(project->getDirectory()).absoluteFilePath(file) : file));
    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);
}

// --- KyARXMLNetworkComponent ----------------------------------------------------

KyARXMLNetworkComponent::KyARXMLNetworkComponent(KyARXMLComponent* owner, KyARXMLCluster* cluster)
    : KySAEDBCComponent(owner ? owner->getProject() : nullptr, QStringLiteral("arxml-cluster"),
                        cluster && cluster->getDBC() ? cluster->getDBC().data() : nullptr)
    , m_owner(owner)
    , m_cluster(cluster)
{
    // A network is created and dropped by its owner's loadARXML(), not deleted on its own.
    disableDeleteAction();
}

KyARXMLNetworkComponent::~KyARXMLNetworkComponent() = default;

KyReference<KyDBCParser> KyARXMLNetworkComponent::createParser(KyCANDBC*)
{
    // No parser is needed, as the database comes ready from the cluster passed to the constructor.
    return KyReference<KyDBCParser>();
}

// --- KyARXMLComponentDescriptor -------------------------------------------------

KyARXMLComponentDescriptor::KyARXMLComponentDescriptor()
    : KyDBCComponentDescriptor(QStringLiteral("arxml-dbc"), QStringLiteral("arxml"), QStringLiteral("Autosar XML Database"))
{
}

KyDBCComponent* KyARXMLComponentDescriptor::createFromFile(KyProject* project, const QString& filePath, const QString&)
{
    // The suffix is compared in lower case, so "Net.ARXML" is accepted. Any other extension gives
    // a null pointer and creates nothing.
    if (QFileInfo(filePath).suffix().toLower() != getFileExtension())
        return nullptr;
    auto* component = new KyARXMLComponent(project);
    // Assigned before loading, because the copy's file name contains it.
    if (project)
        component->setObjectID(project->nextObjectID());
    component->loadARXML(filePath);
    return component;
}

KyDBCComponent* KyARXMLComponentDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* component = new KyARXMLComponent(project);
    // Here the object ID comes from the element, so none is drawn from the project for the
    // component itself.
    component->load(element);
    return component;
}

// Registered with the factory while the library is loaded.
static KyARXMLComponentDescriptor arxmlComponentDescriptor;
