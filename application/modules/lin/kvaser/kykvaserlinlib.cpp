// Run-time loading of Kvaser LINlib and its status texts.
#include "kykvaserlinlib.h"

#include <QtCore/QByteArray>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcKvaserLin, "pelkora.lin.kvaser")

namespace {
template <typename F>
bool resolve(void* handle, const char* name, F& out, QString& error)
{
    dlerror();
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (out)
        return true;
    const char* text = dlerror();
    error = text ? QString::fromLocal8Bit(text) : QStringLiteral("%1: symbol not found").arg(QLatin1String(name));
    return false;
}
} // namespace

KyKvaserLinlib::~KyKvaserLinlib()
{
    // The library stays mapped: channels held elsewhere may still call it
    // while the process ends.
}

bool KyKvaserLinlib::load()
{
    if (m_handle)
        return true;
    QByteArray name = qgetenv("PELKORA_LINLIB");
    if (name.isEmpty())
        name = QByteArrayLiteral("liblinlib.so");
    void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    QString error;
    // clang-format off
    const bool ok =
        resolve(handle, "linInitializeLibrary", linInitializeLibrary, error)
        && resolve(handle, "linOpenChannel", linOpenChannel, error)
        && resolve(handle, "linClose", linClose, error)
        && resolve(handle, "linBusOn", linBusOn, error)
        && resolve(handle, "linBusOff", linBusOff, error)
        && resolve(handle, "linSetBitrate", linSetBitrate, error)
        && resolve(handle, "linUpdateMessage", linUpdateMessage, error)
        && resolve(handle, "linClearMessage", linClearMessage, error)
        && resolve(handle, "linReadMessageWait", linReadMessageWait, error)
        && resolve(handle, "linReadTimer", linReadTimer, error)
        && resolve(handle, "linWriteMessage", linWriteMessage, error)
        && resolve(handle, "linWriteSync", linWriteSync, error)
        && resolve(handle, "linRequestMessage", linRequestMessage, error)
        && resolve(handle, "linWriteWakeup", linWriteWakeup, error);
    // clang-format on
    if (!ok) {
        // Never used while m_handle is null; the library stays mapped so
        // that no resolved pointer dangles.
        m_error = error;
        return false;
    }
    m_handle = handle;
    m_error.clear();
    return true;
}

QString KyKvaserLinlib::statusText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("OK - no error");
    case -1: return QStringLiteral("No messages available");
    case -3: return QStringLiteral("Not running");
    case -4: return QStringLiteral("Currently running");
    case -5: return QStringLiteral("Master only");
    case -6: return QStringLiteral("Slave only");
    case -7: return QStringLiteral("Error in parameter");
    case -8:
        return QStringLiteral("Specified hardware not found. This error is reported when the LIN transceiver isn't "
                              "powered up");
    case -9: return QStringLiteral("Out of memory");
    case -10: return QStringLiteral("No channels avaliable");
    case -11: return QStringLiteral("Timeout occurred");
    case -12: return QStringLiteral("Library not initialized");
    case -13: return QStringLiteral("Can't get handle");
    case -14: return QStringLiteral("Handle is invalid");
    case -15: return QStringLiteral("CAN error");
    case -16: return QStringLiteral("There was an error response from the LIN interface");
    case -17: return QStringLiteral("The LIN interface response wasn't the expected one");
    case -18: return QStringLiteral("CAN driver type not supported");
    case -19:
        return QStringLiteral("DeviceIOControl failed; use the Win32 GetLastError API to get the real (WIn32) error "
                              "code");
    case -20: return QStringLiteral("The card was removed or not inserted");
    case -21: return QStringLiteral("The license is not valid");
    case -22: return QStringLiteral("Internal error in the driver");
    case -23: return QStringLiteral("Access denied");
    case -24: return QStringLiteral("Function not supported in this version");
    default: return QStringLiteral("Unknown error");
    }
}
