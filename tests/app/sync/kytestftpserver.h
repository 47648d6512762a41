#ifndef KYTESTFTPSERVER_H
#define KYTESTFTPSERVER_H

// The pyftpdlib peer of the sync tests (ftp_server.py beside this file) on a
// free 127.0.0.1 port, for as long as the object lives.
//
//     KyTestFtpServer ftp(rootDir, "user", "secret");   // "unix", "dos" or "hostile"
//     QVERIFY2(ftp.start(), qPrintable(ftp.error()));
//     ... ftp.port() ...

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#ifndef KY_SYNC_TEST_DIR
#error "KY_SYNC_TEST_DIR must name the folder of ftp_server.py"
#endif

class KyTestFtpServer
{
public:
    KyTestFtpServer(const QString& root, const QString& user, const QString& password,
                    const QString& mode = QStringLiteral("unix"))
        : m_arguments{script(), QStringLiteral("serve"), root, user, password, mode}
    {
    }
    ~KyTestFtpServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    static QString script() { return QStringLiteral(KY_SYNC_TEST_DIR "/ftp_server.py"); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"), m_arguments);
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        while (m_process.waitForReadyRead(10000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = quint16(line.mid(5).toUInt());
                return true;
            }
        }
        m_error = QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }

    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    QByteArray serverLog() { return m_process.readAllStandardError(); }

private:
    QStringList m_arguments;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

#endif // KYTESTFTPSERVER_H
