#include "kyprojectfile.h"

#include "kydatasource.h"
#include "kydbccomponent.h"
#include "kyglobalsettings.h"
#include "kyliblog.h"
#include "kylogdatafile.h"
#include "kymarkerlist.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysource.h"
#include "kysystemutil.h"
#include "kytrigger.h"
#include "kyxmldocument.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLockFile>
#include <QtCore/QPair>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>

#include <algorithm>
#include <limits>

namespace {

void removeSecretsFromBackups(KyProject* project, const QList<QPair<QString, QString>>& secrets,
                              const QList<KyProject::SecretAttribute>& attributes);

const QString kRoot = QStringLiteral("KyProject");
const QString kSettings = QStringLiteral("Settings");
const QString kFreeTextHistory = QStringLiteral("FreeTextSearchHistory");
const QString kExpressionHistory = QStringLiteral("JSExpHistory");

// Ids at the very top of the range are "unset" (all bits) and the fixed ids
// of the built-in session groups (all bits minus one, minus two); the
// counter is never raised into them.
constexpr quint64 kHighestCountedId = ~quint64(0) - 4;

QString separated(const QString& directory, const QString& name)
{
    return directory + QDir::separator() + name;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool readBool(const QDomElement& element, const QString& name)
{
    return element.attribute(name, QStringLiteral("0")).toInt() != 0;
}

void appendItems(QDomElement& parent, const QString& name, QList<QDomElement>& out)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == name)
            out.append(e);
        appendItems(e, name, out);
    }
}

void noteId(quint64 id, quint64& highest, bool& any)
{
    if (id > kHighestCountedId)
        return;
    if (!any || id > highest)
        highest = id;
    any = true;
}

void scanObjectIds(const QDomElement& element, quint64& highest, bool& any)
{
    for (QDomElement e = element; !e.isNull(); e = e.nextSiblingElement()) {
        bool ok = false;
        const quint64 id = e.attribute(QStringLiteral("object_id")).toULongLong(&ok);
        if (ok)
            noteId(id, highest, any);
        scanObjectIds(e.firstChildElement(), highest, any);
    }
}

void scanGroup(KySessionGroup* group, quint64& highest, bool& any)
{
    if (group->isObjectIDSet())
        noteId(group->getObjectID(), highest, any);
    for (const KyReference<KySessionGroup>& sub : group->getSubGroupList())
        scanGroup(sub.data(), highest, any);
}

template<typename List>
void scanComponents(const List& list, quint64& highest, bool& any)
{
    for (const auto& component : list) {
        if (component && component->isObjectIDSet())
            noteId(component->getObjectID(), highest, any);
    }
}

// Record directory as written: relative to the project directory when it
// lies inside it (the project can then be moved or copied whole), else
// absolute.
QString recordDirectoryText(const QString& projectDirectory, const QString& recordDirectory)
{
    const QString project = QDir::cleanPath(QDir(projectDirectory).absolutePath());
    const QString record = QDir::cleanPath(QDir(recordDirectory).absolutePath());
    if (record == project)
        return QStringLiteral(".");
    if (record.startsWith(project + QLatin1Char('/')))
        return record.mid(project.size() + 1);
    return record;
}

QString recordDirectoryFromText(const QString& projectDirectory, const QString& text)
{
    if (text.isEmpty() || text == QLatin1String("."))
        return projectDirectory;
    if (QDir::isAbsolutePath(text))
        return QDir::cleanPath(text);
    return QDir::cleanPath(projectDirectory + QLatin1Char('/') + text);
}

} // namespace

// ---------------------------------------------------------------------------
// Paths and lock

QString KyProjectFile::fileName()
{
    return QStringLiteral("Pelkora.project");
}

QString KyProjectFile::filePath(const QString& projectDirectory)
{
    return separated(projectDirectory, fileName());
}

QString KyProjectFile::backupDirectoryPath(const QString& projectDirectory)
{
    return separated(projectDirectory, QStringLiteral("backup"));
}

