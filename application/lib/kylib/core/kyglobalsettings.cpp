#include "kyglobalsettings.h"

#include "kycommandmap.h"
#include "kycredentialstore.h"
#include "kyliblog.h"
#include "kysystemutil.h"
#include "kytimerbase.h"
#include "kyxmldocument.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QNetworkProxy>
#include <QtXml/QDomDocument>

#include <algorithm>

namespace {

const char* const kFileName = "Pelkora.global";
constexpr int kLockWaitMs = 500;
constexpr int kLockStaleMs = 30000;
constexpr int kMaxRecentProjects = 10;

KyGlobalSettings* s_current = nullptr;

QDomElement firstElement(const QDomElement& below, const QString& name)
{
    return below.elementsByTagName(name).item(0).toElement();
}

// Text of the first child element `name` of `parent`; null when absent.
QString childText(const QDomElement& parent, const QString& name, bool* present)
{
    const QDomElement e = parent.firstChildElement(name);
    *present = !e.isNull();
    return e.text();
}

void appendTextElement(QDomDocument& doc, QDomElement& parent, const QString& name, const QString& text)
{
    QDomElement e = doc.createElement(name);
    if (!text.isEmpty())
        e.appendChild(doc.createTextNode(text));
    parent.appendChild(e);
}

QStringList sortedKeys(const QStringList& keys)
{
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// url without its password, which goes to the credential store under key.
QUrl movePasswordToStore(QUrl url, const QString& key)
{
    if (!url.password().isEmpty()) {
        KyCredentialStore::writeSecret(key, url.password());
        url.setPassword(QString());
    }
    return url;
}

} // namespace

KyGlobalSettings::KyGlobalSettings(const QString& settingsDirectory)
    : m_requestedDirectory(settingsDirectory), m_commandMap(new KyCommandMap)
{
    s_current = this;
}

KyGlobalSettings::~KyGlobalSettings()
{
    if (s_current == this)
        s_current = nullptr;
}

KyReference<KyGlobalSettings> KyGlobalSettings::instance()
{
    // ref() then adopt: a new reference whether or not the creator has sunk
    // the object, so releasing it never deletes the settings under their
    // creator.
    if (!s_current)
        return KyReference<KyGlobalSettings>();
    s_current->ref();
    return KyReference<KyGlobalSettings>::adopt(s_current);
}

const QString KyGlobalSettings::getObjectText()
{
    return QStringLiteral("Global application settings");
}

QString KyGlobalSettings::getSettingsDirectory()
{
    if (m_settingsDirectory.isEmpty()) {
        QString dir = QDir::toNativeSeparators(m_requestedDirectory.isEmpty()
                                                   ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                                   : m_requestedDirectory);
        if (!dir.endsWith(QDir::separator()))
            dir += QDir::separator();
        if (!QDir().mkpath(dir))
            qFatal("FATAL: failed to create directory: %s", dir.toUtf8().constData());
        m_settingsDirectory = dir;
    }
    return m_settingsDirectory;
}

QString KyGlobalSettings::getSettingsFilePath()
{
    return getSettingsDirectory() + QLatin1String(kFileName);
}

QString KyGlobalSettings::ftpPasswordKey(const QString& displayName)
{
    return QStringLiteral("ftp-location-password:") + QDir::fromNativeSeparators(getSettingsFilePath())
           + QLatin1Char(':') + displayName;
}

QString KyGlobalSettings::proxyPasswordKey()
{
    return QStringLiteral("network-proxy-password:") + QDir::fromNativeSeparators(getSettingsFilePath());
}

// ---------------------------------------------------------------- reading

void KyGlobalSettings::loadStartupSettings()
{
    read(Startup);
}

void KyGlobalSettings::load()
{
    read(Everything);
}

void KyGlobalSettings::loadCommandMap()
{
    read(CommandMapOnly);
}

void KyGlobalSettings::read(Section section)
{
    const QString path = getSettingsFilePath();
    const QString oldPath = QDir::homePath() + QLatin1Char('/') + QLatin1String(kFileName);
    qCDebug(kyLib) << "settings file:" << path;

    if (QFileInfo::exists(oldPath) && !QFileInfo::exists(path)) {
        if (!KySystemUtil::moveFile(oldPath, path))
            qFatal("FATAL: failed to move old settings file");
    }
    if (!QFileInfo::exists(path)) {
        // First start: nothing to lose by a later save.
        if (section == Everything)
            m_loadFailed = false;
        return;
    }

    // From here on, every early return is a file that exists but was not
    // read: remember it so that save() does not replace it.
    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(kLockStaleMs);
    if (!lock.tryLock(kLockWaitMs)) {
        qWarning() << "KyGlobalSettings::load" << ": failed to lock " << lockPath;
        m_loadFailed = true;
        return;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "ERROR: failed to open  " << path << " to load application settings: " << file.errorString();
        m_loadFailed = true;
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    lock.unlock();

    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!kyReadSavedXmlDocument(content, kyMaxXmlDepth, doc, message, line, column)) {
        qWarning("%s", qUtf8Printable(
                           QStringLiteral("Failed to load application settings, parse error at line %1, column %2:\n%3")
                               .arg(line)
                               .arg(column)
                               .arg(message)));
        m_loadFailed = true;
        return;
    }
    QDomElement root = doc.elementsByTagName(QStringLiteral("KyApplicationSettings")).item(0).toElement();
    if (root.isNull()) {
        qWarning("Failed to load application settings, no root element");
        m_loadFailed = true;
        return;
    }

    switch (section) {
    case Startup:
        readSwitches(root);
        readStrings(root);
        break;
    case Everything:
        readRecentProjects(root);
        readSwitches(root);
        readStrings(root);
        readNetwork(root);
        readFTPLocations(root);
        readTrustedProjects(root);
        m_commandMap->load(root);
        m_loadFailed = false;
        break;
    case CommandMapOnly:
        m_commandMap->load(root);
        break;
    }
}

void KyGlobalSettings::readRecentProjects(const QDomElement& root)
{
    const QDomElement list = firstElement(root, QStringLiteral("RecentProjectList"));
    if (list.isNull()) {
        qWarning("Failed to load application settings, No <RecentProjectList> tag in project");
        return;
    }
    m_recentProjects.clear();
    for (QDomElement e = list.firstChildElement(QStringLiteral("RecentProject")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("RecentProject"))) {
        const QString path = e.attribute(QStringLiteral("project_path"));
        if (path.startsWith(QStringLiteral(":/")))
            continue;
        m_recentProjects.append({e.attribute(QStringLiteral("project_name")), path});
    }
}

void KyGlobalSettings::readSwitches(const QDomElement& root)
{
    const QDomElement list = firstElement(root, QStringLiteral("ApplicationSwitches"));
    if (list.isNull()) {
        qWarning("Failed to load application settings, No <ApplicationSwitches> tag in project");
    } else {
        m_switches.clear();
        for (QDomElement e = list.firstChildElement(QStringLiteral("Switch")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Switch"))) {
            // Not a number reads as 0, i.e. off.
            m_switches.insert(e.attribute(QStringLiteral("key")), e.attribute(QStringLiteral("value")).toInt() != 0);
        }
    }
    KyTimerBase::setDefaultTimeFormatToMicroSeconds(getSwitch(QStringLiteral("useMicroSecondsResolutionForTimeStamps")));
}

void KyGlobalSettings::readStrings(const QDomElement& root)
{
    const QDomElement list = firstElement(root, QStringLiteral("ApplicationStrings"));
    if (list.isNull()) {
        qWarning("Failed to load application settings, No <ApplicationStrings> tag in application settings");
        return;
    }
    m_strings.clear();
    for (QDomElement e = list.firstChildElement(QStringLiteral("String")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("String"))) {
        m_strings.insert(e.attribute(QStringLiteral("key")), e.attribute(QStringLiteral("value")));
    }
}

void KyGlobalSettings::readNetwork(const QDomElement& root)
{
    const QDomElement network = firstElement(root, QStringLiteral("NetworkSettings"));
    if (network.isNull()) {
        qWarning("Failed to load networks settings, No <NetworkSettings> tag in application settings");
        return;
    }
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    bool present = false;
    const QString type = childText(network, QStringLiteral("ProxyType"), &present);
    if (present && type.toInt() == int(QNetworkProxy::HttpProxy))
        proxy.setType(QNetworkProxy::HttpProxy);
    const QString host = childText(network, QStringLiteral("Host"), &present);
    if (present)
        proxy.setHostName(host);
    const QString port = childText(network, QStringLiteral("Port"), &present);
    if (present)
        proxy.setPort(quint16(port.toInt()));
    const QString user = childText(network, QStringLiteral("Username"), &present);
    if (present)
        proxy.setUser(user);
    const QString password = childText(network, QStringLiteral("Password"), &present);
    if (!password.isEmpty()) {
        // A password left in the file by an older version: move it into the
        // credential store; the next save leaves it out of the file.
        proxy.setPassword(password);
        KyCredentialStore::writeSecret(proxyPasswordKey(), password);
    } else {
        proxy.setPassword(KyCredentialStore::readSecret(proxyPasswordKey()));
    }
    QNetworkProxy::setApplicationProxy(proxy);
}

void KyGlobalSettings::readFTPLocations(const QDomElement& root)
{
    const QDomElement list = firstElement(root, QStringLiteral("FTPLocationList"));
    if (list.isNull()) {
        qWarning("Failed to load application settings, No <FTPLocationList> tag in project");
        return;
    }
    m_ftpLocations.clear();
    for (QDomElement e = list.firstChildElement(QStringLiteral("FTPLocation")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("FTPLocation"))) {
        const QString name = e.attribute(QStringLiteral("display_name"));
        // A password left in the file by an older version moves into the
        // credential store; the next save leaves it out of the file.
        m_ftpLocations.append(
            {name, movePasswordToStore(QUrl(e.attribute(QStringLiteral("ftp_url"))), ftpPasswordKey(name))});
    }
}

void KyGlobalSettings::readTrustedProjects(const QDomElement& root)
{
    // Files of older versions have no list: nobody trusted anything yet.
    m_trustedScriptHashes.clear();
    const QDomElement list = firstElement(root, QStringLiteral("TrustedProjectList"));
    for (QDomElement e = list.firstChildElement(QStringLiteral("TrustedProject")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("TrustedProject"))) {
        const QString folder = e.attribute(QStringLiteral("project_path"));
        const QByteArray hash = QByteArray::fromHex(e.attribute(QStringLiteral("script_hash")).toLatin1());
        if (!folder.isEmpty() && !hash.isEmpty())
            m_trustedScriptHashes.insert(folder, hash);
    }
}

// ---------------------------------------------------------------- writing

bool KyGlobalSettings::save()
{
    const QString path = getSettingsFilePath();
    if (m_loadFailed) {
        qWarning("KyGlobalSettings::save: %s could not be read, settings not saved (the file is left as it is)",
                 qUtf8Printable(path));
        return false;
    }

    QDomDocument doc(QStringLiteral("Pelkora"));
    QDomElement root = doc.createElement(QStringLiteral("KyApplicationSettings"));
    doc.appendChild(root);

    QDomElement recent = doc.createElement(QStringLiteral("RecentProjectList"));
    for (const RecentProject& p : qAsConst(m_recentProjects)) {
        QDomElement e = doc.createElement(QStringLiteral("RecentProject"));
        e.setAttribute(QStringLiteral("project_name"), p.name);
        e.setAttribute(QStringLiteral("project_path"), p.path);
        recent.appendChild(e);
    }
    root.appendChild(recent);

    // Sorted by key, for a file that reads well and compares well.
    QDomElement switches = doc.createElement(QStringLiteral("ApplicationSwitches"));
    for (const QString& key : sortedKeys(m_switches.keys())) {
        QDomElement e = doc.createElement(QStringLiteral("Switch"));
        e.setAttribute(QStringLiteral("key"), key);
        e.setAttribute(QStringLiteral("value"), m_switches.value(key) ? QStringLiteral("1") : QStringLiteral("0"));
        switches.appendChild(e);
    }
    root.appendChild(switches);

    QDomElement strings = doc.createElement(QStringLiteral("ApplicationStrings"));
    for (const QString& key : sortedKeys(m_strings.keys())) {
        QDomElement e = doc.createElement(QStringLiteral("String"));
        e.setAttribute(QStringLiteral("key"), key);
        e.setAttribute(QStringLiteral("value"), m_strings.value(key));
        strings.appendChild(e);
    }
    root.appendChild(strings);

    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QDomElement network = doc.createElement(QStringLiteral("NetworkSettings"));
    appendTextElement(doc, network, QStringLiteral("ProxyType"), QString::number(int(proxy.type())));
    appendTextElement(doc, network, QStringLiteral("Host"), proxy.hostName());
    appendTextElement(doc, network, QStringLiteral("Port"), proxy.port() ? QString::number(proxy.port()) : QString());
    appendTextElement(doc, network, QStringLiteral("Username"), proxy.user());
    appendTextElement(doc, network, QStringLiteral("Password"), QString()); // kept by the credential store
    root.appendChild(network);

    QDomElement trusted = doc.createElement(QStringLiteral("TrustedProjectList"));
    for (const QString& folder : sortedKeys(m_trustedScriptHashes.keys())) {
        QDomElement e = doc.createElement(QStringLiteral("TrustedProject"));
        e.setAttribute(QStringLiteral("project_path"), folder);
        e.setAttribute(QStringLiteral("script_hash"), QString::fromLatin1(m_trustedScriptHashes.value(folder).toHex()));
        trusted.appendChild(e);
    }
    root.appendChild(trusted);

    QDomElement ftp = doc.createElement(QStringLiteral("FTPLocationList"));
    for (const FTPLocation& l : qAsConst(m_ftpLocations)) {
        QDomElement e = doc.createElement(QStringLiteral("FTPLocation"));
        e.setAttribute(QStringLiteral("display_name"), l.displayName);
        e.setAttribute(QStringLiteral("ftp_url"), l.url.toDisplayString());
        ftp.appendChild(e);
    }
    root.appendChild(ftp);

    m_commandMap->save(doc, root);

    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(kLockStaleMs);
    if (!lock.tryLock(kLockWaitMs)) {
        qWarning() << "KyGlobalSettings::save" << ": failed to lock " << lockPath << ", settings not saved";
        return false;
    }
    // The old file stays whole until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "KyGlobalSettings::save" << ": failed to open  " << path
                   << " to save application settings: " << file.errorString();
        return false;
    }
    const QByteArray bytes = doc.toByteArray(4); // UTF-8, no XML declaration
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "KyGlobalSettings::save" << ": failed to write " << path
                   << " to save application settings: " << file.errorString();
        return false;
    }
    // The secret changes together with the file, never by a refused save.
    KyCredentialStore::writeSecret(proxyPasswordKey(), proxy.password());
    return true;
}

