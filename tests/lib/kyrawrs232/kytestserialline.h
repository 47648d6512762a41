#ifndef KYTESTSERIALLINE_H
#define KYTESTSERIALLINE_H

// A serial line for the raw serial source's tests: a socat pty pair whose
// near end is the only port in the sources' port list, and the Python peer
// on the far end, fed one operation at a time on its standard input (so
// that a test can write, capture, and write again). Main thread only.
//
//     KyTestSerialLine line;
//     line.select(source);              // the source's port: the near end
//     line.peerWrite("\xaa\x55");        // returns once the peer wrote it
//     line.peerRead(3, 2000)            // the bytes the source sent

#include "kyrawrs232source.h"
#include "kytestserialports.h"
#include "kytestsocatpty.h"

#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>

class KyTestSerialLine
{
public:
    KyTestSerialLine()
    {
        if (!m_pty.isReady()) {
            qWarning("%s", qPrintable(m_pty.errorString()));
            return;
        }
        m_ports.add(m_pty.nearPort());
        m_peer = m_pty.startPeer({QStringLiteral("stdin")});
        if (m_peer)
            m_peer->readLine(); // "ready"
    }

    bool isOpen() const { return m_peer != nullptr; }
    QString portName() const { return m_pty.nearPort().portName(); }

    // The near end becomes source's port.
    void select(KyRawRS232Source* source) { source->setDevice(0); }

    // Hands the peer the bytes to write and waits, timeoutMs at most, until
    // it wrote them all (the port must take them meanwhile).
    bool peerWrite(const QByteArray& bytes, int timeoutMs = 10000)
    {
        peerSend(bytes);
        return waitForAck(timeoutMs);
    }
    // Hands the peer the bytes to write; peerAcked tells when they are out.
    void peerSend(const QByteArray& bytes)
    {
        if (m_peer) {
            m_peer->write("hex:" + bytes.toHex() + '\n');
            ++m_pending;
        }
    }
    // Later writes go out in pieces of chunk bytes, gapMs apart (0: whole).
    void peerPace(int chunk, int gapMs)
    {
        if (m_peer) {
            m_peer->write("chunk:" + QByteArray::number(chunk) + "\ngap:" + QByteArray::number(gapMs) + '\n');
            m_pending += 2;
        }
    }
    // True once every operation handed over was done; waits up to waitMs.
    bool peerAcked(int waitMs = 0)
    {
        if (!m_peer)
            return false;
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            m_peer->waitForBytesWritten(0);
            while (m_peer->canReadLine()) {
                const QByteArray line = m_peer->readLine().trimmed();
                if (line == "ok")
                    --m_pending;
                else if (line.startsWith("read "))
                    m_report = line.mid(5);
            }
            if (m_pending == 0)
                return true;
            if (!m_peer->waitForReadyRead(int(qBound<qint64>(0, deadline.remainingTime(), 20)))
                && deadline.hasExpired())
                return false;
        }
    }
    // What the far end received within timeoutMs, until count bytes came.
    QByteArray peerRead(int count, int timeoutMs)
    {
        if (!m_peer)
            return QByteArray();
        m_report.clear();
        m_peer->write("read:" + QByteArray::number(count) + ':' + QByteArray::number(timeoutMs) + '\n');
        ++m_pending;
        waitForAck(timeoutMs + 5000);
        return QByteArray::fromHex(m_report);
    }

private:
    bool waitForAck(int timeoutMs) { return peerAcked(timeoutMs); }

    KyTestSocatPty m_pty;
    KyTestSerialPorts m_ports;
    QProcess* m_peer = nullptr; // owned by m_pty
    int m_pending = 0;          // operations not acknowledged yet
    QByteArray m_report;        // hex of the last "read" line
};

#endif // KYTESTSERIALLINE_H