QString KyProjectFile::backupFilePath(const QString& projectDirectory, int n)
{
    return separated(backupDirectoryPath(projectDirectory), fileName() + QLatin1Char('.') + QString::number(n));
}

QString KyProjectFile::lockFilePath(const QString& projectDirectory)
{
    return separated(projectDirectory, QStringLiteral("project.lock"));
}

QLockFile* KyProjectFile::createLock(const QString& projectDirectory)
{
    // Qt's stale-lock rules apply: a lock is taken over only when its holder
    // is gone (its process no longer runs, or it is old and no longer held
    // by an open handle).
    return new QLockFile(lockFilePath(projectDirectory));
}

QLockFile* KyProjectFile::tryLockProject(const QString& projectDirectory, int tries)
{
    QLockFile* lock = createLock(projectDirectory);
    for (int i = 0; i < tries; ++i) {
        if (lock->tryLock(0))
            return lock;
    }
    delete lock;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Writing

QDomDocument KyProjectFile::buildDocument(KyProject* project, const QString& targetDirectory)
{
    project->setProjectFileDirectory(targetDirectory);
    const QDomDocument document = buildDocument(project);
    project->setProjectFileDirectory(QString());
    return document;
}

QDomDocument KyProjectFile::buildDocument(KyProject* project)
{
    KyProject* p = project;
    QDomDocument document(QStringLiteral("Pelkora"));
    QDomElement root = document.createElement(kRoot);
    document.appendChild(root);

    // Settings and the search histories.
    QDomElement settings = document.createElement(kSettings);
    settings.setAttribute(QStringLiteral("name"), p->getProjectName());
    // Read without the id lock: saving runs on the GUI thread, which is the
    // only one that adds components.
    settings.setAttribute(QStringLiteral("next_object_id"), QString::number(p->peekNextObjectID()));
    settings.setAttribute(QStringLiteral("pre_trigger_time_in_ms"),
                          QString::number(quint64(std::max(0, p->getPreTriggerTime()))));
    settings.setAttribute(QStringLiteral("limit_record_time"), boolText(p->getLimitRecordTime()));
    settings.setAttribute(QStringLiteral("max_recording_time_in_s"), QString::number(p->getMaxRecordingTime()));
    settings.setAttribute(QStringLiteral("molvane_session_layout"), boolText(p->getMolvaneSessionLayout()));
    settings.setAttribute(QStringLiteral("continue_record_in_a_new_session"),
                          boolText(p->getContinueRecordInANewSession()));
    settings.setAttribute(QStringLiteral("return_to_armed_after_trigger"), boolText(p->getReturnToArmedAfterTrigger()));
    settings.setAttribute(QStringLiteral("comment_text"), p->getCommentText());
    settings.setAttribute(QStringLiteral("trigger_on_condition_state_change"),
                          boolText(p->getTriggerOnConditionStateChange()));
    settings.setAttribute(QStringLiteral("search_selected_plot_in_graph"),
                          QString::number(p->getSearchSelectedPlotInGraph()));
    settings.setAttribute(QStringLiteral("record_directory"),
                          recordDirectoryText(p->getDirectory(), p->getRecordDirectory()));
    const auto saveHistory = [&](const QStringList& list, const QString& name) {
        for (const QString& text : list) {
            QDomElement e = document.createElement(name);
            e.setAttribute(QStringLiteral("value"), text);
            settings.appendChild(e);
        }
    };
    saveHistory(p->getFreeTextSearchHistory(), kFreeTextHistory);
    saveHistory(p->getJSExpHistory(), kExpressionHistory);
    root.appendChild(settings);

    // Application settings, bytes as lower-case hex; keys sorted so that
    // saves of an unchanged project give the same file.
    QDomElement applicationSettings = document.createElement(QStringLiteral("ApplicationSettingsList"));
    const QHash<QString, QByteArray> appValues = p->getApplicationSettings();
    QStringList keys = appValues.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : qAsConst(keys)) {
        QDomElement e = document.createElement(QStringLiteral("Setting"));
        e.setAttribute(QStringLiteral("key"), key);
        e.setAttribute(QStringLiteral("value"), QString::fromLatin1(appValues.value(key).toHex()));
        applicationSettings.appendChild(e);
    }
    root.appendChild(applicationSettings);

    QDomElement storedValues = document.createElement(QStringLiteral("StoredValueMap"));
    const QHash<QString, QString> scriptValues = p->getStoredScriptValues();
    keys = scriptValues.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : qAsConst(keys)) {
        QDomElement e = document.createElement(QStringLiteral("Value"));
        e.setAttribute(QStringLiteral("key"), key);
        e.setAttribute(QStringLiteral("value"), scriptValues.value(key));
        storedValues.appendChild(e);
    }
    root.appendChild(storedValues);

    // Component lists: each component fills its own element; the elements
    // that could not be loaded follow unchanged.
    const auto newItem = [&](QDomElement& list, const QString& name) {
        QDomElement e = document.createElement(name);
        list.appendChild(e);
        return e;
    };
    const auto appendUnloaded = [&](QDomElement& list, const QList<QDomElement>& unloaded) {
        for (const QDomElement& e : unloaded)
            list.appendChild(document.importNode(e, true));
    };

    QDomElement dbcList = document.createElement(QStringLiteral("DBCList"));
    for (const KyReference<KyDBCComponent>& dbc : p->getDBCList()) {
        QDomElement e = newItem(dbcList, QStringLiteral("DBC"));
        dbc->save(document, e);
    }
    appendUnloaded(dbcList, p->getUnloadedDBCElements());
    root.appendChild(dbcList);

    QDomElement sourceList = document.createElement(QStringLiteral("SourceList"));
    for (const auto& s : p->getDataSourceList()) {
        const KyReference<KyDataSource> source = s.dynamicCast<KyDataSource>();
        if (!source)
            continue;
        QDomElement e = newItem(sourceList, QStringLiteral("Source"));
        // The factory finds the kind by "type"; a source's own save may set
        // it again.
        e.setAttribute(QStringLiteral("type"), source->getType());
        source->save(document, e);
    }
    appendUnloaded(sourceList, p->getUnloadedSourceElements());
    root.appendChild(sourceList);

    QDomElement presenterList = document.createElement(QStringLiteral("PresenterList"));
    for (const auto& component : p->getPresenterList()) {
        const KyReference<KyPresenter> presenter = component.dynamicCast<KyPresenter>();
        if (!presenter)
            continue;
        QDomElement e = newItem(presenterList, QStringLiteral("Presenter"));
        presenter->save(document, e);
    }
    appendUnloaded(presenterList, p->getUnloadedPresenterElements());
    root.appendChild(presenterList);

    QDomElement triggerList = document.createElement(QStringLiteral("TriggerList"));
    for (const KyReference<KyTrigger>& trigger : p->getTriggerList()) {
        QDomElement e = newItem(triggerList, QStringLiteral("Trigger"));
        trigger->save(document, e);
    }
    appendUnloaded(triggerList, p->getUnloadedTriggerElements());
    root.appendChild(triggerList);

    QDomElement scriptletList = document.createElement(QStringLiteral("ScriptletList"));
    for (const KyReference<KyScriptletComponent>& scriptlet : p->getScriptletList()) {
        QDomElement e = newItem(scriptletList, QStringLiteral("Scriptlet"));
        scriptlet->save(e);
    }
    root.appendChild(scriptletList);

    // Sessions; a changed session's metadata file follows the project file.
    QDomElement sessions = document.createElement(QStringLiteral("Sessions"));
    root.appendChild(sessions);
    const KyReference<KySessionGroup> all = p->getAllSessionsGroup();
    const KyReference<KySessionGroup> cloned = p->getClonedSessionsGroup();
    for (const KyReference<KySession>& session : all->getSessionList()) {
        QDomElement e = newItem(sessions, QStringLiteral("Session"));
        session->save(document, e);
        if (!session->getSessionSubDirectory().isEmpty() && session->getSessionNeedSaving())
            session->saveSessionMetadata(p);
    }

    QDomElement groups = document.createElement(QStringLiteral("SessionGroups"));
    root.appendChild(groups);
    for (const KyReference<KySessionGroup>& group : p->getTopLevelSessionGroupList()) {
        if (group.data() == all.data() || group.data() == cloned.data())
            continue;
        QDomElement e = newItem(groups, QStringLiteral("SessionGroup"));
        group->save(document, e);
    }

    QDomElement markers = document.createElement(QStringLiteral("MarkerList"));
    if (const KyReference<KyMarkerList> markerList = p->getMarkerList())
        markerList->save(document, markers);
    root.appendChild(markers);
    return document;
}

