#include "kysaedbccomponent.h"

#include "kydbclog.h"
#include "kydbcsignallistdialog.h"
#include "kydialogrunner.h"
#include "kyproject.h"
#include "kysaesourcedbcinterface.h"
#include "kysource.h"
#include "kysystemutil.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtScript/QScriptEngine>
#include <QtXml/QDomElement>

namespace {

KySAESourceDBCInterface* dbcInterface(QObject* object)
{
    return qobject_cast<KySAESourceDBCInterface*>(object);
}

bool holdsDBC(KySAESourceDBCInterface* source, const KyCANDBC* dbc)
{
    const QList<KyReference<KyCANDBC>> list = source->getAttachedDBCList();
    for (const KyReference<KyCANDBC>& attached : list) {
        if (attached.data() == dbc)
            return true;
    }
    return false;
}

// Whether object offers the method (normalized signature); invoking a
// missing one would only print a warning.
bool hasMethod(QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(signature) >= 0;
}

bool sameDbcFile(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

KySAEDBCComponent::KySAEDBCComponent(KyProject* project, const QString& typeId, KyCANDBC* dbc)
    : KyDBCComponent(project)
    , m_dbc(dbc ? dbc : new KyCANDBC())
    , m_typeId(typeId)
{
    m_dbc->attachProject(project);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::MultiChoice, QStringLiteral("saeSources"),
                                         QStringLiteral("Attach to")));
    if (project) {
        connect(project, &KyProject::newSourceAdded, this, &KySAEDBCComponent::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KySAEDBCComponent::onComponentRemoved);
    }
    connect(m_dbc.data(), &KyCANDBC::messageMapChanged, this, &KySAEDBCComponent::messageListChanged);
    connect(m_dbc.data(), &KyCANDBC::networkNodeMapChanged, this, &KySAEDBCComponent::nodeListChanged);
}

KySAEDBCComponent::~KySAEDBCComponent()
{
    detachFromSources();
}

void KySAEDBCComponent::clearFileStorage()
{
}

void KySAEDBCComponent::loadDBC(const QString& path, const QString& fallbackPath)
{
    m_filePath = path;
    // The file is read into a database of its own, which no decoder knows;
    // its content then takes the place of the current one at once
    // (KyCANDBC::replaceContent). Mask and shift carry over as a clear of
    // the database keeps them.
    KyReference<KyCANDBC> fresh(new KyCANDBC());
    fresh->setIDMaskAndShift(m_dbc->getIDMask(), m_dbc->getIDShift());
    KyReference<KyDBCParser> parser = createParser(fresh.data());
    if (!parser)
        return;
    KyProject* project = getProject();
    connect(parser.data(), &KyDBCParser::newLogMessage, this, &KyComponent::newLogMessage);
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
        copyPath = project->getDirectory() + QStringLiteral("/dbc/__dbc_") + QString::number(getObjectID())
            + QLatin1Char('.') + QFileInfo(path).suffix();
    }

    m_dbc->setName(QFileInfo(path).baseName());

    // The file the copy is taken from: the file itself, else the fallback.
    // The parser reads the same, else the copy of an earlier file.
    QString source;
    if (QFileInfo(path).isFile())
        source = path;
    else if (!fallbackPath.isEmpty() && QFileInfo(fallbackPath).isFile())
        source = fallbackPath;
    const bool fromFallback = !source.isEmpty() && source != path;

    clearFileStorage();
    parser->load(path, project && !fromFallback ? copyPath : fallbackPath);
    m_dbc->replaceContent(fresh.data());
    m_dbc->attachProject(project);

    // Only a file that read cleanly replaces the copy: a truncated or broken
    // file must not destroy the last good one. A file that already is the
    // copy (a project opened from its copy) is not copied onto itself, which
    // would truncate it.
    if (!writable || source.isEmpty() || sameDbcFile(source, copyPath))
        return;
    if (!parser->loadedCleanly() && QFileInfo::exists(copyPath)) {
        logMessage(QStringLiteral("ERROR: %1 did not read cleanly, the previous copy %2 is kept").arg(source, copyPath));
        return;
    }
    if (!KySystemUtil::copyFile(source, copyPath))
        logMessage(QStringLiteral("ERROR: failed to copy %1 -> %2").arg(source, copyPath));
}

void KySAEDBCComponent::reload()
{
    if (m_filePath.isEmpty())
        return;
    loadDBC(m_filePath, QString());
    if (KyProject* project = getProject())
        emit project->dbcReloaded(this);
}

void KySAEDBCComponent::setFilePath(const QString& path)
{
    if (path == m_filePath)
        return;
    loadDBC(path, QString());
    emit update(this);
}

