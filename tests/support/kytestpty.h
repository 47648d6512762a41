#ifndef KYTESTPTY_H
#define KYTESTPTY_H

// A pseudo terminal for the serial GPS tests: the test plays the receiver on
// the master side, the code under test opens the slave side by its name
// (slaveName()) as a serial port. Raw mode; the master does not block. One
// thread at a time.

#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class KyTestPty
{
public:
    KyTestPty()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios raw {};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slaveName = QString::fromLocal8Bit(name);
    }
    ~KyTestPty()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    KyTestPty(const KyTestPty&) = delete;
    KyTestPty& operator=(const KyTestPty&) = delete;

    // Empty when no pseudo terminal could be opened.
    QString slaveName() const { return m_slaveName; }
    int masterFd() const { return m_master; }
    // The far end goes away: the serial port's reads then fail.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Writes all of bytes within timeoutInMs (0: one attempt).
    bool write(const QByteArray& bytes, int timeoutInMs = 10000)
    {
        QDeadlineTimer deadline(timeoutInMs);
        qint64 done = 0;
        do {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (done < bytes.size())
                QThread::msleep(1);
        } while (done < bytes.size() && !deadline.hasExpired());
        return done == bytes.size();
    }

    // Everything the slave side sent so far, read until it holds `lines`
    // line ends or timeoutMs passed.
    QByteArray read(int lines, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_received.count('\n') < lines && !deadline.hasExpired()) {
            pollfd p {m_master, POLLIN, 0};
            if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                m_received.append(buffer, int(n));
        }
        return m_received;
    }
    void clearReceived() { m_received.clear(); }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
    QByteArray m_received;
};

#endif // KYTESTPTY_H
