#ifndef KYTESTSERIALPORTS_H
#define KYTESTSERIALPORTS_H

// The port list of the serial sources (KySerialPortList) under a test's
// control while this object lives: the machine's own ports are hidden
// (unless asked to stay) and the test adds the ports it wants, usually the
// near ends of KyTestSocatPty pairs. The destructor restores Qt's list and
// drops the added ports. Main thread; one at a time.

#include "serial/kyserialportinfo.h"
#include "serial/kyserialportlist.h"

class KyTestSerialPorts
{
public:
    explicit KyTestSerialPorts(bool keepSystemPorts = false)
    {
        KySerialPortList::clearAddedPorts();
        if (!keepSystemPorts)
            KySerialPortList::setLister([] { return QList<KySerialPortInfo>(); });
    }
    ~KyTestSerialPorts()
    {
        KySerialPortList::setLister(KySerialPortList::Lister());
        KySerialPortList::clearAddedPorts();
    }
    KyTestSerialPorts(const KyTestSerialPorts&) = delete;
    KyTestSerialPorts& operator=(const KyTestSerialPorts&) = delete;

    void add(const KySerialPortInfo& port) { KySerialPortList::addPort(port); }
    void remove(const KySerialPortInfo& port) { KySerialPortList::removePort(port.systemLocation()); }
};

#endif // KYTESTSERIALPORTS_H
