// The script object `fs`; GUI thread, called from scripts only.
#include "kyfsscriptproxy.h"

#include "kyscriptstream.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

KyFSScriptProxy::KyFSScriptProxy() = default;

KyFSScriptProxy::~KyFSScriptProxy() = default;

void KyFSScriptProxy::throwError(const QString& text)
{
    if (context())
        context()->throwError(text);
}

void KyFSScriptProxy::unlink(const QString& path)
{
    if (!QFile::remove(path))
        throwError(QStringLiteral("Failed to unlink ") + path);
}

void KyFSScriptProxy::rename(const QString& old_path, const QString& new_path)
{
    if (!QFile::rename(old_path, new_path))
        throwError(QStringLiteral("Failed to rename ") + old_path + QStringLiteral(" to ") + new_path);
}

bool KyFSScriptProxy::fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool KyFSScriptProxy::isDirectory(const QString& path)
{
    return QFileInfo(path).isDir();
}

QScriptValue KyFSScriptProxy::fileInfo(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !engine())
        return QScriptValue();
    QScriptEngine* e = engine();
    QScriptValue result = e->newObject();
    result.setProperty(QStringLiteral("path"), info.absoluteFilePath());
    result.setProperty(QStringLiteral("created"), e->newDate(info.birthTime()));
    result.setProperty(QStringLiteral("lastModified"), e->newDate(info.lastModified()));
    result.setProperty(QStringLiteral("lastRead"), e->newDate(info.lastRead()));
    result.setProperty(QStringLiteral("size"), double(info.size()));
    result.setProperty(QStringLiteral("owner"), info.owner());
    result.setProperty(QStringLiteral("group"), info.group());
    result.setProperty(QStringLiteral("directory"), info.isDir());
    result.setProperty(QStringLiteral("executable"), info.isExecutable());
    result.setProperty(QStringLiteral("hidden"), info.isHidden());
    result.setProperty(QStringLiteral("readable"), info.isReadable());
    result.setProperty(QStringLiteral("writable"), info.isWritable());
    result.setProperty(QStringLiteral("symlink"), info.isSymLink());
    return result;
}

QScriptValue KyFSScriptProxy::openFile(const QString& path, const QString& mode)
{
    QIODevice::OpenMode openMode;
    if (mode == QLatin1String("r"))
        openMode = QIODevice::ReadOnly;
    else if (mode == QLatin1String("w"))
        openMode = QIODevice::WriteOnly | QIODevice::Truncate;
    else if (mode == QLatin1String("a"))
        openMode = QIODevice::Append;
    else if (mode == QLatin1String("rw"))
        openMode = QIODevice::ReadWrite;
    else {
        throwError(QStringLiteral("Invalid open mode"));
        return QScriptValue();
    }
    auto* file = new QFile(path);
    if (!file->open(openMode | QIODevice::Text)) {
        throwError(QStringLiteral("Failed to open file '") + path + QStringLiteral("' - ") + file->errorString());
        delete file;
        return QScriptValue();
    }
    auto* stream = new KyScriptStream(file);
    if (!engine()) {
        delete stream;
        return QScriptValue();
    }
    return engine()->newQObject(stream, QScriptEngine::ScriptOwnership);
}

QScriptValue KyFSScriptProxy::openFile(const QString& path)
{
    return openFile(path, QStringLiteral("r"));
}

void KyFSScriptProxy::close(QScriptValue script_stream)
{
    auto* stream = qobject_cast<KyScriptStream*>(script_stream.toQObject());
    if (!stream) {
        throwError(QStringLiteral("Object is not a I/O stream"));
        return;
    }
    stream->getDevice()->close();
    if (engine())
        engine()->collectGarbage();
}

QString KyFSScriptProxy::currentDirectory()
{
    return QDir::currentPath();
}

QString KyFSScriptProxy::homeDirectory()
{
    return QDir::homePath();
}

QString KyFSScriptProxy::tempDirectory()
{
    return QDir::tempPath();
}

QString KyFSScriptProxy::separator()
{
    return QString(QDir::separator());
}

void KyFSScriptProxy::chdir(const QString& directory)
{
    QDir dir = QDir::current();
    if (!dir.cd(directory)) {
        throwError(QStringLiteral("Failed to chdir to ") + directory);
        return;
    }
    if (!QDir::setCurrent(dir.absolutePath()))
        throwError(QStringLiteral("Failed to change current directory to ") + dir.absolutePath());
}

void KyFSScriptProxy::mkdir(const QString& directory)
{
    if (!QDir::current().mkdir(directory))
        throwError(QStringLiteral("Failed to create directory ") + directory);
}

void KyFSScriptProxy::rmdir(const QString& directory)
{
    if (!QDir::current().rmdir(directory))
        throwError(QStringLiteral("Failed to rmdir ") + directory);
}

QStringList KyFSScriptProxy::listFiles(const QString& directory)
{
    const QDir dir(directory);
    if (!dir.exists())
        return QStringList();
    return dir.entryList();
}