bool KyProjectFile::backupProjectFile(const QString& projectDirectory)
{
    const QString backupDirectory = backupDirectoryPath(projectDirectory);
    if (!QFileInfo(backupDirectory).isDir() && !QDir().mkpath(backupDirectory))
        return false;
    const QString current = filePath(projectDirectory);
    if (!QFileInfo::exists(current))
        return true;

    // The run 1 .. n-1 moves up by one into the first gap; numbers above the
    // gap stay; with 1 .. 499 present the oldest, 500, is dropped.
    int n = MaxBackupCount;
    for (int i = 1; i < MaxBackupCount; ++i) {
        if (!QFileInfo::exists(backupFilePath(projectDirectory, i))) {
            n = i;
            break;
        }
    }
    for (int k = n - 1; k >= 1; --k) {
        const QString to = backupFilePath(projectDirectory, k + 1);
        if (QFileInfo::exists(to))
            QFile::remove(to);
        QFile::rename(backupFilePath(projectDirectory, k), to);
    }
    // A copy, not a move: the project file stays in place until the new
    // version replaces it in one step.
    const QString first = backupFilePath(projectDirectory, 1);
    if (QFileInfo::exists(first))
        QFile::remove(first);
    if (!KySystemUtil::copyFile(current, first))
        qWarning() << "Failed to keep a backup copy of" << current;
    return true;
}

