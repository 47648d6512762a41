#ifndef KYTESTREMOTECONSOLE_H
#define KYTESTREMOTECONSOLE_H

// A test's side of the program's remote console on loopback: one reply line
// per command line. Blocking calls on the test's main thread.

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>

namespace KyTestRemoteConsole {

// One line of the console, waited for up to timeoutMs; empty when none came.
inline QString readLine(QTcpSocket& socket, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine()) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return socket.canReadLine() ? QString::fromUtf8(socket.readLine()) : QString();
    }
    return QString::fromUtf8(socket.readLine());
}

// Sends line and returns its reply (empty when none came within timeoutMs).
inline QString command(QTcpSocket& socket, const QByteArray& line, int timeoutMs = 30000)
{
    socket.write(line + '\n');
    socket.flush();
    return readLine(socket, timeoutMs);
}

} // namespace KyTestRemoteConsole

#endif // KYTESTREMOTECONSOLE_H
