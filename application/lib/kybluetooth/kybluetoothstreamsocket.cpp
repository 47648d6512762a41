// Stream sockets under KyBluetoothDevice: every wait is a local event loop
// in the calling (worker) thread, so the device needs no thread of its own.
#include "kybluetoothstreamsocket.h"

#include <QtBluetooth/QBluetoothSocket>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

// Defined here, out of line, so that the exported class has its virtual destructor in the library.
KyBluetoothStreamSocket::~KyBluetoothStreamSocket() = default;

KyBluetoothIODeviceSocket::KyBluetoothIODeviceSocket() = default;

KyBluetoothIODeviceSocket::~KyBluetoothIODeviceSocket() = default;

void KyBluetoothIODeviceSocket::setDevice(QIODevice* device)
{
    // Deletes the device held before, so pointers got from device() end here. The failure mark
    // goes with it, but m_errorString keeps its last text.
    m_device.reset(device);
    m_failed = false;
}

QIODevice* KyBluetoothIODeviceSocket::device() const
{
    return m_device.get();
}

void KyBluetoothIODeviceSocket::setFailed(const QString& text)
{
    // The mark stays until setDevice puts in another device; close() does not clear it.
    m_failed = true;
    m_errorString = text;
}

bool KyBluetoothIODeviceSocket::hasFailed() const
{
    return m_failed;
}

void KyBluetoothIODeviceSocket::setErrorString(const QString& text)
{
    // Sets the text without the failure mark, so receive can still report a closed peer as 0 and
    // not as -1.
    m_errorString = text;
}

QString KyBluetoothIODeviceSocket::errorString() const
{
    return m_errorString;
}

qint64 KyBluetoothIODeviceSocket::send(const char* data, qint64 length)
{
    if (!m_device || m_failed || !isConnected()) {
        // After a failure the text that tells its cause is kept.
        if (!m_failed)
            m_errorString = QStringLiteral("not connected");
        return -1;
    }
    if (length <= 0)
        return 0;
    // write() only queues the bytes; taking fewer than asked counts as a failure of the whole
    // stream.
    const qint64 queued = m_device->write(data, length);
    if (queued != length) {
        setFailed(m_device->errorString());
        return -1;
    }
    // Wait until the device took every byte, so that a later failure is
    // not blamed on the next call.
    while (m_device->bytesToWrite() > 0) {
        // Tested before each wait: on a stream that is already down no signal might come to end
        // the loop.
        if (m_failed || !isConnected()) {
            if (!m_failed)
                m_errorString = QStringLiteral("connection closed while sending");
            return -1;
        }
        // A new loop for each round: it is the receiver of the connections, so they end with it
        // and do not pile up on the device.
        QEventLoop loop;
        QObject::connect(m_device.get(), &QIODevice::bytesWritten, &loop, &QEventLoop::quit);
        quitOnStateChange(&loop);
        loop.exec();
    }
    return m_failed ? -1 : length;
}

qint64 KyBluetoothIODeviceSocket::receive(char* buffer, qint64 size)
{
    if (!m_device || size < 0) {
        m_errorString = QStringLiteral("not connected");
        return -1;
    }
    for (;;) {
        // Buffered bytes go out before failure and closing are looked at. With 10 bytes left, a
        // closed peer and size 4, the calls give 4, 4, 2 and then 0.
        if (m_device->bytesAvailable() > 0)
            return m_device->read(buffer, size);
        if (m_failed)
            return -1;
        if (!isConnected())
            return 0;
        QEventLoop loop;
        QObject::connect(m_device.get(), &QIODevice::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(m_device.get(), &QIODevice::readChannelFinished, &loop, &QEventLoop::quit);
        quitOnStateChange(&loop);
        loop.exec();
    }
}

void KyBluetoothIODeviceSocket::close()
{
    if (m_device)
        m_device->close();
    m_device.reset();
}

bool KyBluetoothRfcommSocket::connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service,
                                               int timeoutMs)
{
    auto* socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
    // Handed over before the waits, since quitOnStateChange finds the socket through device().
    setDevice(socket);
    QObject::connect(socket, QOverload<QBluetoothSocket::SocketError>::of(&QBluetoothSocket::error), socket,
                     [this, socket](QBluetoothSocket::SocketError error) {
                         // The peer closing is the end of the stream, not a failure.
                         if (error == QBluetoothSocket::RemoteHostClosedError)
                             setErrorString(socket->errorString());
                         else
                             setFailed(socket->errorString());
                     });

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    quitOnStateChange(&loop);
    timer.start(timeoutMs);
    // Qt looks the RFCOMM channel of the service class up by SDP.
    socket->connectToService(address, service, QIODevice::ReadWrite);
    // Each state change ends the inner loop, also those on the way to a connection, so the state
    // is tested again. The timer is started once and bounds all rounds together.
    while (!hasFailed() && socket->state() != QBluetoothSocket::ConnectedState
           && socket->state() != QBluetoothSocket::UnconnectedState && timer.isActive())
        loop.exec();

    if (socket->state() == QBluetoothSocket::ConnectedState)
        return true;
    // A text set by the error handler is more exact and is kept. A stopped timer tells a time-out
    // from a refused connection.
    if (!hasFailed())
        setFailed(timer.isActive() ? socket->errorString()
                                   : QStringLiteral("no connection within %1 ms").arg(timeoutMs));
    return false;
}

bool KyBluetoothRfcommSocket::isConnected() const
{
    auto* socket = static_cast<QBluetoothSocket*>(device());
    return socket && socket->state() == QBluetoothSocket::ConnectedState;
}

void KyBluetoothRfcommSocket::quitOnStateChange(QEventLoop* loop)
{
    auto* socket = static_cast<QBluetoothSocket*>(device());
    if (!socket)
        return;
    QObject::connect(socket, &QBluetoothSocket::stateChanged, loop, &QEventLoop::quit);
    QObject::connect(socket, QOverload<QBluetoothSocket::SocketError>::of(&QBluetoothSocket::error), loop,
                     &QEventLoop::quit);
}