bool KyProjectFile::writeDocument(KyProject* project, const QString& path, const QDomDocument& document)
{
    // Written to a temporary file that replaces the project file only when
    // complete: a failed or interrupted write leaves the previous version.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        project->logMessage(QStringLiteral("ERROR: Failed to open  ") + path + QStringLiteral(" to save project: ")
                            + file.errorString());
        return false;
    }
    qCDebug(kyLib).noquote() << QStringLiteral("Saving project settings to: ") + path;
    QTextStream stream(&file);
    // UTF-8 whatever the locale, so that every name survives; the XML
    // declaration names the codec.
    stream.setCodec("UTF-8");
    document.save(stream, 4, QDomNode::EncodingFromTextStream);
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.commit()) {
        project->logMessage(QStringLiteral("ERROR: Failed to write ") + path + QStringLiteral(": ")
                            + file.errorString());
        return false;
    }
    return true;
}

bool KyProjectFile::save(KyProject* project)
{
    if (project->isReadOnlyResource()) {
        project->logMessage(QStringLiteral("NOTICE: project is read-only, not saving"));
        return false;
    }
    const QDomDocument document = buildDocument(project);
    const QString directory = project->getDirectory();
    if (!backupProjectFile(directory))
        project->logMessage(QStringLiteral("ERROR: Failed to create project backup directory"));

    if (!writeDocument(project, filePath(directory), document))
        return false;
    // The file just written holds no secret a loading moved elsewhere; the
    // backups (the one made above among them) may.
    const QList<QPair<QString, QString>> secrets = project->takeRemovedSecrets();
    const QList<KyProject::SecretAttribute> attributes = project->takeSecretAttributes();
    if (!secrets.isEmpty() || !attributes.isEmpty())
        removeSecretsFromBackups(project, secrets, attributes);
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->addToRecentProjectList(directory, project->getProjectName());
    emit project->projectSaved();
    return true;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Parses through the bounded pass, by the XML declaration; a file Qt on
// Windows wrote declares "System" (kyReadSavedXmlDocument).
bool parseProject(const QByteArray& data, QDomDocument& document, QString* message = nullptr, int* line = nullptr,
                  int* column = nullptr)
{
    QString ownMessage;
    int ownLine = 0;
    int ownColumn = 0;
    return kyReadSavedXmlDocument(data, KyProjectFile::MaxDepth, document, message ? *message : ownMessage,
                                  line ? *line : ownLine, column ? *column : ownColumn);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
}

// Parses and has a "KyProject" element: a file worth restoring from.
bool readableProjectFile(const QString& path)
{
    if (QFileInfo(path).size() <= 0)
        return false;
    QDomDocument document;
    if (!parseProject(readFile(path), document))
        return false;
    return !document.elementsByTagName(kRoot).isEmpty();
}

// Sets every attribute value and text equal to a value with a secret to
// the value without it; the number of values changed.
int replaceSecretValues(QDomDocument& document, const QList<QPair<QString, QString>>& secrets)
{
    const auto replacement = [&secrets](const QString& value, QString& without) {
        for (const QPair<QString, QString>& secret : secrets) {
            if (value == secret.first) {
                without = secret.second;
                return true;
            }
        }
        return false;
    };
    int changed = 0;
    QString without;
    // Walked without recursion: first child, else next sibling, else up.
    QDomNode node = document.documentElement();
    while (!node.isNull()) {
        if (node.isElement()) {
            const QDomNamedNodeMap attributes = node.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                if (replacement(attribute.value(), without)) {
                    attribute.setValue(without);
                    ++changed;
                }
            }
        } else if (node.isText() && replacement(node.nodeValue(), without)) {
            node.setNodeValue(without);
            ++changed;
        }
        if (!node.firstChild().isNull()) {
            node = node.firstChild();
            continue;
        }
        while (!node.isNull() && node.nextSibling().isNull())
            node = node.parentNode();
        if (!node.isNull())
            node = node.nextSibling();
    }
    return changed;
}

