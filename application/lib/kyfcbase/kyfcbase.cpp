#include "kyfcbase.h"

#include "kyvendorlibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

Q_LOGGING_CATEGORY(kyFCBase, "pelkora.fcbase", QtWarningMsg)

namespace {

constexpr const char* Variable = "PELKORA_FCBASE";
constexpr const char* DefaultName = "libfcbase.so";

QMutex loadMutex;
bool loadTried = false;
QString loadError;
KyFCBase::Api table;
std::atomic<const KyFCBase::Api*> loadedTable{nullptr};

} // namespace

QByteArray KyFCBase::libraryPath()
{
    const QByteArray fromEnvironment = qgetenv(Variable);
    return fromEnvironment.isEmpty() ? QByteArray(DefaultName) : fromEnvironment;
}

const KyFCBase::Api* KyFCBase::api(QString* error)
{
    if (const Api* done = loadedTable.load(std::memory_order_acquire))
        return done;
    QMutexLocker locker(&loadMutex);
    if (const Api* done = loadedTable.load(std::memory_order_acquire))
        return done;
    if (loadTried) {
        if (error)
            *error = loadError;
        return nullptr;
    }
    loadTried = true;

    KyVendorLibrary library;
    Api candidate{};
    if (library.open(Variable, {DefaultName})) {
        library.resolve("fcGetErrorType", candidate.getErrorType);
        library.resolve("fcGetErrorText", candidate.getErrorText);
        library.resolve("fcFreeMemory", candidate.freeMemory);
        library.resolve("fcbGetEnumFlexCardsV3", candidate.getEnumFlexCardsV3);
        library.resolve("fcbOpen", candidate.open);
        library.resolve("fcbSetContinueOnPacketOverflow", candidate.setContinueOnPacketOverflow);
        library.resolve("fcbClose", candidate.close);
        library.resolve("fcbGetNumberCcs", candidate.getNumberCcs);
        library.resolve("fcbResetTimestamp", candidate.resetTimestamp);
        library.resolve("fcbGetCurrentTimeStamp", candidate.getCurrentTimeStamp);
        library.resolve("fcbReceive", candidate.receive);
        library.resolve("fcbFRSetCcConfiguration", candidate.frSetCcConfiguration);
        library.resolve("fcbFRSetMsgBufCfgMode", candidate.frSetMsgBufCfgMode);
        library.resolve("fcbFRResetMessageBuffers", candidate.frResetMessageBuffers);
        library.resolve("fcbFRConfigureMessageBuffer", candidate.frConfigureMessageBuffer);
        library.resolve("fcbFRMonitoringStart", candidate.frMonitoringStart);
        library.resolve("fcbFRTransmit", candidate.frTransmit);
        library.resolve("fcbFRReconfigureMessageBuffer", candidate.frReconfigureMessageBuffer);
        library.resolve("fcbTransmit", candidate.transmit);
        library.resolve("fcbFRMonitoringStop", candidate.frMonitoringStop);
        library.resolve("fcbCANSetCcConfiguration", candidate.canSetCcConfiguration);
        library.resolve("fcbCANSetMessageBuffer", candidate.canSetMessageBuffer);
        library.resolve("fcbCANSetTxFifoConfiguration", candidate.canSetTxFifoConfiguration);
        library.resolve("fcbCANMonitoringStart", candidate.canMonitoringStart);
        library.resolve("fcbCANTxFifoTransmit", candidate.canTxFifoTransmit);
        library.resolve("fcbCANMonitoringStop", candidate.canMonitoringStop);
    }
    if (library.finish()) {
        table = candidate;
        loadedTable.store(&table, std::memory_order_release);
        return &table;
    }
    loadError = library.unusableText(QStringLiteral("EB FlexCard fcBase library"), QStringLiteral("no FlexCard boards"));
    if (error)
        *error = loadError;
    return nullptr;
}

uint32_t KyFCBase::errorKind(Result code)
{
    const Api* a = api();
    return a ? a->getErrorType(code) : 0;
}
