// KyGPSDeviceEnumerator: turns tty devices into the GPS serial device list.
// GUI thread only.
#include "kygpsdeviceenumerator.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace {

// Longest name a device may have; longer ones are left out, as with names
// that cannot be read at all.
constexpr int MaxNameLength = 255;

QMutex s_listerMutex;
KyGPSDeviceEnumerator::DeviceLister s_lister;

// udev writes characters that are not safe in its database as "\xNN".
QString decodeUdevText(const QString& encoded)
{
    const QByteArray in = encoded.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        if (in.at(i) == '\\' && i + 3 < in.size() && in.at(i + 1) == 'x') {
            bool ok = false;
            const int value = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(in.at(i));
    }
    return QString::fromUtf8(out).trimmed();
}

QString describe(const QHash<QString, QString>& properties)
{
    QString model = decodeUdevText(properties.value(QStringLiteral("ID_MODEL_ENC")));
    if (model.isEmpty())
        model = QString(properties.value(QStringLiteral("ID_MODEL"))).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    // A device without a product text gets its product id here instead.
    if (model.compare(properties.value(QStringLiteral("ID_MODEL_ID")), Qt::CaseInsensitive) == 0)
        model.clear();
    if (model.isEmpty())
        model = properties.value(QStringLiteral("ID_MODEL_FROM_DATABASE")).trimmed();
    if (model.isEmpty())
        model = QStringLiteral("Serial port");
    return model;
}

// The list entry of one tty device, null when it is not a serial port.
KyGPSDevice* deviceFrom(const KyGPSDeviceEnumerator::TtyDevice& tty)
{
    if (tty.subsystem != QLatin1String("tty") || !tty.hasHardwareParent)
        return nullptr;
    // PORT_UNKNOWN: the kernel reserved the port but found no UART.
    if (tty.uartType == 0)
        return nullptr;

    const QString description = describe(tty.properties);
    QString kernelName = tty.sysName;
    if (kernelName.isEmpty())
        kernelName = tty.devNode.mid(tty.devNode.lastIndexOf(QLatin1Char('/')) + 1);
    const QString friendlyName = QStringLiteral("%1 (%2)").arg(description, kernelName);
    if (friendlyName.size() > MaxNameLength || description.size() > MaxNameLength)
        return nullptr;

    const QString location = tty.properties.value(QStringLiteral("ID_PATH"));
    if (!location.isEmpty())
        qCDebug(kyGps).noquote().nospace() << " -- location info: " << location;
    const bool usb = tty.properties.value(QStringLiteral("ID_BUS")) == QLatin1String("usb");

    auto* device = new KyGPSDevice(tty.devNode, friendlyName, description,
                                   usb ? KyGPSDevice::UsbConnection : KyGPSDevice::OtherConnection);
    qCDebug(kyGps).noquote().nospace() << " GPS device: " << friendlyName << " d: " << description
                             << " ---Device path: " << tty.devNode;
    return device;
}

} // namespace

void KyGPSDeviceEnumerator::enumerate(QList<KyReference<KyGPSDevice>>& list)
{
    DeviceLister lister;
    {
        QMutexLocker lock(&s_listerMutex);
        lister = s_lister;
    }
    const QList<TtyDevice> ttys = lister ? lister() : listUdevTtyDevices();
    for (const TtyDevice& tty : ttys) {
        if (KyGPSDevice* device = deviceFrom(tty))
            list.append(KyReference<KyGPSDevice>(device));
    }
}

void KyGPSDeviceEnumerator::setDeviceLister(const DeviceLister& lister)
{
    QMutexLocker lock(&s_listerMutex);
    s_lister = lister;
}
