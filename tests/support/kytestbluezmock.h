#ifndef KYTESTBLUEZMOCK_H
#define KYTESTBLUEZMOCK_H

// A BlueZ double for Qt Bluetooth's D-Bus backend: tests/support/
// bluez_mock.py (python-dbusmock's bluez5 template on a private system bus,
// adapter hci0, one LE device with the Heart Rate service 0x180D, its
// measurement characteristic 0x2A37 and configuration descriptor 0x2902).
// Construction starts it and points this process's system bus
// (DBUS_SYSTEM_BUS_ADDRESS) at it, so it must come before the first Qt
// D-Bus use in the process; BLUETOOTH_FORCE_DBUS_LE_VERSION (unless set)
// makes Qt take its D-Bus LE backend. Destruction stops the script, the
// mock and the bus. Main thread only.
//
//     KyTestBluezMock bluez("00:1A:7D:DA:71:13");
//     QVERIFY2(bluez.isReady(), qPrintable(bluez.errorString()));
//     ... connect a GATT device, enable notifications ...
//     QVERIFY(bluez.waitForNotifying(true));
//     QVERIFY(bluez.notify(QByteArray::fromHex("0648")));

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class QProcess;

class KyTestBluezMock
{
public:
    // Starts the double with one LE device at deviceAddress and waits up to
    // timeoutMs for it. A silentAddress, when given, is a second device
    // BlueZ knows that never gets connected.
    explicit KyTestBluezMock(const QString& deviceAddress, const QString& silentAddress = QString(),
                             int timeoutMs = 20000);
    ~KyTestBluezMock();
    KyTestBluezMock(const KyTestBluezMock&) = delete;
    KyTestBluezMock& operator=(const KyTestBluezMock&) = delete;

    bool isReady() const { return m_ready; }
    // Why not, when not ready (the script's own lines included).
    QString errorString() const { return m_error; }
    QString busAddress() const { return m_busAddress; }

    // The measurement characteristic's value changes to value (a
    // PropertiesChanged of "Value", as BlueZ reports a notification).
    bool notify(const QByteArray& value);
    // The device drops its link (Connected turns false).
    bool disconnectDevice();
    // Whether StartNotify was called (and StopNotify not since).
    bool isNotifying();
    // Polls isNotifying until it equals notifying (timeoutMs at most).
    bool waitForNotifying(bool notifying, int timeoutMs = 5000);

    static QString script();

private:
    // Sends one command line and returns the script's answer line (empty on
    // time-out or when the script is gone).
    QString command(const QString& line, int timeoutMs = 5000);

    std::unique_ptr<QProcess> m_process;
    bool m_ready = false;
    QString m_error;
    QString m_busAddress;
};

#endif // KYTESTBLUEZMOCK_H
