// KyFCAirSerialEventThread: the event thread of a FlexCard AIR-S on a serial
// port (a COM port or a Bluetooth serial port). Its port, slots and close
// request run on the thread; waitForPort() and closePortAndWait() on the
// device's callers.
#ifndef KYFCAIRSERIALEVENTTHREAD_H
#define KYFCAIRSERIALEVENTTHREAD_H

#include "kyfcairbase_global.h"
#include "kyfcaireventthread.h"

#include "serial/kyserialportinfo.h"

#include <QtSerialPort/QSerialPort>

class KYFCAIRBASE_EXPORT KyFCAirSerialEventThread : public KyFCAirEventThread
{
    Q_OBJECT
public:
    static constexpr qint32 BaudRate = 115200;

    KyFCAirSerialEventThread(KyFCAirDevice* device, const KySerialPortInfo& portInfo);
    ~KyFCAirSerialEventThread() override;

    // After start(): waits until the port is open or failed to open.
    void waitForPort();
    // The port is open (until closeSerialPort(), or a lost line closed it).
    bool isPortOpen();
    // Asks the thread to close the port and waits until it did.
    void closePortAndWait();

    // Closes the port. This thread only (queued from closePortAndWait()).
    Q_INVOKABLE void closeSerialPort();

public slots:
    void error(QSerialPort::SerialPortError error);

protected:
    void run() override;

private:
    const KySerialPortInfo m_portInfo;
    QSerialPort* m_serialPort = nullptr;
    // Guarded by the state mutex.
    bool m_portOpen = false;
    bool m_portTried = false;
    // This thread: a read failed for good; the port is being closed.
    bool m_lineLost = false;
};

#endif // KYFCAIRSERIALEVENTTHREAD_H