// ---------------------------------------------------------------- values

QString KyGlobalSettings::getString(const QString& key) const
{
    return m_strings.value(key);
}

QString KyGlobalSettings::getString(const QString& key, const QString& defaultValue)
{
    const auto it = m_strings.constFind(key);
    if (it != m_strings.constEnd())
        return it.value();
    m_strings.insert(key, defaultValue);
    return defaultValue;
}

void KyGlobalSettings::setString(const QString& key, const QString& value, bool save)
{
    m_strings.insert(key, value);
    if (save)
        this->save();
}

bool KyGlobalSettings::getSwitch(const QString& key) const
{
    return m_switches.value(key, false);
}

bool KyGlobalSettings::getSwitch(const QString& key, bool defaultValue)
{
    const auto it = m_switches.constFind(key);
    if (it != m_switches.constEnd())
        return it.value();
    m_switches.insert(key, defaultValue);
    return defaultValue;
}

void KyGlobalSettings::setSwitch(const QString& key, bool value, bool save)
{
    m_switches.insert(key, value);
    if (save)
        this->save();
}

void KyGlobalSettings::removeKey(const QString& key, bool save)
{
    m_strings.remove(key);
    if (save)
        this->save();
}

void KyGlobalSettings::removeAllKeyMatching(const QString& prefix, bool save)
{
    for (auto it = m_strings.begin(); it != m_strings.end();) {
        if (it.key().startsWith(prefix, Qt::CaseSensitive))
            it = m_strings.erase(it);
        else
            ++it;
    }
    if (save)
        this->save();
}

