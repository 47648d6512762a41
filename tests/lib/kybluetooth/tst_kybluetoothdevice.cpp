// The RFCOMM device: its refusals before any socket is made, and the stream
// it runs over, here a local socket standing in for the RFCOMM link (the
// same waits and failure paths as the Bluetooth socket).
#include <QtTest/QtTest>

#include "kybluetoothdevice.h"
#include "kyreference.h"

#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace {

// What the sockets of one test report about themselves. They hold a plain pointer to it, so a test
// declares its Record ahead of the device, which then is destroyed first.
struct Record
{
    // Stays 0 when a device refuses to connect before it asks for a socket.
    int created = 0;
    // Counts calls of close(), which shows whether a second disconnect reaches the socket again.
    int closed = 0;
    QBluetoothAddress address;
    QBluetoothUuid service;
};

// Connects to a local server named by the test instead of a device.
class LocalStreamSocket : public KyBluetoothIODeviceSocket
{
public:
    LocalStreamSocket(const QString& serverName, Record* record) : m_serverName(serverName), m_record(record)
    {
        ++m_record->created;
    }

    bool connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service, int timeoutMs) override
    {
        // Noted before the link is tried, so the arguments are on record even if connecting fails.
        m_record->address = address;
        m_record->service = service;
        auto* socket = new QLocalSocket;
        // Set before connecting, because isConnected() and quitOnStateChange() reach the socket
        // through device().
        setDevice(socket);
        // The peer closing only leaves its text, while another error marks the stream as failed.
        // The stream test relies on this: after the peer hangs up receive() gives 0 and not -1.
        // With the socket as context object the connection ends when the socket is destroyed.
        QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [this, socket](QLocalSocket::LocalSocketError e) {
            if (e == QLocalSocket::PeerClosedError)
                setErrorString(socket->errorString());
            else
                setFailed(socket->errorString());
        });
        socket->connectToServer(m_serverName);
        if (!socket->waitForConnected(timeoutMs)) {
            setFailed(socket->errorString());
            return false;
        }
        return true;
    }
    void close() override
    {
        ++m_record->closed;
        KyBluetoothIODeviceSocket::close();
    }

protected:
    // False as long as no socket is set. The cast holds because connectToService() sets nothing
    // but a QLocalSocket.
    bool isConnected() const override
    {
        auto* socket = static_cast<QLocalSocket*>(device());
        return socket && socket->state() == QLocalSocket::ConnectedState;
    }
    // Ends a waiting loop on a state change as well as on an error, so a wait does not sit out its
    // time when the link goes away.
    void quitOnStateChange(QEventLoop* loop) override
    {
        auto* socket = static_cast<QLocalSocket*>(device());
        QObject::connect(socket, &QLocalSocket::stateChanged, loop, &QEventLoop::quit);
        QObject::connect(socket, &QLocalSocket::errorOccurred, loop, &QEventLoop::quit);
    }

private:
    QString m_serverName;
    Record* m_record;
};

const QString Address = QStringLiteral("01:23:45:67:89:AB");

// The raw address always comes from the constant, whatever text is passed as address. That lets a
// test row leave out the text and still have a raw address, so that only the missing text can
// cause the refusal.
KyBluetoothDeviceInfo classic(const QString& name = QStringLiteral("Logger"), const QString& address = Address)
{
    return KyBluetoothDeviceInfo::fromInquiry(name, address, KyBluetoothDeviceInfo::rawAddressFromBluetoothAddress(Address));
}

// The device gets a factory instead of a socket and calls it only when it needs one. The server
// name is captured by value because the factory outlives this call; the record is captured as a
// pointer and must outlive the device.
KyReference<KyBluetoothDevice> device(const KyBluetoothDeviceInfo& info, const QString& server, Record* record)
{
    return KyReference<KyBluetoothDevice>(new KyBluetoothDevice(
        info, [server, record] { return std::unique_ptr<KyBluetoothStreamSocket>(new LocalStreamSocket(server, record)); }));
}

// Process id and random number keep test runs at the same time apart. A name nobody listens on
// also serves as an unreachable device.
QString serverName()
{
    return QStringLiteral("kybt-%1-%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
}

} // namespace

class TstKyBluetoothDevice : public QObject
{
    Q_OBJECT
private slots:
    // Refused before any socket exists; send and receive then fail too.
    void refusals_data()
    {
        QTest::addColumn<KyBluetoothDeviceInfo>("info");
        QTest::newRow("empty name, raw address present") << classic(QString());
        QTest::newRow("empty address, raw address present") << classic("Logger", QString());
        // Built from texts, without an inquiry, the info carries no raw address, and the texts
        // alone are not enough to connect.
        QTest::newRow("no raw address (project file)") << KyBluetoothDeviceInfo("Logger", Address, 0x1f00);
        QTest::newRow("empty info") << KyBluetoothDeviceInfo();
    }
    void refusals()
    {
        QFETCH(KyBluetoothDeviceInfo, info);
        Record record;
        KyReference<KyBluetoothDevice> d = device(info, serverName(), &record);
        QVERIFY(!d->connect());
        QCOMPARE(record.created, 0);
        char buffer[4];
        // Without a socket both directions report -1, which keeps this case apart from the 0 of a
        // closed peer.
        QCOMPARE(d->send("ab", 2), -1);
        QCOMPARE(d->receive(buffer, sizeof buffer), -1);
        d->disconnect();
        // There was no socket, so disconnect has nothing to close.
        QCOMPARE(record.closed, 0);
    }

