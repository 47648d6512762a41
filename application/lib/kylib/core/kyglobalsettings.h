#ifndef KYGLOBALSETTINGS_H
#define KYGLOBALSETTINGS_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

class KyCommandMap;
class QDomElement;

// The per-user settings of the whole system, kept in the XML file
// "Pelkora.global" in the settings directory: string and switch values (the
// configuration keys of every library and plug-in), recent projects, the
// projects whose scripts the user trusts, FTP locations, the application's
// network proxy and the command map.
//
// One object per process: the program creates it (into a KyReference) before
// its main window, loads it and keeps it; everything else reaches it through
// instance(). Nothing is written automatically: only save() and the setters
// asked to save write the file. The file is shared with other processes
// (console tool, further instances) through the lock file
// "Pelkora.global.lock"; a process holds it only while it reads or writes.
//
// The proxy password and the FTP locations' passwords never reach the file:
// they are kept by KyCredentialStore under keys made from the settings file's
// path (and the location's display name).
//
// A file that exists but could not be read (lock busy past the wait, unreadable,
// not parsable, no root element) is never overwritten: save() refuses until a
// later load() succeeds, so the user's settings are not replaced by defaults.
// Every write goes through a temporary file that replaces the file at once.
//
// GUI thread only; no internal locking.
class KYLIB_EXPORT KyGlobalSettings : public KyObject
{
    Q_OBJECT
public:
    struct FTPLocation
    {
        QString displayName;
        QUrl url;
    };

    // `settingsDirectory` empty: the per-user application data folder
    // (QStandardPaths::AppDataLocation). Becomes the current object.
    explicit KyGlobalSettings(const QString& settingsDirectory = QString());

    // The current settings object (a new reference), null when none exists.
    static KyReference<KyGlobalSettings> instance();

    const QString getObjectText() override;

    // Reading. A missing file is a first start and changes nothing.
    void loadStartupSettings(); // switches and strings only
    void load();                // everything; applies the network proxy
    void loadCommandMap();      // the command map only
    // Whether the last failed read has not been followed by a successful
    // load(); save() refuses while this is true.
    bool loadFailed() const { return m_loadFailed; }

    // Writes the whole file. False when nothing was written: lock busy,
    // file not writable, or an earlier read failed (see above).
    bool save();

    QString getString(const QString& key) const;
    // Absent: stores `defaultValue` in memory (written by the next save).
    QString getString(const QString& key, const QString& defaultValue);
    void setString(const QString& key, const QString& value, bool save);
    bool getSwitch(const QString& key) const;
    bool getSwitch(const QString& key, bool defaultValue);
    void setSwitch(const QString& key, bool value, bool save);
    // Removes string keys (switches are never removed).
    void removeKey(const QString& key, bool save);
    void removeAllKeyMatching(const QString& prefix, bool save);
    // Stores the directory part of an existing file's path under `key` and
    // saves; does nothing for an empty path, a path without directory part
    // or a file that does not exist.
    void setDirectoryPart(const QString& key, const QString& filePath);

    // Most recent first, at most 10 after an addition; saves. Paths starting
    // with ":/" (built-in projects) are ignored.
    void addToRecentProjectList(const QString& projectPath, const QString& projectName);
    QStringList getRecentProjectPathList() const;
    QStringList getRecentProjectDisplayList() const; // "name - path"

    // Projects whose scripts the user let run (see KyProjectTrust): project
    // folder -> hash of the project's script texts at that time. The folder
    // is compared as given (callers pass a canonical absolute path). Empty
    // when the folder is not listed.
    QByteArray getTrustedScriptHash(const QString& projectFolder) const;
    // Lists the folder with the hash (replacing its earlier hash) and saves;
    // nothing is written when the folder already has that hash.
    void setTrustedScriptHash(const QString& projectFolder, const QByteArray& scriptHash);

    // Replaces an entry of the same display name, appends, saves. A password
    // in the URL goes to KyCredentialStore (ftpPasswordKey), never into the
    // list or the file; so does one found in an older file when it is read.
    void addFTPLocation(const QString& displayName, const QUrl& url);
    // Removes the first entry of that name and its stored password; does
    // not save.
    void removeFTPLocation(const QString& displayName);
    QList<FTPLocation> getFTPLocationList() const;

    KyReference<KyCommandMap> getCommandMap() const;

    // With a trailing native separator; created on first use.
    QString getSettingsDirectory();
    // getSettingsDirectory() + "Pelkora.global".
    QString getSettingsFilePath();
    // Key of the proxy password in KyCredentialStore.
    QString proxyPasswordKey();
    // Key of an FTP location's password in KyCredentialStore.
    QString ftpPasswordKey(const QString& displayName);

protected:
    ~KyGlobalSettings() override;

private:
    struct RecentProject
    {
        QString name;
        QString path;
    };
    enum Section { Startup, Everything, CommandMapOnly };

    void read(Section section);
    void readRecentProjects(const QDomElement& root);
    void readSwitches(const QDomElement& root);
    void readStrings(const QDomElement& root);
    void readNetwork(const QDomElement& root);
    void readFTPLocations(const QDomElement& root);
    void readTrustedProjects(const QDomElement& root);

    QList<RecentProject> m_recentProjects;
    QHash<QString, bool> m_switches;
    QHash<QString, QString> m_strings;
    QString m_requestedDirectory; // empty: AppDataLocation
    QString m_settingsDirectory;
    QList<FTPLocation> m_ftpLocations;
    QHash<QString, QByteArray> m_trustedScriptHashes; // project folder -> hash
    KyReference<KyCommandMap> m_commandMap;
    bool m_loadFailed = false;
};

#endif // KYGLOBALSETTINGS_H