QString KySAEDBCComponent::pickSignalName(QWidget* parent)
{
    if (!m_dbc)
        return QString();
    KyDBCSignalListDialog dialog(m_dbc.data(), parent, nullptr);
    dialog.enablePickMode();
    return KyDialogRunner::exec(&dialog) == QDialog::Accepted ? dialog.getPickedSignalName() : QString();
}

void KySAEDBCComponent::save(QDomDocument&, QDomElement& element)
{
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("type"), m_typeId);
    KyProject* project = getProject();
    element.setAttribute(QStringLiteral("dbc_file"), project ? project->pathInProjectFile(m_filePath) : m_filePath);
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
}

void KySAEDBCComponent::load(QDomElement& element)
{
    setObjectID(readObjectIdAttribute(element, QStringLiteral("object_id")));
    const QString file = element.attribute(QStringLiteral("dbc_file"));
    KyProject* project = getProject();
    const QString path = QDir::cleanPath(project ? QDir(project->getDirectory()).absoluteFilePath(file) : file);
    loadDBC(path, QString());
    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);
    updateSourceList();
}

const QString KySAEDBCComponent::getObjectText()
{
    if (m_filePath.isEmpty())
        return QStringLiteral("<not loaded>");
    return m_dbc->getObjectText();
}

QIcon KySAEDBCComponent::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/dbc-comp.png"));
}

KyDBCMessage* KySAEDBCComponent::getMessageById(ulong id)
{
    return m_dbc->getMessageById(id);
}

KyDBCMessage* KySAEDBCComponent::getMessageByName(QString name)
{
    return m_dbc->getMessageByName(name);
}

QVariantList KySAEDBCComponent::getMessages()
{
    return m_dbc->getMessages();
}

QVariantList KySAEDBCComponent::getNodes()
{
    return m_dbc->getNodes();
}

KyDBCNetworkNode* KySAEDBCComponent::getNodeByName(QString name)
{
    return m_dbc->getNodeByName(name);
}

QVariantList KySAEDBCComponent::getMessagesBySender(KyDBCNetworkNode* sender)
{
    return m_dbc->getMessagesBySender(sender);
}

// --- Attachment --------------------------------------------------------------

QList<KyReference<KySource>> KySAEDBCComponent::candidateSources() const
{
    QList<KyReference<KySource>> list;
    KyProject* project = getProject();
    if (!project)
        return list;
    const QList<KyReference<KySource>> sources = project->getSourceList();
    for (const KyReference<KySource>& source : sources) {
        if (dbcInterface(source.data()))
            list.append(source);
    }
    return list;
}

QStringList KySAEDBCComponent::getSourceList()
{
    QStringList list;
    for (const KyReference<KySource>& source : candidateSources()) {
        connect(source.data(), &KyComponent::refreshAllProperties, this, &KySAEDBCComponent::onRefreshAllProperties,
                Qt::UniqueConnection);
        list.append(source->getObjectText());
    }
    return list;
}

QVariantList KySAEDBCComponent::getSourceIconList()
{
    QVariantList list;
    for (const KyReference<KySource>& source : candidateSources())
        list.append(QVariant::fromValue(source->getIcon()));
    return list;
}

QVariantList KySAEDBCComponent::getSourceIndexList()
{
    QVariantList list;
    const QList<KyReference<KySource>> candidates = candidateSources();
    for (int i = 0; i < candidates.size(); ++i) {
        if (holdsDBC(dbcInterface(candidates.at(i).data()), m_dbc.data()))
            list.append(i);
    }
    return list;
}

void KySAEDBCComponent::setSourceIndexList(const QVariantList& indices)
{
    if (!getProject())
        return;
    detachFromSources();
    const QList<KyReference<KySource>> candidates = candidateSources();
    for (const QVariant& value : indices) {
        const int index = value.toInt();
        if (index >= 0 && index < candidates.size())
            dbcInterface(candidates.at(index).data())->attachDBC(m_dbc);
    }
    updateSourceList();
}

void KySAEDBCComponent::updateSourceList()
{
    if (!getProject())
        return;
    m_attachedSources.clear();
    for (const KyReference<KySource>& source : candidateSources()) {
        if (holdsDBC(dbcInterface(source.data()), m_dbc.data()))
            m_attachedSources.append(source);
    }
}

void KySAEDBCComponent::detachFromSources()
{
    for (const KyReference<KySource>& source : candidateSources())
        dbcInterface(source.data())->detachDBC(m_dbc);
}

void KySAEDBCComponent::onSourceAdded(KySource* source)
{
    if (!dbcInterface(source))
        return;
    emit propertyChanged(QStringLiteral("saeSources"));
    updateSourceList();
}