// Takes the secrets out of every `attribute` of the elements each names;
// the number of values changed. Every secret met is added to *found.
int stripSecretAttributes(QDomDocument& document, const QList<KyProject::SecretAttribute>& attributes,
                          QStringList* found)
{
    int changed = 0;
    for (const KyProject::SecretAttribute& secret : attributes) {
        const QDomNodeList elements = document.elementsByTagName(secret.elementTag);
        for (int i = 0; i < elements.size(); ++i) {
            QDomElement element = elements.at(i).toElement();
            if (element.attribute(QStringLiteral("type")) != secret.type || !element.hasAttribute(secret.attribute))
                continue;
            const QString value = element.attribute(secret.attribute);
            QStringList forms;
            const QString without = secret.strip(value, &forms);
            if (forms.isEmpty())
                continue;
            *found << forms;
            element.setAttribute(secret.attribute, without);
            ++changed;
        }
    }
    return changed;
}

QString unescapedXml(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The text of a backup holds a secret: one of those known, as it stands or
// escaped, or a value of a secret attribute that holds one (or may: a
// character reference in it), or such a value cut short by damage after a
// user name or its password began (what follows the cut is unknown). For a
// backup that cannot be read the verdict; for one that can, false means it
// holds none of the attributes' secrets.
bool backupTextHoldsSecret(const QByteArray& data, const QStringList& known,
                           const QList<KyProject::SecretAttribute>& attributes)
{
    for (const QString& secret : known) {
        if (!secret.isEmpty()
            && (data.contains(secret.toUtf8()) || data.contains(secret.toHtmlEscaped().toUtf8())))
            return true;
    }
    const QString text = QString::fromUtf8(data);
    for (const KyProject::SecretAttribute& secret : attributes) {
        const QRegularExpression value(QRegularExpression::escape(secret.attribute)
                                       + QStringLiteral("\\s*=\\s*(\"([^\"]*)(\"?)|'([^']*)('?))"));
        QRegularExpressionMatchIterator it = value.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const bool doubleQuoted = !match.captured(2).isNull() || !match.captured(3).isNull();
            const QString raw = doubleQuoted ? match.captured(2) : match.captured(4);
            const bool closed = !(doubleQuoted ? match.captured(3) : match.captured(5)).isEmpty();
            const QString content = unescapedXml(raw);
            if (!closed) {
                const int scheme = content.indexOf(QLatin1String("://"));
                const QString rest = scheme < 0 ? content : content.mid(scheme + 3);
                if (rest.contains(QLatin1Char('@')) || rest.contains(QLatin1Char(':')))
                    return true;
                continue;
            }
            if (content.contains(QLatin1String("&#")))
                return true;
            QStringList forms;
            secret.strip(content, &forms);
            if (!forms.isEmpty())
                return true;
        }
    }
    return false;
}

