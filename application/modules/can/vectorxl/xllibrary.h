#ifndef XLLIBRARY_H
#define XLLIBRARY_H

#include "xlapi.h"

#include <QtCore/QString>

// The XL Driver Library loaded at run time: PELKORA_VXLAPI when set, else
// "libvxlapi64.so" from the loader's search path. Holds the entry points the
// driver calls; all of them or none (a missing one leaves the library
// unloaded). Loaded once by its user (the CAN driver, the Ethernet source
// plug-in) and kept until the user goes; the entry points themselves are
// thread-safe.
class XlLibrary
{
public:
    XlLibrary() = default;
    ~XlLibrary();
    XlLibrary(const XlLibrary&) = delete;
    XlLibrary& operator=(const XlLibrary&) = delete;

    // False when the library or an entry point is missing, with the user's
    // text of it in errorText ("Vector XL library is not installed, ...",
    // with the loader's reason, or "... lacks the entry point ...").
    bool load(QString* errorText);
    bool isLoaded() const { return m_loaded; }
    // The file name load() tries.
    static QString libraryName();

    XlOpenDriverFn xlOpenDriver = nullptr;
    XlCloseDriverFn xlCloseDriver = nullptr;
    XlGetDriverConfigFn xlGetDriverConfig = nullptr;
    XlGetErrorStringFn xlGetErrorString = nullptr;
    XlOpenPortFn xlOpenPort = nullptr;
    XlClosePortFn xlClosePort = nullptr;
    XlSetNotificationFn xlSetNotification = nullptr;
    XlActivateChannelFn xlActivateChannel = nullptr;
    XlDeactivateChannelFn xlDeactivateChannel = nullptr;
    XlCanSetChannelBitrateFn xlCanSetChannelBitrate = nullptr;
    XlCanSetChannelOutputFn xlCanSetChannelOutput = nullptr;
    XlCanFdSetConfigurationFn xlCanFdSetConfiguration = nullptr;
    XlReceiveFn xlReceive = nullptr;
    XlCanReceiveFn xlCanReceive = nullptr;
    XlCanTransmitFn xlCanTransmit = nullptr;
    XlCanTransmitExFn xlCanTransmitEx = nullptr;
    XlGetSyncTimeFn xlGetSyncTime = nullptr;
    XlEthReceiveFn xlEthReceive = nullptr;
    XlEthSetConfigFn xlEthSetConfig = nullptr;
    XlEthSetBypassFn xlEthSetBypass = nullptr;

    // "XLError: " and the library's text of status.
    QString errorText(XLstatus status) const;

private:
    bool m_loaded = false;
};

#endif // XLLIBRARY_H
