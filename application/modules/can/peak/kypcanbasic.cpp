#include "kypcanbasic.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

#include <dlfcn.h>

namespace {

QMutex loadMutex;
bool loadTried = false;
KyPCANBasic::Api table;
std::atomic<const KyPCANBasic::Api*> loadedTable{nullptr};

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, QString* reason)
{
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        const char* why = dlerror();
        *reason = why ? QString::fromLocal8Bit(why) : QStringLiteral("undefined symbol: %1").arg(QLatin1String(name));
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

QByteArray KyPCANBasic::libraryPath()
{
    const QByteArray fromEnvironment = qgetenv("PELKORA_PCANBASIC");
    return fromEnvironment.isEmpty() ? QByteArrayLiteral("libpcanbasic.so") : fromEnvironment;
}

const KyPCANBasic::Api* KyPCANBasic::api(QString* error)
{
    if (const Api* done = loadedTable.load(std::memory_order_acquire))
        return done;
    QMutexLocker locker(&loadMutex);
    if (const Api* done = loadedTable.load(std::memory_order_acquire))
        return done;
    if (loadTried)
        return nullptr;
    loadTried = true;

    const QByteArray file = libraryPath();
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    QString reason;
    if (!handle) {
        const char* why = dlerror();
        reason = why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(file));
    } else {
        Api candidate{};
        const bool complete = resolve(handle, "CAN_Initialize", candidate.initialize, &reason)
            && resolve(handle, "CAN_Uninitialize", candidate.uninitialize, &reason)
            && resolve(handle, "CAN_Read", candidate.read, &reason)
            && resolve(handle, "CAN_Write", candidate.write, &reason)
            && resolve(handle, "CAN_GetValue", candidate.getValue, &reason)
            && resolve(handle, "CAN_SetValue", candidate.setValue, &reason)
            && resolve(handle, "CAN_GetErrorText", candidate.getErrorText, &reason);
        if (complete) {
            // Kept open for the life of the process: channels held anywhere
            // call into it until they are gone.
            table = candidate;
            loadedTable.store(&table, std::memory_order_release);
            return &table;
        }
        dlclose(handle);
    }
    if (error)
        *error = reason;
    return nullptr;
}
