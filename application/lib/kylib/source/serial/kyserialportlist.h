#ifndef KYSERIALPORTLIST_H
#define KYSERIALPORTLIST_H

// The serial ports a source can choose from. By default Qt's list
// (QSerialPortInfo::availablePorts(), in the order Qt reports, busy ports
// included); ports added with addPort() follow it. Qt lists no
// pseudo-terminals, so tests add the pty ends they open, and may replace
// Qt's part with a lister of their own so that the machine's ports do not
// show. Any thread; the seam is guarded by a mutex.

#include "kylib_global.h"
#include "serial/kyserialportinfo.h"

#include <QtCore/QList>

#include <functional>

class KYLIB_EXPORT KySerialPortList
{
public:
    using Lister = std::function<QList<KySerialPortInfo>()>;

    // The lister's ports (Qt's by default), then the added ones. Taken
    // afresh on every call.
    static QList<KySerialPortInfo> availablePorts();
    // What Qt reports now.
    static QList<KySerialPortInfo> systemPorts();

    // Replaces Qt's part of the list; an empty function restores it.
    static void setLister(const Lister& lister);
    // Appends a port after the lister's (a port with the same system
    // location is replaced).
    static void addPort(const KySerialPortInfo& port);
    static void removePort(const QString& systemLocation);
    static void clearAddedPorts();

    KySerialPortList() = delete;
};

#endif // KYSERIALPORTLIST_H