void KySAEDBCComponent::onComponentRemoved(KyComponent* component)
{
    if (!dbcInterface(component))
        return;
    disconnect(component, nullptr, this, nullptr);
    emit propertyChanged(QStringLiteral("saeSources"));
    updateSourceList();
}

void KySAEDBCComponent::onRefreshAllProperties()
{
    emit propertyChanged(QStringLiteral("saeSources"));
}

// --- Sending -----------------------------------------------------------------

bool KySAEDBCComponent::isDlcSupportedByCANFD(int length)
{
    if (length < 0)
        return false;
    if (length <= 8)
        return true;
    switch (length) {
    case 12:
    case 16:
    case 20:
    case 24:
    case 32:
    case 48:
    case 64:
        return true;
    default:
        return false;
    }
}

void KySAEDBCComponent::send(uint id, QList<int> data, int timeoutInMs)
{
    // A send method may wait while processing events, during which the
    // attached list can change: walk a snapshot that keeps each source alive.
    const QList<KyReference<KySource>> sources = m_attachedSources;
    const bool extended = (id & 0x80000000u) != 0;
    const uint canId = id & 0x7FFFFFFFu;
    for (const KyReference<KySource>& source : sources) {
        QObject* object = source.data();
        const char* method = nullptr;
        uint sendId = id;
        if (object->inherits("KyCANSource") || object->inherits("KyCANFDSource")) {
            if (!object->inherits("KyCANSource") && !isDlcSupportedByCANFD(data.size())) {
                logMessage(QStringLiteral("ERROR: (CAN-FD) Invalid DLC"));
                return;
            }
            method = extended ? "sendExtended" : "sendStandard";
            sendId = extended ? canId : id;
        } else if (object->inherits("KyLINSource")) {
            method = "send";
        } else if (object->inherits("KyJ1939Source")) {
            method = "sendRawFrame";
        }
        if (method)
            QMetaObject::invokeMethod(object, method, Qt::AutoConnection, Q_ARG(uint, sendId),
                                      Q_ARG(QList<int>, data), Q_ARG(int, timeoutInMs));
        handleScriptException(source.data());
    }
}

void KySAEDBCComponent::scheduleTx(int baseCycle, int cycleRepetition, int slotId, QList<int> data, int timeoutInMs)
{
    const QList<KyReference<KySource>> sources = m_attachedSources;
    for (const KyReference<KySource>& source : sources) {
        QObject* object = source.data();
        qCDebug(kyDbc).noquote() << QStringLiteral("TX") << source->getDisplayText();
        if (hasMethod(object, "scheduleTx(uint,uint,uint,QList<int>,int)"))
            QMetaObject::invokeMethod(object, "scheduleTx", Qt::AutoConnection, Q_ARG(uint, uint(baseCycle)),
                                      Q_ARG(uint, uint(cycleRepetition)), Q_ARG(uint, uint(slotId)),
                                      Q_ARG(QList<int>, data), Q_ARG(int, timeoutInMs));
        QString error;
        if (hasMethod(object, "getLastErrorText()"))
            QMetaObject::invokeMethod(object, "getLastErrorText", Qt::AutoConnection, Q_RETURN_ARG(QString, error));
        if (!error.isEmpty())
            source->logMessage(QStringLiteral("TX-Error - ") + error);
    }
}

void KySAEDBCComponent::stopTx(int baseCycle, int cycleRepetition, int slotId)
{
    const QList<KyReference<KySource>> sources = m_attachedSources;
    for (const KyReference<KySource>& source : sources) {
        QObject* object = source.data();
        qCDebug(kyDbc).noquote() << QStringLiteral("Stop-TX") << source->getDisplayText();
        if (hasMethod(object, "stopTx(uint,uint,uint)"))
            QMetaObject::invokeMethod(object, "stopTx", Qt::AutoConnection, Q_ARG(uint, uint(baseCycle)),
                                      Q_ARG(uint, uint(cycleRepetition)), Q_ARG(uint, uint(slotId)));
        QString error;
        if (hasMethod(object, "getLastErrorText()"))
            QMetaObject::invokeMethod(object, "getLastErrorText", Qt::AutoConnection, Q_RETURN_ARG(QString, error));
        if (!error.isEmpty())
            source->logMessage(QStringLiteral("Stop-TX-Error - ") + error);
    }
}

void KySAEDBCComponent::handleScriptException(KySource* source)
{
    QScriptEngine* engine = scriptEngine();
    if (!engine || !engine->hasUncaughtException() || !source)
        return;
    source->logMessage(QStringLiteral("*** Exception at line: %1 (%2)")
                           .arg(engine->uncaughtExceptionLineNumber())
                           .arg(engine->uncaughtException().toString()));
    engine->clearExceptions();
}