    // Connected: the service class and the address reach the socket; bytes
    // go both ways; a zero-length send gives 0; the peer closing gives 0.
    void stream()
    {
        QLocalServer server;
        QVERIFY(server.listen(serverName()));
        Record record;
        KyReference<KyBluetoothDevice> d = device(classic(), server.serverName(), &record);
        QCOMPARE(d->getObjectText(), QString("Bluetooth device Logger"));
        QVERIFY(d->connect());
        QCOMPARE(record.address, QBluetoothAddress(Address));
        QCOMPARE(record.service, QBluetoothUuid(QString("{4FE356DA-E7D3-477D-9132-77CD8F4B8A5B}")));
        // The client side is already connected while the connection still waits in the server's
        // queue; this call picks it up.
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket* peer = server.nextPendingConnection();

        QCOMPARE(d->send("hello", 5), 5);
        // Sending nothing is a success with 0 bytes, not a failure.
        QCOMPARE(d->send("", 0), 0);
        // The bytes arrive through the event loop, which this macro runs until all five are there
        // or its time is up.
        QTRY_COMPARE(peer->bytesAvailable(), qint64(5));
        QCOMPARE(peer->readAll(), QByteArray("hello"));

        peer->write("0123456789");
        peer->flush();
        char buffer[4];
        // Ten bytes wait but the buffer takes four. The other six must stay queued for the next
        // calls.
        QCOMPARE(d->receive(buffer, sizeof buffer), 4);
        QCOMPARE(QByteArray(buffer, 4), QByteArray("0123"));
        QByteArray rest;
        // A stream may hand out fewer bytes than asked for, so the rest is collected in a loop.
        // The check inside ends the test on 0 or -1, which would otherwise keep the loop running.
        while (rest.size() < 6) {
            const int n = d->receive(buffer, sizeof buffer);
            QVERIFY(n > 0);
            rest.append(buffer, n);
        }
        QCOMPARE(rest, QByteArray("456789"));

        peer->disconnectFromServer();
        QCOMPARE(d->receive(buffer, sizeof buffer), 0);
        d->disconnect();
        QCOMPARE(record.closed, 1);
        // After disconnect the device answers as if it had never been connected, unlike the 0
        // while the closed link was still held.
        QCOMPARE(d->send("x", 1), -1);
        QCOMPARE(d->receive(buffer, sizeof buffer), -1);
    }

    // A failed link keeps its socket until disconnect; a second disconnect
    // does nothing.
    void failedConnectKeepsSocket()
    {
        Record record;
        KyReference<KyBluetoothDevice> d = device(classic(), serverName(), &record);
        // Nobody listens on this fresh name, so the socket is made and its connect fails.
        QVERIFY(!d->connect());
        QCOMPARE(record.created, 1);
        QCOMPARE(d->send("x", 1), -1);
        d->disconnect();
        QCOMPARE(record.closed, 1);
        d->disconnect();
        QCOMPARE(record.closed, 1);
    }

    // The Bluetooth socket as this machine has it (no adapter): connect
    // fails within its bounded wait, and the kept socket closes cleanly.
    void realSocketWithoutAdapter()
    {
        // No factory is passed, so the device makes its own socket.
        KyReference<KyBluetoothDevice> d(new KyBluetoothDevice(classic()));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!d->connect());
        // The 2000 ms on top of the connect timeout leave room for a slow machine; a wait without
        // a bound would go past them.
        QVERIFY(timer.elapsed() < KyBluetoothDevice::ConnectTimeoutMs + 2000);
        QCOMPARE(d->send("x", 1), -1);
        d->disconnect();
        d->disconnect();
    }

    void waitForData()
    {
        Record record;
        KyReference<KyBluetoothDevice> d = device(classic(), serverName(), &record);
        // The flag pointer may be null.
        QVERIFY(!d->waitForData(1000, nullptr));
        bool flag = false;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!d->waitForData(1000, &flag));
        QVERIFY(flag);
        // Not connected, the call must return at once and not use up the 1000 ms it was given.
        QVERIFY(timer.elapsed() < 500);
    }
};

QTEST_GUILESS_MAIN(TstKyBluetoothDevice)
#include "tst_kybluetoothdevice.moc"
