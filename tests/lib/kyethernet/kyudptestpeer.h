#ifndef KYUDPTESTPEER_H
#define KYUDPTESTPEER_H

// Peers and helpers of the UDP socket source tests, all on 127.0.0.x with
// ports the system picks. Main thread.
//
// KyUDPTestPythonPeer: a python3 socket bound to 127.0.0.1 that prints each
// datagram it receives ("<sender port> <hex payload>") and, when asked,
// answers each with its payload reversed.
//
//     KyUDPTestPythonPeer peer(true);
//     QVERIFY(peer.start());
//     ... send to 127.0.0.1:peer.port() ...
//     QCOMPARE(peer.takeLine(3000), ...);

#include "kyqueue.h"
#include "kyudpdata.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

class KyUDPTestPythonPeer
{
public:
    explicit KyUDPTestPythonPeer(bool answer) : m_answer(answer) {}
    ~KyUDPTestPythonPeer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool start()
    {
        static const char* script = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1], flush=True)
while True:
    data, sender = s.recvfrom(70000)
    print(sender[1], data.hex(), flush=True)
    if sys.argv[1] == 'answer':
        s.sendto(data[::-1], sender)
)";
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"), QString::fromLatin1(script),
                         m_answer ? QStringLiteral("answer") : QStringLiteral("quiet")});
        if (!m_process.waitForStarted(5000))
            return false;
        m_port = quint16(takeLine(5000).toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }

    // The next line the peer printed, empty after timeoutMs.
    QString takeLine(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < timeoutMs)
            m_process.waitForReadyRead(50);
        return QString::fromLatin1(m_process.readLine()).trimmed();
    }

private:
    bool m_answer;
    QProcess m_process;
    quint16 m_port = 0;
};

// A UDP port of 127.0.0.1 free at the time of the call (bound once, then
// released).
inline quint16 kyUDPTestFreePort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// The UDP records a listener queue yields within timeoutMs, stopping early
// once count have arrived.
inline QList<KyReference<KyUDPData>> kyUDPTestTake(const KyReference<KyQueue>& queue, int count, int timeoutMs)
{
    QList<KyReference<KyUDPData>> records;
    QElapsedTimer t;
    t.start();
    while (records.size() < count && t.elapsed() < timeoutMs) {
        KyReference<KyData> item = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(20)));
        if (auto* udp = dynamic_cast<KyUDPData*>(item.get()))
            records << KyReference<KyUDPData>(udp);
        QCoreApplication::processEvents();
    }
    return records;
}

// The payloads of records.
inline QList<QByteArray> kyUDPTestPayloads(const QList<KyReference<KyUDPData>>& records)
{
    QList<QByteArray> payloads;
    for (const KyReference<KyUDPData>& r : records)
        payloads << r->getPayload();
    return payloads;
}

#endif // KYUDPTESTPEER_H
