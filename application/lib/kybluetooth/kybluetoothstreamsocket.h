// KyBluetoothStreamSocket: the seam under KyBluetoothDevice's RFCOMM link.
// One object is one stream; it is created, used and destroyed by one thread
// (the device user's worker thread), and every call blocks that thread.
#ifndef KYBLUETOOTHSTREAMSOCKET_H
#define KYBLUETOOTHSTREAMSOCKET_H

#include "kybluetooth_global.h"

#include <QtBluetooth/QBluetoothAddress>
#include <QtBluetooth/QBluetoothUuid>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QEventLoop;
class QIODevice;

class KYBLUETOOTH_EXPORT KyBluetoothStreamSocket
{
public:
    virtual ~KyBluetoothStreamSocket();

    // Connects to the service on the device (the RFCOMM channel is looked up
    // by the service class), waiting at most timeoutMs. False with
    // errorString() set on failure or timeout.
    virtual bool connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service,
                                  int timeoutMs) = 0;
    // Writes all length bytes before returning. The count written, -1 on
    // failure.
    virtual qint64 send(const char* data, qint64 length) = 0;
    // Waits until at least one byte can be read, the peer closes or the
    // stream fails: the count read (at most size), 0 when the peer closed,
    // -1 on failure.
    virtual qint64 receive(char* buffer, qint64 size) = 0;
    // Closes the stream; a closed socket fails send and receive.
    virtual void close() = 0;
    virtual QString errorString() const = 0;
};

// Stream socket over any sequential QIODevice that signals readyRead,
// bytesWritten and (for sockets) disconnection: the waits run a local event
// loop in the calling thread. Subclasses create the device in
// connectToService and hand it over with setDevice.
class KYBLUETOOTH_EXPORT KyBluetoothIODeviceSocket : public KyBluetoothStreamSocket
{
public:
    KyBluetoothIODeviceSocket();
    ~KyBluetoothIODeviceSocket() override;

    qint64 send(const char* data, qint64 length) override;
    qint64 receive(char* buffer, qint64 size) override;
    void close() override;
    QString errorString() const override;

protected:
    // Takes ownership of device (null: none). A new device clears the
    // failure mark.
    void setDevice(QIODevice* device);
    QIODevice* device() const;
    // True while the device can still carry data.
    virtual bool isConnected() const = 0;
    // Makes loop quit when the device's connection state changes or it
    // fails (the loop is the context of the connections).
    virtual void quitOnStateChange(QEventLoop* loop) = 0;
    // Marks the stream failed: send and receive then give -1.
    void setFailed(const QString& text);
    bool hasFailed() const;
    void setErrorString(const QString& text);

private:
    std::unique_ptr<QIODevice> m_device;
    QString m_errorString;
    bool m_failed = false;
};

// The real stream: QBluetoothSocket (RFCOMM) on BlueZ; connectToService
// runs Qt's SDP lookup of the service class.
class KYBLUETOOTH_EXPORT KyBluetoothRfcommSocket : public KyBluetoothIODeviceSocket
{
public:
    bool connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service,
                          int timeoutMs) override;

protected:
    bool isConnected() const override;
    void quitOnStateChange(QEventLoop* loop) override;
};

// Makes a new, unconnected stream for each connection attempt.
using KyBluetoothStreamSocketFactory = std::function<std::unique_ptr<KyBluetoothStreamSocket>()>;

#endif // KYBLUETOOTHSTREAMSOCKET_H
