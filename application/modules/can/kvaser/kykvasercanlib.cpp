#include "kykvasercanlib.h"

#include "kyvendorlibrary.h"

Q_LOGGING_CATEGORY(lcKvaserCan, "pelkora.can.kvaser", QtWarningMsg)

KyKvaserCanlib::~KyKvaserCanlib()
{
    // The library stays mapped: channels of other holders may still call it
    // while the process ends.
}

bool KyKvaserCanlib::load()
{
    if (m_loaded)
        return true;
    KyVendorLibrary library;
    if (library.open("PELKORA_CANLIB", {"libcanlib.so.1", "libcanlib.so"})) {
        library.resolve("canInitializeLibrary", canInitializeLibrary);
        library.resolve("canUnloadLibrary", canUnloadLibrary);
        library.resolve("canGetNumberOfChannels", canGetNumberOfChannels);
        library.resolve("canGetChannelData", canGetChannelData);
        library.resolve("canGetErrorText", canGetErrorText);
        library.resolve("canOpenChannel", canOpenChannel);
        library.resolve("canClose", canClose);
        library.resolve("canIoCtl", canIoCtl);
        library.resolve("canBusOn", canBusOn);
        library.resolve("canBusOff", canBusOff);
        library.resolve("canRequestBusStatistics", canRequestBusStatistics);
        library.resolve("canGetBusStatistics", canGetBusStatistics);
        library.resolve("canSetBusOutputControl", canSetBusOutputControl);
        library.resolve("canReadWait", canReadWait);
        library.resolve("canWrite", canWrite);
        library.resolve("canWriteWait", canWriteWait);
        library.resolve("kvReadTimer", kvReadTimer);
        library.resolve("canSetBusParams", canSetBusParams);
        library.resolve("canSetBusParamsC200", canSetBusParamsC200);
        library.resolve("canSetBusParamsFd", canSetBusParamsFd);
        library.resolve("canGetBusParamsTq", canGetBusParamsTq);
        library.resolve("canGetBusParamsFdTq", canGetBusParamsFdTq);
        library.resolve("canSetBusParamsTq", canSetBusParamsTq);
        library.resolve("canSetBusParamsFdTq", canSetBusParamsFdTq);
    }
    // A failed load leaves every entry point null.
    m_loaded = library.finish();
    m_error = library.unusableText(QStringLiteral("Kvaser CANlib"), QStringLiteral("no Kvaser channels"));
    return m_loaded;
}

QString KyKvaserCanlib::statusText(int status) const
{
    char text[257] = {};
    if (!canGetErrorText || canGetErrorText(status, text, 256) != 0)
        return QStringLiteral("CANlib error %1").arg(status);
    text[256] = 0;
    return QString::fromLatin1(text);
}
