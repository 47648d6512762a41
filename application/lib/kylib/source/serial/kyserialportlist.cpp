// KySerialPortList: Qt's serial ports plus the ones added by hand.
#include "serial/kyserialportlist.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtSerialPort/QSerialPortInfo>

namespace {

// Guards both variables below; every function that touches them locks it first.
QMutex s_mutex;
KySerialPortList::Lister s_lister;
QList<KySerialPortInfo> s_added;

} // namespace

QList<KySerialPortInfo> KySerialPortList::systemPorts()
{
    QList<KySerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << KySerialPortInfo(info.portName(), info.systemLocation(), info.description());
    return ports;
}

QList<KySerialPortInfo> KySerialPortList::availablePorts()
{
    // Both are copied under the lock and used after its release, so a lister may itself call
    // addPort() or removePort() without deadlocking on this non-recursive mutex.
    Lister lister;
    QList<KySerialPortInfo> added;
    {
        QMutexLocker lock(&s_mutex);
        lister = s_lister;
        added = s_added;
    }
    // Outside the lock: Qt's enumeration reads udev and sysfs.
    return (lister ? lister() : systemPorts()) + added;
}

void KySerialPortList::setLister(const Lister& lister)
{
    QMutexLocker lock(&s_mutex);
    s_lister = lister;
}

void KySerialPortList::addPort(const KySerialPortInfo& port)
{
    QMutexLocker lock(&s_mutex);
    // Matched by system location, not by name, and replaced in place, so the port keeps its
    // position in the list. The lister's ports are not compared: an added port with the location
    // of one of them is listed as well.
    for (KySerialPortInfo& known : s_added) {
        if (known.systemLocation() == port.systemLocation()) {
            known = port;
            return;
        }
    }
    s_added << port;
}

void KySerialPortList::removePort(const QString& systemLocation)
{
    QMutexLocker lock(&s_mutex);
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int i = s_added.size() - 1; i >= 0; --i) {
        if (s_added.at(i).systemLocation() == systemLocation)
            s_added.removeAt(i);
    }
}

void KySerialPortList::clearAddedPorts()
{
    QMutexLocker lock(&s_mutex);
    s_added.clear();
}