void removeSecretsFromBackups(KyProject* project, const QList<QPair<QString, QString>>& secrets,
                              const QList<KyProject::SecretAttribute>& attributes)
{
    const QString directory = project->getDirectory();
    int cleaned = 0;
    QStringList known;
    for (const QPair<QString, QString>& secret : secrets)
        known << secret.first;
    // Backups that cannot be read are judged once every readable one told
    // the secrets it held.
    QList<QPair<QString, QByteArray>> damaged;
    for (int n = 1; n <= KyProjectFile::MaxBackupCount; ++n) {
        const QString path = KyProjectFile::backupFilePath(directory, n);
        if (!QFileInfo::exists(path))
            continue;
        const QByteArray data = readFile(path);
        // Every backup is looked at after each opening: one whose text holds
        // no secret attribute's secret is not parsed. (Values noted removed
        // are searched for in the parsed document, whatever their escaping.)
        if (secrets.isEmpty() && !backupTextHoldsSecret(data, known, attributes))
            continue;
        QDomDocument document;
        if (parseProject(data, document)) {
            const int changed =
                replaceSecretValues(document, secrets) + stripSecretAttributes(document, attributes, &known);
            if (changed > 0 && KyProjectFile::writeDocument(project, path, document))
                ++cleaned;
            continue;
        }
        damaged.append(qMakePair(path, data));
    }
    // Unreadable, so never restored from: a copy with a secret in it goes.
    for (const QPair<QString, QByteArray>& backup : qAsConst(damaged)) {
        if (backupTextHoldsSecret(backup.second, known, attributes) && QFile::remove(backup.first))
            ++cleaned;
    }
    if (cleaned > 0)
        project->logMessage(QStringLiteral("Removed a secret the project file no longer holds from %1 backups")
                                .arg(cleaned));
}

void restoreFromBackup(KyProject* project)
{
    const QString directory = project->getDirectory();
    const QString path = KyProjectFile::filePath(directory);
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) {
        if (readableProjectFile(path))
            return;
        project->logMessage(QStringLiteral("ERROR: Pelkora.project cannot be read, trying to restore from backup copy"));
    } else {
        project->logMessage(
            QStringLiteral("ERROR: Pelkora.project does not exist or it is empty, trying to restore from backup copy"));
    }
    // A resource project cannot be written; it is read as it stands.
    if (project->isReadOnlyResource())
        return;
    for (int i = 1; i <= KyProjectFile::RestoreBackupCount; ++i) {
        const QString backup = KyProjectFile::backupFilePath(directory, i);
        if (!readableProjectFile(backup))
            continue;
        if (KySystemUtil::copyFile(backup, path)) {
            project->logMessage(QStringLiteral("Pelkora.project restored from ") + backup);
            return;
        }
        project->logMessage(QStringLiteral("FATAL: Failed to restore Pelkora.project from ") + backup);
    }
}

