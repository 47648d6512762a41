#include "kykvasercanlib.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <dlfcn.h>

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

KyKvaserCanlib::~KyKvaserCanlib()
{
    // The library stays mapped: channels of other holders may still call it
    // while the process ends.
}

bool KyKvaserCanlib::load()
{
    if (m_handle)
        return true;
    QList<QByteArray> names;
    const QByteArray chosen = qgetenv("PELKORA_CANLIB");
    if (!chosen.isEmpty())
        names << chosen;
    else
        names << QByteArrayLiteral("libcanlib.so.1") << QByteArrayLiteral("libcanlib.so");
    void* handle = nullptr;
    for (const QByteArray& name : qAsConst(names)) {
        handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        m_error = QString::fromLocal8Bit(dlerror());
    }
    if (!handle)
        return false;
    QString error;
    // clang-format off
    const bool ok =
        resolve(handle, "canInitializeLibrary", canInitializeLibrary, error)
        && resolve(handle, "canUnloadLibrary", canUnloadLibrary, error)
        && resolve(handle, "canGetNumberOfChannels", canGetNumberOfChannels, error)
        && resolve(handle, "canGetChannelData", canGetChannelData, error)
        && resolve(handle, "canGetErrorText", canGetErrorText, error)
        && resolve(handle, "canOpenChannel", canOpenChannel, error)
        && resolve(handle, "canClose", canClose, error)
        && resolve(handle, "canIoCtl", canIoCtl, error)
        && resolve(handle, "canBusOn", canBusOn, error)
        && resolve(handle, "canBusOff", canBusOff, error)
        && resolve(handle, "canRequestBusStatistics", canRequestBusStatistics, error)
        && resolve(handle, "canGetBusStatistics", canGetBusStatistics, error)
        && resolve(handle, "canSetBusOutputControl", canSetBusOutputControl, error)
        && resolve(handle, "canReadWait", canReadWait, error)
        && resolve(handle, "canWrite", canWrite, error)
        && resolve(handle, "canWriteWait", canWriteWait, error)
        && resolve(handle, "kvReadTimer", kvReadTimer, error)
        && resolve(handle, "canSetBusParams", canSetBusParams, error)
        && resolve(handle, "canSetBusParamsC200", canSetBusParamsC200, error)
        && resolve(handle, "canSetBusParamsFd", canSetBusParamsFd, error)
        && resolve(handle, "canGetBusParamsTq", canGetBusParamsTq, error)
        && resolve(handle, "canGetBusParamsFdTq", canGetBusParamsFdTq, error)
        && resolve(handle, "canSetBusParamsTq", canSetBusParamsTq, error)
        && resolve(handle, "canSetBusParamsFdTq", canSetBusParamsFdTq, error);
    // clang-format on
    if (!ok) {
        // The table is never used while m_handle is null; the library stays
        // mapped so that no resolved pointer dangles.
        m_error = error;
        return false;
    }
    m_handle = handle;
    m_error.clear();
    return true;
}

QString KyKvaserCanlib::statusText(int status) const
{
    char text[257] = {};
    if (!canGetErrorText || canGetErrorText(status, text, 256) != 0)
        return QStringLiteral("CANlib error %1").arg(status);
    text[256] = 0;
    return QString::fromLatin1(text);
}
