#include "xllibrary.h"

#include <dlfcn.h>

#include <type_traits>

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
    if (m_handle)
        return true;
    void* handle = dlopen(libraryName().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(dlerror());
        return false;
    }
    bool ok = true;
    const auto resolve = [&](auto& entry, const char* name) {
        if (!ok)
            return;
        dlerror();
        void* symbol = dlsym(handle, name);
        if (!symbol) {
            ok = false;
            if (errorText) {
                const char* text = dlerror();
                *errorText = text ? QString::fromLocal8Bit(text) : QString::fromLatin1(name);
            }
            return;
        }
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
    };
    resolve(xlOpenDriver, "xlOpenDriver");
    resolve(xlCloseDriver, "xlCloseDriver");
    resolve(xlGetDriverConfig, "xlGetDriverConfig");
    resolve(xlGetErrorString, "xlGetErrorString");
    resolve(xlOpenPort, "xlOpenPort");
    resolve(xlClosePort, "xlClosePort");
    resolve(xlSetNotification, "xlSetNotification");
    resolve(xlActivateChannel, "xlActivateChannel");
    resolve(xlDeactivateChannel, "xlDeactivateChannel");
    resolve(xlCanSetChannelBitrate, "xlCanSetChannelBitrate");
    resolve(xlCanSetChannelOutput, "xlCanSetChannelOutput");
    resolve(xlCanFdSetConfiguration, "xlCanFdSetConfiguration");
    resolve(xlReceive, "xlReceive");
    resolve(xlCanReceive, "xlCanReceive");
    resolve(xlCanTransmit, "xlCanTransmit");
    resolve(xlCanTransmitEx, "xlCanTransmitEx");
    resolve(xlGetSyncTime, "xlGetSyncTime");
    resolve(xlEthReceive, "xlEthReceive");
    resolve(xlEthSetConfig, "xlEthSetConfig");
    resolve(xlEthSetBypass, "xlEthSetBypass");
    if (!ok) {
        // The entry points resolved so far are never called: the driver asks
        // isLoaded() first.
        dlclose(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

QString XlLibrary::errorText(XLstatus status) const
{
    const char* text = xlGetErrorString ? xlGetErrorString(status) : nullptr;
    return QStringLiteral("XLError: %1").arg(QString::fromLatin1(text ? text : ""));
}