QStringList readHistory(const QDomElement& settings, const QString& name)
{
    QStringList list;
    for (const QDomElement& e : KyProjectFile::itemElements(settings, name))
        list.append(e.attribute(QStringLiteral("value")));
    return list;
}

void readSettings(KyProject* p, const QDomElement& settings)
{
    p->setProjectName(settings.attribute(QStringLiteral("name")));
    p->setNextObjectID(settings.attribute(QStringLiteral("next_object_id")).toULongLong());

    const qint64 preTrigger = settings.attribute(QStringLiteral("pre_trigger_time_in_ms"), QStringLiteral("0")).toLongLong();
    p->setPreTriggerTime(int(std::min<qint64>(std::max<qint64>(preTrigger, 0), std::numeric_limits<int>::max())));
    p->setLimitRecordTime(readBool(settings, QStringLiteral("limit_record_time")));
    // The setter raises a value below 5 to 5.
    p->setMaxRecordingTime(settings.attribute(QStringLiteral("max_recording_time_in_s"), QStringLiteral("5")).toInt());
    p->setMolvaneSessionLayout(readBool(settings, QStringLiteral("molvane_session_layout")));
    p->setReturnToArmedAfterTrigger(readBool(settings, QStringLiteral("return_to_armed_after_trigger")));
    p->setContinueRecordInANewSession(readBool(settings, QStringLiteral("continue_record_in_a_new_session")));
    p->setCommentText(settings.attribute(QStringLiteral("comment_text")));
    p->setTriggerOnConditionStateChange(readBool(settings, QStringLiteral("trigger_on_condition_state_change")));
    // Missing or unreadable: no graph chosen (0 would name a real component).
    bool ok = false;
    const quint64 plot = settings.attribute(QStringLiteral("search_selected_plot_in_graph")).toULongLong(&ok);
    p->setSearchSelectedPlotInGraph(ok ? plot : KyComponent::InvalidObjectID);
    // Sessions read later build their log file paths on this directory.
    p->setProjectRecordDirectory(
        recordDirectoryFromText(p->getDirectory(), settings.attribute(QStringLiteral("record_directory"))));

    p->setFreeTextSearchHistory(readHistory(settings, kFreeTextHistory));
    p->setJSExpHistory(readHistory(settings, kExpressionHistory));
}

void readApplicationSettings(KyProject* project)
{
    project->clearAppicationSettings();
    const QDomElement list = KyProjectFile::listElement(project, QStringLiteral("ApplicationSettingsList"));
    if (list.isNull()) {
        qWarning() << "Failed to load project, No <ApplicationSettingsList> tag in project";
        return;
    }
    for (const QDomElement& e : KyProjectFile::itemElements(list, QStringLiteral("Setting"))) {
        const QString key = e.attribute(QStringLiteral("key"));
        const QByteArray value = QByteArray::fromHex(e.attribute(QStringLiteral("value")).toLatin1());
        if (!key.isEmpty() && !value.isEmpty())
            project->addApplicationSetting(key, value);
    }
}

void readStoredValues(KyProject* project)
{
    QHash<QString, QString> values;
    const QDomElement list = KyProjectFile::listElement(project, QStringLiteral("StoredValueMap"));
    for (const QDomElement& e : KyProjectFile::itemElements(list, QStringLiteral("Value"))) {
        const QString key = e.attribute(QStringLiteral("key"));
        const QString value = e.attribute(QStringLiteral("value"));
        if (!key.isEmpty() && !value.isEmpty())
            values.insert(key, value);
    }
    project->setStoredScriptValues(values);
}

