// The vendor library's loader: one dlopen per process (retried while it
// fails), guarded by its own mutex; reading the finished table takes no lock.
#include "kymccdaqvendorlibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

#include <dlfcn.h>

namespace {

constexpr const char* DefaultLibrary = "libcbw64.so";

QMutex loadMutex;
KyMccdaqVendorApi table;
std::atomic<const KyMccdaqVendorApi*> loadedTable{nullptr};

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

QByteArray KyMccdaqVendorLibrary::path()
{
    const QByteArray fromEnvironment = qgetenv("KY_MCCDAQ_LIBRARY");
    return fromEnvironment.isEmpty() ? QByteArray(DefaultLibrary) : fromEnvironment;
}

const KyMccdaqVendorApi* KyMccdaqVendorLibrary::loaded()
{
    return loadedTable.load(std::memory_order_acquire);
}

const KyMccdaqVendorApi* KyMccdaqVendorLibrary::api(QString* error)
{
    if (const KyMccdaqVendorApi* done = loaded())
        return done;
    QMutexLocker locker(&loadMutex);
    if (const KyMccdaqVendorApi* done = loaded())
        return done;

    const QByteArray file = path();
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    QString reason;
    if (!handle) {
        const char* why = dlerror();
        reason = why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot open");
    } else {
        KyMccdaqVendorApi candidate;
        const bool complete = resolve(handle, "cbIgnoreInstaCal", candidate.cbIgnoreInstaCal, &reason)
            && resolve(handle, "cbDeclareRevision", candidate.cbDeclareRevision, &reason)
            && resolve(handle, "cbErrHandling", candidate.cbErrHandling, &reason)
            && resolve(handle, "cbGetDaqDeviceInventory", candidate.cbGetDaqDeviceInventory, &reason)
            && resolve(handle, "cbCreateDaqDevice", candidate.cbCreateDaqDevice, &reason)
            && resolve(handle, "cbReleaseDaqDevice", candidate.cbReleaseDaqDevice, &reason)
            && resolve(handle, "cbGetConfig", candidate.cbGetConfig, &reason)
            && resolve(handle, "cbSetConfig", candidate.cbSetConfig, &reason)
            && resolve(handle, "cbAInputMode", candidate.cbAInputMode, &reason)
            && resolve(handle, "cbDConfigPort", candidate.cbDConfigPort, &reason)
            && resolve(handle, "cbVIn", candidate.cbVIn, &reason)
            && resolve(handle, "cbDIn32", candidate.cbDIn32, &reason)
            && resolve(handle, "cbVOut", candidate.cbVOut, &reason);
        if (complete) {
            // The handle is kept for the life of the process: worker threads
            // may still hold entry points of it.
            table = candidate;
            loadedTable.store(&table, std::memory_order_release);
            return &table;
        }
        dlclose(handle);
    }
    if (error)
        *error = QStringLiteral("\"%1\": %2").arg(QString::fromLocal8Bit(file), reason);
    return nullptr;
}
