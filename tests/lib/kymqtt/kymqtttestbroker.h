#ifndef KYMQTTTESTBROKER_H
#define KYMQTTTESTBROKER_H

// The MQTT peers of the tests, all on 127.0.0.1 with ports the system picks:
// a mosquitto broker with its own configuration file, mosquitto_pub runs
// against it, and a WebSocket-to-TCP relay in Python (Debian's mosquitto
// has no WebSocket listener). Main thread.
//
//     KyMQTTTestBroker broker;
//     QVERIFY(broker.start());
//     QVERIFY(broker.publish({"-t", "a/b", "-m", "hello", "-q", "1"}));

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

// A port that was free a moment ago.
inline quint16 kyMQTTTestFreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// True once something accepts TCP connections on 127.0.0.1:port.
inline bool kyMQTTTestWaitForListener(quint16 port, int timeoutInMs = 5000)
{
    return QTest::qWaitFor(
        [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        },
        timeoutInMs);
}

class KyMQTTTestBroker
{
public:
    ~KyMQTTTestBroker() { stop(); }

    // Starts mosquitto on a free port; queues without limit so that a flood
    // reaches a slow subscriber whole.
    bool start()
    {
        m_port = kyMQTTTestFreePort();
        const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("listener %1 127.0.0.1\n"
                                  "allow_anonymous true\n"
                                  "persistence false\n"
                                  "max_queued_messages 0\n"
                                  "max_inflight_messages 0\n"
                                  "log_type all\n")
                       .arg(m_port)
                       .toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), config});
        return m_process.waitForStarted(3000) && kyMQTTTestWaitForListener(m_port);
    }
    // Ends the broker at once (its clients see the connection drop).
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    // Everything the broker logged so far (connections, wills, ...).
    QString log()
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output);
    }

    // Runs mosquitto_pub with the arguments against this broker; true when
    // it ended with 0. stdinData feeds options such as -l or -s.
    bool publish(const QStringList& arguments, const QByteArray& stdinData = QByteArray()) const
    {
        QProcess pub;
        pub.setProcessChannelMode(QProcess::MergedChannels);
        pub.start(QStringLiteral("mosquitto_pub"),
                  QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(m_port)}
                      + arguments);
        if (!pub.waitForStarted(3000))
            return false;
        if (!stdinData.isEmpty())
            pub.write(stdinData);
        pub.closeWriteChannel();
        if (!pub.waitForFinished(20000))
            return false;
        if (pub.exitCode() != 0)
            qWarning("mosquitto_pub: %s", pub.readAll().constData());
        return pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
    }

    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// A WebSocket server on a free port that opens one TCP connection to the
// broker per client and relays MQTT bytes both ways (binary frames; the
// "mqtt" subprotocol is echoed as the client asks).
class KyMQTTTestWebSocketRelay
{
public:
    ~KyMQTTTestWebSocketRelay()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool start(quint16 brokerPort)
    {
        m_port = kyMQTTTestFreePort();
        const QString script = QString::fromUtf8(qgetenv("KY_TEST_SOURCE_DIR"))
                               + QStringLiteral("/lib/kymqtt/ws_tcp_relay.py");
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {script, QString::number(m_port), QString::number(brokerPort)});
        return m_process.waitForStarted(3000) && kyMQTTTestWaitForListener(m_port);
    }

    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

#endif // KYMQTTTESTBROKER_H
