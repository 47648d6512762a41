#include "kyj2534loader.h"

#include "kydrivernotices.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcJ2534)

KyJ2534Loader::KyJ2534Loader(const KyJ2534DeviceList::Device& device) : m_device(device) {}

KyJ2534Loader::~KyJ2534Loader() = default;

const QString KyJ2534Loader::getObjectText()
{
    return QStringLiteral("J2534 loader");
}

bool KyJ2534Loader::loadLibrary()
{
    if (m_loaded)
        return true;
    QString reason = QStringLiteral("no FunctionLibrary");
    const QByteArray file = QFile::encodeName(m_device.functionLibrary);
    if (!file.isEmpty()) {
        // All or nothing: a failed table is left null and the file unmapped.
        if (m_library.open(nullptr, {file.constData()})) {
            m_library.resolve("PassThruOpen", m_api.open) && m_library.resolve("PassThruClose", m_api.close)
                && m_library.resolve("PassThruConnect", m_api.connect)
                && m_library.resolve("PassThruDisconnect", m_api.disconnect)
                && m_library.resolve("PassThruReadMsgs", m_api.readMsgs)
                && m_library.resolve("PassThruWriteMsgs", m_api.writeMsgs)
                && m_library.resolve("PassThruStartPeriodicMsg", m_api.startPeriodicMsg)
                && m_library.resolve("PassThruStopPeriodicMsg", m_api.stopPeriodicMsg)
                && m_library.resolve("PassThruStartMsgFilter", m_api.startMsgFilter)
                && m_library.resolve("PassThruStopMsgFilter", m_api.stopMsgFilter)
                && m_library.resolve("PassThruSetProgrammingVoltage", m_api.setProgrammingVoltage)
                && m_library.resolve("PassThruReadVersion", m_api.readVersion)
                && m_library.resolve("PassThruGetLastError", m_api.getLastError)
                && m_library.resolve("PassThruIoctl", m_api.ioctl);
        }
        m_loaded = m_library.finish();
        reason = m_library.missingEntryPoint().isEmpty()
            ? m_library.errorText()
            : QStringLiteral("it lacks the entry point ") + QString::fromLatin1(m_library.missingEntryPoint());
    }
    if (!m_loaded) {
        m_error.set(QStringLiteral("Failed to load the library!"));
        if (!m_failureReported) {
            // Said once per device: every channel of it tries again.
            m_failureReported = true;
            KyDriverNotices::post(QStringLiteral("J2534 device \"%1\": PassThru library %2 is not usable: %3")
                                      .arg(m_device.name, m_device.functionLibrary, reason));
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
