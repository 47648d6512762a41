#ifndef KYFUZZSUPPORT_H
#define KYFUZZSUPPORT_H

// Pieces the libFuzzer entries share: silencing the Qt message output, a
// scratch file for the readers that only open paths, and the removal of
// what an entry wrote once the process ends. Fuzzer thread only.

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace KyFuzz {

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Once per process: drops every Qt message (the readers report each fault
// of a hostile input, which would drown the fuzzer's own output).
inline void silenceOnce()
{
    static const bool done = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    Q_UNUSED(done);
}

// Once per process, for entries whose readers need one (sockets, timers):
// a QCoreApplication on the fuzzer's thread, with the messages dropped.
inline void coreApplicationOnce(int* argc, char*** argv)
{
    silenceOnce();
    static QCoreApplication app(*argc, *argv);
}

inline QStringList*& pathsRemovedAtExit()
{
    static QStringList* paths = nullptr;
    return paths;
}

inline void removePathsNow()
{
    for (const QString& path : *pathsRemovedAtExit()) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

// Removes path (a file, or a folder with what it holds) when the process
// ends normally, so that a replay leaves nothing in the temporary folders;
// a trap or a crash leaves it beside the input that caused it.
inline void removeAtExit(const QString& path)
{
    if (!pathsRemovedAtExit()) {
        pathsRemovedAtExit() = new QStringList;
        std::atexit(removePathsNow);
    }
    if (!pathsRemovedAtExit()->contains(path))
        pathsRemovedAtExit()->append(path);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
}

// Writes the input to a file of this process (under /dev/shm when it exists,
// so the disk is not worn) and returns its path; the file is rewritten by
// every call.
inline QString scratchFile(const char* suffix, const uint8_t* data, size_t size)
{
    static const QString base = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                             : QDir::tempPath())
        + QStringLiteral("/kyfuzz-") + QString::number(QCoreApplication::applicationPid());
    const QString path = base + QLatin1String(suffix);
    removeAtExit(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace KyFuzz

#endif // KYFUZZSUPPORT_H
