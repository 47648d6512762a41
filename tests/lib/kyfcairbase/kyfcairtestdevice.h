#ifndef KYFCAIRTESTDEVICE_H
#define KYFCAIRTESTDEVICE_H

// A FlexCard AIR-S played by fcair_device.py on the far end of a socat pty
// pair; the near end is the port the library opens. The script prints every
// command it received ("cmd <hex>") and every keep-alive ("keepalive <ms>");
// control() changes its answers and makes it send. Main thread only.

#include "kytestpaths.h"
#include "kytestsocatpty.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

class KyFCAirTestDevice
{
public:
    KyFCAirTestDevice()
    {
        if (!m_pty.isReady()) {
            m_error = m_pty.errorString();
            return;
        }
        m_script.start(QStringLiteral("/usr/bin/python3"),
                       {kyTestSourceDir() + QStringLiteral("/lib/kyfcairbase/fcair_device.py"), m_pty.farEnd()});
        m_ready = waitForLine(QStringLiteral("ready"), 5000);
        if (!m_ready)
            m_error = QStringLiteral("device script did not start: ") + QString::fromLocal8Bit(m_script.readAllStandardError());
    }
    ~KyFCAirTestDevice()
    {
        m_script.closeWriteChannel();
        if (!m_script.waitForFinished(2000)) {
            m_script.kill();
            m_script.waitForFinished(2000);
        }
    }
    KyFCAirTestDevice(const KyFCAirTestDevice&) = delete;
    KyFCAirTestDevice& operator=(const KyFCAirTestDevice&) = delete;

    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

    // The near end as the library lists it. Its path is the pty itself
    // (/dev/pts/N, unique while it exists) rather than the link, so Qt's
    // port lock files of parallel tests do not meet.
    KySerialPortInfo port(const QString& description = QStringLiteral("socat pty")) const
    {
        return KySerialPortInfo(m_pty.nearPort().portName(), QFileInfo(m_pty.nearEnd()).canonicalFilePath(),
                                description);
    }

    // One control line ("answer 11 -", "send 87...", "frames can1 1002 0"),
    // true when the script acknowledged it.
    bool control(const QString& line)
    {
        m_script.write(line.toLatin1() + '\n');
        return waitForLine(QStringLiteral("ok"), 5000);
    }

    // The commands received so far, hex.
    QStringList commands()
    {
        collect(0);
        QStringList found;
        for (const QString& line : m_lines) {
            if (line.startsWith(QLatin1String("cmd ")))
                found << line.mid(4);
        }
        return found;
    }
    // Keep-alive arrival times (ms of the script's clock), waiting up to
    // timeoutMs until at least count arrived.
    QList<int> keepAlives(int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QList<int> times;
        for (;;) {
            times.clear();
            for (const QString& line : m_lines) {
                if (line.startsWith(QLatin1String("keepalive ")))
                    times << line.mid(10).toInt();
            }
            if (times.size() >= count || deadline.hasExpired())
                return times;
            collect(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }
    void clearLines()
    {
        collect(0);
        m_lines.clear();
        m_checked = 0;
    }

private:
    // Waits up to timeoutMs for a line equal to wanted, keeping every line.
    bool waitForLine(const QString& wanted, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (int i = m_checked; i < m_lines.size(); ++i) {
                if (m_lines.at(i) == wanted) {
                    m_checked = i + 1;
                    return true;
                }
            }
            m_checked = m_lines.size();
            if (deadline.hasExpired() || m_script.state() == QProcess::NotRunning)
                return false;
            collect(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }
    // Takes the script's complete lines, waiting up to timeoutMs for more.
    void collect(int timeoutMs)
    {
        if (!m_script.canReadLine() && timeoutMs > 0)
            m_script.waitForReadyRead(timeoutMs);
        while (m_script.canReadLine())
            m_lines << QString::fromLatin1(m_script.readLine()).trimmed();
        if (m_checked > m_lines.size())
            m_checked = m_lines.size();
    }

    KyTestSocatPty m_pty;
    QProcess m_script;
    bool m_ready = false;
    QString m_error;
    QStringList m_lines;
    int m_checked = 0;
};

#endif // KYFCAIRTESTDEVICE_H