void KyGlobalSettings::setDirectoryPart(const QString& key, const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    const QString path = QDir::fromNativeSeparators(filePath);
    const QString directory = path.left(qMax(0, path.lastIndexOf(QLatin1Char('/'))));
    if (directory.isEmpty() || !QFileInfo::exists(filePath))
        return;
    setString(key, QDir::toNativeSeparators(directory), true);
}

// ---------------------------------------------------------------- lists

void KyGlobalSettings::addToRecentProjectList(const QString& projectPath, const QString& projectName)
{
    if (projectPath.startsWith(QStringLiteral(":/")))
        return;
    for (int i = 0; i < m_recentProjects.size(); ++i) {
        if (m_recentProjects.at(i).path == projectPath) {
            m_recentProjects.removeAt(i);
            break;
        }
    }
    m_recentProjects.prepend({projectName, projectPath});
    while (m_recentProjects.size() > kMaxRecentProjects)
        m_recentProjects.removeLast();
    save();
}

QStringList KyGlobalSettings::getRecentProjectPathList() const
{
    QStringList paths;
    for (const RecentProject& p : m_recentProjects)
        paths.append(p.path);
    return paths;
}

QStringList KyGlobalSettings::getRecentProjectDisplayList() const
{
    QStringList texts;
    for (const RecentProject& p : m_recentProjects)
        texts.append(QStringLiteral("%1 - %2").arg(p.name, p.path));
    return texts;
}

