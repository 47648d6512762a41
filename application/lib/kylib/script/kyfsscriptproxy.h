#ifndef KYFSSCRIPTPROXY_H
#define KYFSSCRIPTPROXY_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtScript/QScriptValue>
#include <QtScript/QScriptable>

// The script object `fs`: file facts, renaming and deleting, directories,
// the process's current directory and text files opened as streams
// (KyScriptStream). Failures throw script errors in the calling script and
// change nothing. Relative paths are taken against the process's current
// directory.
//
// No state; one per engine, owned by the script engine. GUI thread only.
class KYLIB_EXPORT KyFSScriptProxy : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    KyFSScriptProxy();
    ~KyFSScriptProxy() override;

    Q_INVOKABLE void unlink(const QString& path);
    Q_INVOKABLE void rename(const QString& old_path, const QString& new_path);
    Q_INVOKABLE bool fileExists(const QString& path);
    Q_INVOKABLE bool isDirectory(const QString& path);
    // An object with path, created, lastModified, lastRead, size, owner,
    // group, directory, executable, hidden, readable, writable and symlink;
    // `undefined` when nothing exists at the path.
    Q_INVOKABLE QScriptValue fileInfo(const QString& path);
    // mode "r", "w" (truncates), "a" (appends) or "rw" (no truncation), all
    // in text mode. A stream owned by the script engine.
    Q_INVOKABLE QScriptValue openFile(const QString& path, const QString& mode);
    Q_INVOKABLE QScriptValue openFile(const QString& path);
    // Closes the stream's file and collects garbage.
    Q_INVOKABLE void close(QScriptValue script_stream);
    Q_INVOKABLE QString currentDirectory();
    Q_INVOKABLE QString homeDirectory();
    Q_INVOKABLE QString tempDirectory();
    Q_INVOKABLE QString separator();
    Q_INVOKABLE void chdir(const QString& directory);
    // One level; the parent must exist.
    Q_INVOKABLE void mkdir(const QString& directory);
    // Only an empty directory.
    Q_INVOKABLE void rmdir(const QString& directory);
    // Entry names with "." and "..", hidden entries left out, sorted by name
    // ignoring case; empty for a missing directory.
    Q_INVOKABLE QStringList listFiles(const QString& directory);

private:
    void throwError(const QString& text);
};

#endif // KYFSSCRIPTPROXY_H