quint64 neededNextObjectID(KyProject* p)
{
    quint64 highest = 0;
    bool any = false;
    // Every id the file names, also those of components that are not
    // loaded now (their plug-in may come back).
    scanObjectIds(KyProjectFile::rootElement(p), highest, any);

    scanComponents(p->getDataSourceList(), highest, any);
    scanComponents(p->getPresenterList(), highest, any);
    scanComponents(p->getTriggerList(), highest, any);
    scanComponents(p->getScriptletList(), highest, any);
    scanComponents(p->getDBCList(), highest, any);
    for (const KyReference<KySession>& session : p->getAllSessionsGroup()->getSessionList()) {
        if (session->isObjectIDSet())
            noteId(session->getObjectID(), highest, any);
        scanComponents(session->getLogDataFileList(), highest, any);
    }
    const KyReference<KySessionGroup> all = p->getAllSessionsGroup();
    const KyReference<KySessionGroup> cloned = p->getClonedSessionsGroup();
    for (const KyReference<KySessionGroup>& group : p->getTopLevelSessionGroupList()) {
        if (group.data() != all.data() && group.data() != cloned.data())
            scanGroup(group.data(), highest, any);
    }
    return any ? highest + 1 : 0;
}

} // namespace

bool KyProjectFile::read(KyProject* project)
{
    restoreFromBackup(project);

    const QString path = filePath(project->getDirectory());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        project->logMessage(QStringLiteral("ERROR: failed to open  ") + path + QStringLiteral(" to load project: ")
                            + file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();
    QDomDocument document(QStringLiteral("Pelkora"));
    QString message;
    int line = 0;
    int column = 0;
    // From the bytes, so that the parser decodes by the XML declaration.
    if (!parseProject(data, document, &message, &line, &column)) {
        project->logMessage(QStringLiteral("Failed to load project, parse error at line %1, column %2:\n%3")
                                .arg(line)
                                .arg(column)
                                .arg(message));
        return false;
    }
    // Kept after the load: the elements that fail to load belong to it.
    project->setProjectDocument(document);

    if (rootElement(project).isNull()) {
        qWarning() << "Failed to load project, no root element";
        return false;
    }
    const QDomElement settings = listElement(project, kSettings);
    if (settings.isNull()) {
        qWarning() << "Failed to load project, No <Settings> tag in project";
        return false;
    }
    if (!settings.hasAttribute(QStringLiteral("name"))) {
        qWarning() << "Failed to load project, Missing attribute 'name' in project settings";
        return false;
    }
    if (!settings.hasAttribute(QStringLiteral("next_object_id"))) {
        qWarning() << "Failed to load project, Missing attribute 'next_object_id' in project settings";
        return false;
    }
    readSettings(project, settings);
    readApplicationSettings(project);
    readStoredValues(project);
    return true;
}

QDomElement KyProjectFile::rootElement(KyProject* project)
{
    const QDomDocument document = project->getProjectDocument();
    if (document.documentElement().tagName() == kRoot)
        return document.documentElement();
    return document.elementsByTagName(kRoot).item(0).toElement();
}

QDomElement KyProjectFile::listElement(KyProject* project, const QString& name)
{
    const QDomElement root = rootElement(project);
    if (root.isNull())
        return QDomElement();
    return root.elementsByTagName(name).item(0).toElement();
}

QDomElement KyProjectFile::requireListElement(KyProject* project, const QString& name)
{
    const QDomElement e = listElement(project, name);
    if (e.isNull())
        qWarning().noquote() << QStringLiteral("Failed to load project, No <%1> tag in project").arg(name);
    return e;
}

QList<QDomElement> KyProjectFile::itemElements(const QDomElement& list, const QString& itemName)
{
    QList<QDomElement> items;
    if (!list.isNull()) {
        QDomElement parent = list;
        appendItems(parent, itemName, items);
    }
    return items;
}

QString KyProjectFile::elementText(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

void KyProjectFile::finishRead(KyProject* project)
{
    // A counter at or below an id in use would hand that id out again.
    const quint64 needed = neededNextObjectID(project);
    if (project->peekNextObjectID() < needed) {
        qWarning() << "next_object_id" << project->peekNextObjectID() << "is not above every object id, raised to"
                   << needed;
        project->setNextObjectID(needed);
    }
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->addToRecentProjectList(project->getDirectory(), project->getProjectName());
}