QByteArray KyGlobalSettings::getTrustedScriptHash(const QString& projectFolder) const
{
    return m_trustedScriptHashes.value(projectFolder);
}

void KyGlobalSettings::setTrustedScriptHash(const QString& projectFolder, const QByteArray& scriptHash)
{
    if (projectFolder.isEmpty() || scriptHash.isEmpty() || m_trustedScriptHashes.value(projectFolder) == scriptHash)
        return;
    m_trustedScriptHashes.insert(projectFolder, scriptHash);
    save();
}

void KyGlobalSettings::addFTPLocation(const QString& displayName, const QUrl& url)
{
    for (int i = m_ftpLocations.size() - 1; i >= 0; --i) {
        if (m_ftpLocations.at(i).displayName == displayName)
            m_ftpLocations.removeAt(i);
    }
    m_ftpLocations.append({displayName, movePasswordToStore(url, ftpPasswordKey(displayName))});
    save();
}

void KyGlobalSettings::removeFTPLocation(const QString& displayName)
{
    for (int i = 0; i < m_ftpLocations.size(); ++i) {
        if (m_ftpLocations.at(i).displayName == displayName) {
            m_ftpLocations.removeAt(i);
            KyCredentialStore::writeSecret(ftpPasswordKey(displayName), QString());
            return;
        }
    }
}

QList<KyGlobalSettings::FTPLocation> KyGlobalSettings::getFTPLocationList() const
{
    return m_ftpLocations;
}

KyReference<KyCommandMap> KyGlobalSettings::getCommandMap() const
{
    return m_commandMap;
}
