// KyFCAirSerialDevice: the serial binding of the FlexCard AIR protocol and
// the port enumeration. Any thread.
#include "kyfcairserialdevice.h"

#include "kyfcairserialeventthread.h"
#include "serial/kyserialportlist.h"

#include <QtSerialPort/QSerialPortInfo>

KyFCAirSerialDevice::KyFCAirSerialDevice(const KySerialPortInfo& portInfo, const QString& addressPrefix)
    : m_portInfo(portInfo), m_addressPrefix(addressPrefix)
{
}

KyFCAirSerialDevice::~KyFCAirSerialDevice() = default;

void KyFCAirSerialDevice::enumerateDevices(QList<KyReference<KyFCAirDevice>>& devices, bool* changed)
{
    Q_UNUSED(changed)
    const QList<KySerialPortInfo> ports = KySerialPortList::availablePorts();
    QList<KySerialPortInfo> others;
    for (const KySerialPortInfo& port : ports) {
        if (!port.description().contains(QLatin1String("bluetooth"), Qt::CaseInsensitive)) {
            others << port;
            continue;
        }
        if (kyFCAir().isDebugEnabled()) {
            qCDebug(kyFCAir).noquote() << "SP" << port.description()
                                       << QSerialPortInfo(port.systemLocation()).manufacturer()
                                       << port.systemLocation();
        }
        devices << KyReference<KyFCAirDevice>(new KyFCAirSerialDevice(port, QStringLiteral("BT-")));
    }
    for (const KySerialPortInfo& port : others)
        devices << KyReference<KyFCAirDevice>(new KyFCAirSerialDevice(port, QString()));
}

const QString KyFCAirSerialDevice::getObjectText()
{
    return QStringLiteral("FlexCard AIR-S @ ") + m_addressPrefix + m_portInfo.portName();
}

QString KyFCAirSerialDevice::getName()
{
    return QStringLiteral("FlexCard AIR-S");
}

QString KyFCAirSerialDevice::getAddress()
{
    return m_addressPrefix + m_portInfo.portName();
}

QString KyFCAirSerialDevice::getDeviceDescription()
{
    return m_portInfo.description();
}

KyFCAirEventThread* KyFCAirSerialDevice::createEventThread()
{
    auto* thread = new KyFCAirSerialEventThread(this, m_portInfo);
    thread->start(QThread::InheritPriority);
    thread->waitForPort();
    return thread;
}

void KyFCAirSerialDevice::disconnectSocket()
{
    if (auto* thread = static_cast<KyFCAirSerialEventThread*>(eventThread()))
        thread->closePortAndWait();
}
