#ifndef KYTESTSOCATPTY_H
#define KYTESTSOCATPTY_H

// Two pseudo-terminals joined by socat, one per test: the code under test
// opens the near end as its serial port, the Python peer (serial_peer.py)
// or the test itself plays the device on the far end. Both ends raw, no
// echo. socat runs from construction until destruction, which kills it
// (and any peer still running) and removes the links. Main thread only.
//
//     KyTestSocatPty pty;
//     QVERIFY2(pty.isReady(), qPrintable(pty.errorString()));
//     KyTestSerialPorts ports;            // the port list shows only ...
//     ports.add(pty.nearPort());          // ... the near end
//     QProcess* peer = pty.startPeer({"ved:PID=0xA389,V=12850,...,H18=5"});
//     ...
//     QByteArray out;
//     QVERIFY(pty.runPeer({"read:5:2000"}, &out)); // "ready\nread 68656c6c6f\ndone\n"
//
// A pty has no modem lines: pin flags cannot be tested through it.

#include "serial/kyserialportinfo.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

class QProcess;

class KyTestSocatPty
{
public:
    // Starts socat and waits up to timeoutMs for both links.
    explicit KyTestSocatPty(int timeoutMs = 5000);
    ~KyTestSocatPty();
    KyTestSocatPty(const KyTestSocatPty&) = delete;
    KyTestSocatPty& operator=(const KyTestSocatPty&) = delete;

    // Both links exist and socat runs.
    bool isReady() const { return m_ready; }
    // Why not, when not ready (socat's own lines included).
    QString errorString() const { return m_error; }

    // The links (paths to the /dev/pts devices).
    QString nearEnd() const { return m_near; }
    QString farEnd() const { return m_far; }
    // The near end as a port of the port list: name "pty<n>" (unique in
    // the process), the link as its system location.
    KySerialPortInfo nearPort(const QString& description = QStringLiteral("socat pty")) const;

    // The peer script, tests/support/serial_peer.py.
    static QString peerScript();
    // Runs the peer on the far end with ops until it ends (timeoutMs at
    // most; then it is killed). True when it ended with status 0; its
    // standard output goes to *out.
    bool runPeer(const QStringList& ops, QByteArray* out = nullptr, int timeoutMs = 10000);
    // Starts the peer and waits for its "ready" (the far end open). Owned
    // by the fixture; null when it did not start.
    QProcess* startPeer(const QStringList& ops, int timeoutMs = 5000);

private:
    bool m_ready = false;
    QString m_error;
    QTemporaryDir m_dir;
    QString m_near;
    QString m_far;
    QString m_name;
    std::unique_ptr<QProcess> m_socat;
    QList<QProcess*> m_peers;
};

#endif // KYTESTSOCATPTY_H
