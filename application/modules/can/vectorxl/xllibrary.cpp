#include "xllibrary.h"

#include "kyvendorlibrary.h"

XlLibrary::~XlLibrary()
{
    // The library stays mapped: a library that started threads of its own
    // must not lose its code under them at process exit.
}

QString XlLibrary::libraryName()
{
    const QByteArray path = qgetenv("PELKORA_VXLAPI");
    return path.isEmpty() ? QStringLiteral("libvxlapi64.so") : QString::fromLocal8Bit(path);
}

bool XlLibrary::load(QString* errorText)
{
    if (m_loaded)
        return true;
    KyVendorLibrary library;
    if (library.open("PELKORA_VXLAPI", {"libvxlapi64.so"})) {
        library.resolve("xlOpenDriver", xlOpenDriver);
        library.resolve("xlCloseDriver", xlCloseDriver);
        library.resolve("xlGetDriverConfig", xlGetDriverConfig);
        library.resolve("xlGetErrorString", xlGetErrorString);
        library.resolve("xlOpenPort", xlOpenPort);
        library.resolve("xlClosePort", xlClosePort);
        library.resolve("xlSetNotification", xlSetNotification);
        library.resolve("xlActivateChannel", xlActivateChannel);
        library.resolve("xlDeactivateChannel", xlDeactivateChannel);
        library.resolve("xlCanSetChannelBitrate", xlCanSetChannelBitrate);
        library.resolve("xlCanSetChannelOutput", xlCanSetChannelOutput);
        library.resolve("xlCanFdSetConfiguration", xlCanFdSetConfiguration);
        library.resolve("xlReceive", xlReceive);
        library.resolve("xlCanReceive", xlCanReceive);
        library.resolve("xlCanTransmit", xlCanTransmit);
        library.resolve("xlCanTransmitEx", xlCanTransmitEx);
        library.resolve("xlGetSyncTime", xlGetSyncTime);
        library.resolve("xlEthReceive", xlEthReceive);
        library.resolve("xlEthSetConfig", xlEthSetConfig);
        library.resolve("xlEthSetBypass", xlEthSetBypass);
    }
    // A failed load leaves every entry point null.
    m_loaded = library.finish();
    if (!m_loaded && errorText)
        *errorText = library.unusableText(QStringLiteral("Vector XL library"), QStringLiteral("no Vector channels"));
    return m_loaded;
}

QString XlLibrary::errorText(XLstatus status) const
{
    const char* text = xlGetErrorString ? xlGetErrorString(status) : nullptr;
    return QStringLiteral("XLError: %1").arg(QString::fromLatin1(text ? text : ""));
}
