#include "kypcanbasic.h"

#include "kyvendorlibrary.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

namespace {

constexpr const char* Variable = "PELKORA_PCANBASIC";
constexpr const char* DefaultName = "libpcanbasic.so";

QMutex loadMutex;
bool loadTried = false;
KyPCANBasic::Api table;
std::atomic<const KyPCANBasic::Api*> loadedTable{nullptr};

} // namespace

QByteArray KyPCANBasic::libraryPath()
{
    const QByteArray fromEnvironment = qgetenv(Variable);
    return fromEnvironment.isEmpty() ? QByteArray(DefaultName) : fromEnvironment;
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

    // Kept open for the life of the process once complete: channels held
    // anywhere call into it until they are gone.
    KyVendorLibrary library;
    Api candidate{};
    if (library.open(Variable, {DefaultName})) {
        library.resolve("CAN_Initialize", candidate.initialize);
        library.resolve("CAN_Uninitialize", candidate.uninitialize);
        library.resolve("CAN_Read", candidate.read);
        library.resolve("CAN_Write", candidate.write);
        library.resolve("CAN_GetValue", candidate.getValue);
        library.resolve("CAN_SetValue", candidate.setValue);
        library.resolve("CAN_GetErrorText", candidate.getErrorText);
    }
    if (library.finish()) {
        table = candidate;
        loadedTable.store(&table, std::memory_order_release);
        return &table;
    }
    if (error)
        *error = library.unusableText(QStringLiteral("PEAK PCAN-Basic library"), QStringLiteral("no PEAK channels"));
    return nullptr;
}
