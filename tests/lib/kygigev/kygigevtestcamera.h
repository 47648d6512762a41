#ifndef KYGIGEVTESTCAMERA_H
#define KYGIGEVTESTCAMERA_H

#include "kytestpaths.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtEndian>
#include <QtNetwork/QHostAddress>

// The GVCP side of a camera played by gigev_camera.py on 127.0.<net>.2:3956;
// the host side belongs on 127.0.<net>.1. Each test program takes its own
// <net>, so programs run in parallel never share port 3956.
class KyGigevTestCamera
{
public:
    struct Command {
        quint8 key = 0;
        quint8 flags = 0;
        quint16 code = 0;
        quint16 length = 0;
        quint16 requestId = 0;
        QByteArray payload;
        int size = 0;
    };

    explicit KyGigevTestCamera(int net) : m_net(net) {}
    ~KyGigevTestCamera() { stop(); }

    QHostAddress cameraAddress() const { return QHostAddress(QStringLiteral("127.0.%1.2").arg(m_net)); }
    QHostAddress hostAddress() const { return QHostAddress(QStringLiteral("127.0.%1.1").arg(m_net)); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {kyTestSourceDir() + QStringLiteral("/lib/kygigev/gigev_camera.py"),
                         cameraAddress().toString()});
        if (!m_process.waitForStarted(5000))
            return false;
        return waitForLine(QStringLiteral("ready"), 5000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Sends one control line and waits for its "ok"; `reply` receives
    // what follows the "ok".
    bool control(const QString& line, QString* reply = nullptr)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return waitForLine(QStringLiteral("ok"), 10000, reply);
    }

    // Commands the camera has reported since the last call (logging on).
    QList<Command> takeCommands()
    {
        readAvailable(100);
        QList<Command> result;
        for (const QString& line : qAsConst(m_lines)) {
            if (!line.startsWith(QLatin1String("cmd ")))
                continue;
            const QByteArray d = QByteArray::fromHex(line.mid(4).toLatin1());
            Command c;
            c.size = d.size();
            if (d.size() >= 8) {
                c.key = quint8(d[0]);
                c.flags = quint8(d[1]);
                c.code = qFromBigEndian<quint16>(d.constData() + 2);
                c.length = qFromBigEndian<quint16>(d.constData() + 4);
                c.requestId = qFromBigEndian<quint16>(d.constData() + 6);
                c.payload = d.mid(8);
            }
            result.append(c);
        }
        m_lines.clear();
        return result;
    }

private:
    void readAvailable(int waitMs)
    {
        m_process.waitForReadyRead(waitMs);
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
    }

    bool waitForLine(const QString& wanted, int timeoutMs, QString* rest = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line == wanted || line.startsWith(wanted + QLatin1Char(' '))) {
                    if (rest)
                        *rest = line.mid(wanted.size()).trimmed();
                    return true;
                }
                m_lines.append(line);
            }
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
    }

    int m_net;
    QProcess m_process;
    QStringList m_lines;
};

#endif // KYGIGEVTESTCAMERA_H
