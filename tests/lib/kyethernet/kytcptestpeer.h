#ifndef KYTCPTESTPEER_H
#define KYTCPTESTPEER_H

// Peers of the TCP socket source tests, all on 127.0.0.1 with ports the
// system picks. Main thread.
//
// KyTCPTestPeerServer: a python3 server; one step per connection it will
// accept, in order: the bytes it sends, then whether it closes the
// connection 50 ms later, closes it at once, or holds it (without reading)
// until the test ends.
//
//     KyTCPTestPeerServer peer({{QByteArray("hello"), KyTCPTestPeerServer::Close}});
//     QVERIFY(peer.start());
//     source->setSocketPort(peer.port());

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtNetwork/QTcpServer>

class KyTCPTestPeerServer
{
public:
    enum End { Close, CloseAtOnce, Hold };
    struct Step
    {
        QByteArray bytes;
        End end;
    };

    explicit KyTCPTestPeerServer(const QList<Step>& steps)
        : m_steps(steps)
    {
    }
    ~KyTCPTestPeerServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool start()
    {
        static const char* script = R"(
import socket, sys, time
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
for step in sys.argv[1:]:
    data, end = step.split(':')
    c, _ = s.accept()
    c.sendall(bytes.fromhex(data))
    if end == 'close':
        time.sleep(0.05)
        c.close()
    elif end == 'closenow':
        c.close()
    else:
        held.append(c)
time.sleep(60)
)";
        QStringList args{QStringLiteral("-c"), QString::fromLatin1(script)};
        for (const Step& step : m_steps)
            args << QString::fromLatin1(step.bytes.toHex()) + (step.end == Close         ? ":close"
                                                               : step.end == CloseAtOnce ? ":closenow"
                                                                                         : ":hold");
        m_process.start(QStringLiteral("python3"), args);
        if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(5000))
            return false;
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }

private:
    QList<Step> m_steps;
    QProcess m_process;
    quint16 m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
inline quint16 kyTCPTestClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

#endif // KYTCPTESTPEER_H
