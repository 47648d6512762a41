#include "kyj2534loader.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

#include <cstring>

#include <dlfcn.h>

Q_DECLARE_LOGGING_CATEGORY(lcJ2534)

namespace {
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, QString* reason)
{
    if (slot)
        return true;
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

KyJ2534Loader::KyJ2534Loader(const KyJ2534DeviceList::Device& device) : m_device(device) {}

KyJ2534Loader::~KyJ2534Loader()
{
    if (m_handle)
        dlclose(m_handle);
}

const QString KyJ2534Loader::getObjectText()
{
    return QStringLiteral("J2534 loader");
}

bool KyJ2534Loader::loadLibrary()
{
    if (m_loaded)
        return true;
    QString reason;
    if (!m_handle) {
        const QByteArray file = QFile::encodeName(m_device.functionLibrary);
        m_handle = file.isEmpty() ? nullptr : dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = file.isEmpty() ? nullptr : dlerror();
            reason = why ? QString::fromLocal8Bit(why) : QStringLiteral("no FunctionLibrary");
        }
    }
    if (m_handle) {
        m_loaded = resolve(m_handle, "PassThruOpen", m_api.open, &reason)
            && resolve(m_handle, "PassThruClose", m_api.close, &reason)
            && resolve(m_handle, "PassThruConnect", m_api.connect, &reason)
            && resolve(m_handle, "PassThruDisconnect", m_api.disconnect, &reason)
            && resolve(m_handle, "PassThruReadMsgs", m_api.readMsgs, &reason)
            && resolve(m_handle, "PassThruWriteMsgs", m_api.writeMsgs, &reason)
            && resolve(m_handle, "PassThruStartPeriodicMsg", m_api.startPeriodicMsg, &reason)
            && resolve(m_handle, "PassThruStopPeriodicMsg", m_api.stopPeriodicMsg, &reason)
            && resolve(m_handle, "PassThruStartMsgFilter", m_api.startMsgFilter, &reason)
            && resolve(m_handle, "PassThruStopMsgFilter", m_api.stopMsgFilter, &reason)
            && resolve(m_handle, "PassThruSetProgrammingVoltage", m_api.setProgrammingVoltage, &reason)
            && resolve(m_handle, "PassThruReadVersion", m_api.readVersion, &reason)
            && resolve(m_handle, "PassThruGetLastError", m_api.getLastError, &reason)
            && resolve(m_handle, "PassThruIoctl", m_api.ioctl, &reason);
    }
    if (!m_loaded) {
        m_error.set(QStringLiteral("Failed to load the library!"));
        if (!m_failureReported) {
            // Said once per device: every channel of it tries again.
            m_failureReported = true;
            qCWarning(lcJ2534).noquote() << QStringLiteral("J2534 device \"%1\": PassThru library %2 is not usable: %3")
                                                .arg(m_device.name, m_device.functionLibrary, reason);
        }
    }
    return m_loaded;
}

QString KyJ2534Loader::passThruLastError()
{
    // The published minimum is 80 bytes; room for a longer text.
    char text[512];
    memset(text, 0, sizeof(text));
    if (!m_loaded || m_api.getLastError(text) != KyPassThru::NoError)
        return QString();
    text[sizeof(text) - 1] = '\0';
    return QString::fromLocal8Bit(text);
}
