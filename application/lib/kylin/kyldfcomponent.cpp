/*
 * Loads an LDF file into a node list and a KyCANDBC object, and attaches that object to the LIN
 * sources of the project. loadLDF copies the file into the project folder, clears the old content
 * and runs a KyLDFParser; addLINNode enters nodes in both the list and the database. The sources
 * themselves record which databases they hold, and m_attachedSources is only a snapshot that
 * updateSourceList rebuilds from them. The property "linSources" selects sources by their position
 * in the list from linSources(), so its texts, icons and indices must all come from that same
 * order.
 */
#include "kyldfcomponent.h"

#include "kydbcnetworknode.h"
#include "kyldfparser.h"
#include "kylinsource.h"
#include "kyproject.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

namespace {

// Compares object identity, not names, so two components that loaded the same file are still told
// apart.
bool holdsDBC(KyLINSource* source, const KyCANDBC* dbc)
{
    for (const KyReference<KyCANDBC>& attached : source->getAttachedDBCList()) {
        if (attached.data() == dbc)
            return true;
    }
    return false;
}

// The canonical path resolves links and relative parts, so different spellings of one file match.
// It is empty for a file that does not exist, and the check keeps two missing files from counting
// as equal.
bool sameFile(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

// The database object is created once and kept for the life of the component. Sources hold
// references to it, so a reload empties and refills it in place instead of replacing it.
KyLDFComponent::KyLDFComponent(KyProject* project)
    : KyDBCComponent(project)
    , m_dbc(new KyCANDBC())
{
    m_dbc->attachProject(project);
    // The property name must stay the same as the string sent with propertyChanged further down,
    // or the property view would not refresh.
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::MultiChoice, QStringLiteral("linSources"),
                                         QStringLiteral("Attach to")));
    if (project) {
        connect(project, &KyProject::newSourceAdded, this, &KyLDFComponent::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KyLDFComponent::onComponentRemoved);
    }
}

KyLDFComponent::~KyLDFComponent()
{
    // Takes the database back from the sources, which would otherwise keep using it after its
    // component is gone.
    detachFromSources();
}

// The object id makes the name unique within the project: id 7 gives "ldf/__ldf_7.ldf" under the
// project directory. Without a project the path is empty, which loadLDF takes as "make no copy".
QString KyLDFComponent::getProjectCopyPath() const
{
    KyProject* project = getProject();
    if (!project)
        return QString();
    return QDir::toNativeSeparators(project->getDirectory() + QStringLiteral("/ldf/__ldf_%1.ldf").arg(getObjectID()));
}

void KyLDFComponent::loadLDF(const QString& path, const QString&)
{
    m_filePath = path;
    KyReference<KyLDFParser> parser(new KyLDFParser(this));
    // Connected before the parser runs, so that messages from the parsing itself reach the log.
    // The unique connection to the project below allows for repeated loads, which would otherwise
    // log each message several times.
    connect(parser.data(), &KyLDFParser::newLogMessage, this, &KyComponent::newLogMessage);
    KyProject* project = getProject();
    if (project)
        connect(this, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage, Qt::UniqueConnection);

    QString copyPath;
    if (project) {
        QDir directory(project->getDirectory());
        if (!directory.exists(QStringLiteral("ldf")) && !directory.mkdir(QStringLiteral("ldf"))) {
            logMessage(QStringLiteral("ERROR: failed to create project DBC directory"));
            return;
        }
        copyPath = getProjectCopyPath();
    }
    m_dbc->setName(QFileInfo(path).baseName());

    // The copy routine opens its target for writing before it reads: the
    // project copy itself, chosen as the file, is never copied onto itself.
    if (!copyPath.isEmpty() && QFileInfo(path).isFile() && !sameFile(path, copyPath)) {
        // A failed copy is logged but does not stop the load; the parser receives both paths.
        if (!KySystemUtil::copyFile(path, copyPath))
            logMessage(QStringLiteral("ERROR: failed to copy %1 -> %2").arg(path, copyPath));
    }
    // Old nodes must go before parsing, since addLINNode refuses names that are already present
    // and a second master.
    reset();
    parser->load(path, copyPath);
}

void KyLDFComponent::reset()
{
    m_master.reset();
    m_nodes.clear();
    m_protocolVersion.clear();
    m_languageVersion.clear();
    m_channelName.clear();
    m_speed = 0;
    m_dbc->clear();
}

// Returns false and changes nothing for a null node, a name already in use or a second master. The
// master is kept in m_master and also in the general node list, so getLINNode finds it by name as
// well.
bool KyLDFComponent::addLINNode(const KyReference<KyLINNode>& node)
{
    if (!node || m_nodes.contains(node->getNodeName()))
        return false;
    if (auto* master = qobject_cast<KyLINMasterNode*>(node.data())) {
        if (m_master)
            return false;
        m_master = KyReference<KyLINMasterNode>(master);
    }
    qCDebug(kyLin) << " adding node " << node->getNodeName();
    m_nodes.insert(node->getNodeName(), node);
    // Mirrors the node into the database under the same name, with an id drawn from the database.
    m_dbc->addNetworkNode(
        KyReference<KyDBCNetworkNode>(new KyDBCNetworkNode(m_dbc->nextObjectID(), node->getNodeName(), m_dbc.data())));
    return true;
}

// An unknown name gives a default-constructed reference and adds no entry to the list.
KyReference<KyLINNode> KyLDFComponent::getLINNode(const QString& name) const
{
    return m_nodes.value(name);
}

