// The vendor library's loader: one dlopen per process (retried while it
// fails), guarded by its own mutex; reading the finished table takes no lock.
#include "kymccdaqvendorlibrary.h"

#include "kyvendorlibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

namespace {

constexpr const char* Variable = "KY_MCCDAQ_LIBRARY";
constexpr const char* DefaultLibrary = "libcbw64.so";

QMutex loadMutex;
KyMccdaqVendorApi table;
std::atomic<const KyMccdaqVendorApi*> loadedTable{nullptr};

} // namespace

QByteArray KyMccdaqVendorLibrary::path()
{
    const QByteArray fromEnvironment = qgetenv(Variable);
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

    // Kept for the life of the process once complete: worker threads may
    // still hold entry points of it.
    KyVendorLibrary library;
    KyMccdaqVendorApi candidate;
    if (library.open(Variable, {DefaultLibrary})) {
        library.resolve("cbIgnoreInstaCal", candidate.cbIgnoreInstaCal);
        library.resolve("cbDeclareRevision", candidate.cbDeclareRevision);
        library.resolve("cbErrHandling", candidate.cbErrHandling);
        library.resolve("cbGetDaqDeviceInventory", candidate.cbGetDaqDeviceInventory);
        library.resolve("cbCreateDaqDevice", candidate.cbCreateDaqDevice);
        library.resolve("cbReleaseDaqDevice", candidate.cbReleaseDaqDevice);
        library.resolve("cbGetConfig", candidate.cbGetConfig);
        library.resolve("cbSetConfig", candidate.cbSetConfig);
        library.resolve("cbAInputMode", candidate.cbAInputMode);
        library.resolve("cbDConfigPort", candidate.cbDConfigPort);
        library.resolve("cbVIn", candidate.cbVIn);
        library.resolve("cbDIn32", candidate.cbDIn32);
        library.resolve("cbVOut", candidate.cbVOut);
    }
    if (library.finish()) {
        table = candidate;
        loadedTable.store(&table, std::memory_order_release);
        return &table;
    }
    if (error)
        *error = QStringLiteral("\"%1\": %2").arg(QString::fromLocal8Bit(path()), library.errorText());
    return nullptr;
}