KyReference<KyLINMasterNode> KyLDFComponent::getMasterNode() const
{
    return m_master;
}

const QString KyLDFComponent::getObjectText()
{
    if (m_filePath.isEmpty())
        return QStringLiteral("<not loaded>");
    QString text = m_dbc->getObjectText();
    if (!m_protocolVersion.isEmpty())
        text += QStringLiteral(" (") + m_protocolVersion + QStringLiteral(")");
    return text;
}

QIcon KyLDFComponent::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/ldf.png"));
}

void KyLDFComponent::reload()
{
}

void KyLDFComponent::setFilePath(const QString& path)
{
    // Choosing the current path again does nothing, so this is no way to force a reload.
    if (path == m_filePath)
        return;
    loadLDF(path);
    emit update(this);
}

QString KyLDFComponent::pickSignalName(QWidget*)
{
    return QString();
}

void KyLDFComponent::send(uint, QList<int>, int)
{
}

// --- Project file --------------------------------------------------------------

void KyLDFComponent::save(QDomDocument&, QDomElement& element)
{
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("type"), QStringLiteral("lin-ldf"));
    KyProject* project = getProject();
    // The project chooses the form in which the path is stored; load() accepts both relative and
    // absolute paths.
    element.setAttribute(QStringLiteral("ldf_file"),
                         project ? project->pathInProjectFile(m_filePath) : m_filePath);
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
}

void KyLDFComponent::load(QDomElement& element)
{
    // The id has to be restored before loadLDF, because the name of the project copy is built from
    // it.
    setObjectID(readObjectIdAttribute(element, QStringLiteral("object_id")));
    const QString file = element.attribute(QStringLiteral("ldf_file"));
    KyProject* project = getProject();
    // A relative path is taken from the project directory, an absolute one is used unchanged. With
    // the project in "/p/q", "../a.ldf" becomes "/p/a.ldf".
    loadLDF(QDir::cleanPath(project ? QDir(project->getDirectory()).absoluteFilePath(file) : file));
    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);
    updateSourceList();
}

// --- LIN sources -----------------------------------------------------------------

QList<KyReference<KyLINSource>> KyLDFComponent::linSources() const
{
    QList<KyReference<KyLINSource>> list;
    KyProject* project = getProject();
    if (!project)
        return list;
    for (const KyReference<KySource>& source : project->getSourceList()) {
        if (auto* lin = qobject_cast<KyLINSource*>(source.data()))
            list.append(KyReference<KyLINSource>(lin));
    }
    return list;
}

QStringList KyLDFComponent::getSourceList()
{
    QStringList list;
    for (const KyReference<KyLINSource>& source : linSources()) {
        // The list is asked for repeatedly, so the unique connection keeps one link per source.
        // Through it a change in a source refreshes the selection shown here.
        connect(source.data(), &KyComponent::refreshAllProperties, this, &KyLDFComponent::onRefreshAllProperties,
                Qt::UniqueConnection);
        list.append(source->getObjectText());
    }
    return list;
}

QVariantList KyLDFComponent::getSourceIconList()
{
    QVariantList list;
    for (const KyReference<KyLINSource>& source : linSources())
        list.append(QVariant::fromValue(source->getIcon()));
    return list;
}

// Gives positions, not ids: with three LIN sources and the database attached to the first and
// third, the result is 0 and 2.
QVariantList KyLDFComponent::getSourceIndexList()
{
    QVariantList list;
    const QList<KyReference<KyLINSource>> sources = linSources();
    for (int i = 0; i < sources.size(); ++i) {
        if (holdsDBC(sources.at(i).data(), m_dbc.data()))
            list.append(i);
    }
    return list;
}

// The list replaces the whole selection. Everything is detached first, so an empty list leaves no
// source attached, and positions outside the current list are skipped.
void KyLDFComponent::setSourceIndexList(const QVariantList& indices)
{
    detachFromSources();
    const QList<KyReference<KyLINSource>> sources = linSources();
    for (const QVariant& value : indices) {
        const int index = value.toInt();
        if (index >= 0 && index < sources.size())
            sources.at(index)->attachDBC(m_dbc);
    }
    updateSourceList();
}

void KyLDFComponent::updateSourceList()
{
    m_attachedSources.clear();
    for (const KyReference<KyLINSource>& source : linSources()) {
        if (holdsDBC(source.data(), m_dbc.data()))
            m_attachedSources.append(source);
    }
}

// Goes through all LIN sources of the project rather than m_attachedSources, so it does not depend
// on that snapshot being up to date.
void KyLDFComponent::detachFromSources()
{
    for (const KyReference<KyLINSource>& source : linSources())
        source->detachDBC(m_dbc);
}

void KyLDFComponent::onSourceAdded(KySource* source)
{
    // Sources of other kinds never appear in the list, so they cause no refresh.
    if (!qobject_cast<KyLINSource*>(source))
        return;
    emit propertyChanged(QStringLiteral("linSources"));
    updateSourceList();
}

void KyLDFComponent::onComponentRemoved(KyComponent* component)
{
    if (!qobject_cast<KyLINSource*>(component))
        return;
    // Drops the link made in getSourceList, so that a removed source that still exists no longer
    // triggers refreshes. The snapshot is then rebuilt from the project's current sources.
    disconnect(component, nullptr, this, nullptr);
    emit propertyChanged(QStringLiteral("linSources"));
    updateSourceList();
}

void KyLDFComponent::onRefreshAllProperties()
{
    emit propertyChanged(QStringLiteral("linSources"));
}
