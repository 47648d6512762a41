#ifndef KYTESTPHONE_H
#define KYTESTPHONE_H

// The scripted phone of the sync tests (phone_peer.py beside this file) on
// 127.0.0.1, for as long as the object lives; see the script for scenarios.
//
//     KyTestPhone phone(root, {"list:bytewise", "file:split"});
//     QVERIFY2(phone.start(), qPrintable(phone.error()));
//     ... KySyncNetwork with transferPort = phone.port() ...
//     phone.waitForLine("RESP 50050014");

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtTest/QTest>

#ifndef KY_SYNC_TEST_DIR
#error "KY_SYNC_TEST_DIR must name the folder of phone_peer.py"
#endif

class KyTestPhone
{
public:
    KyTestPhone(const QString& root, const QStringList& scenarios, const QStringList& options = QStringList())
        : m_arguments(QStringList{QStringLiteral(KY_SYNC_TEST_DIR "/phone_peer.py"), root} + options + scenarios)
    {
    }
    ~KyTestPhone()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool start()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), m_arguments);
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && (m_port == 0 || m_udpPort == 0)) {
            m_process.waitForReadyRead(200);
            collect();
            for (const QString& l : qAsConst(m_lines)) {
                if (l.startsWith(QLatin1String("PORT ")))
                    m_port = quint16(l.mid(5).toUInt());
                if (l.startsWith(QLatin1String("UDP ")))
                    m_udpPort = quint16(l.mid(4).toUInt());
            }
        }
        if (m_port == 0)
            m_error = QString::fromUtf8(m_process.readAllStandardError());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    quint16 udpPort() const { return m_udpPort; }
    QString error() const { return m_error; }

    // Every line printed so far (the event loop runs while waiting).
    QStringList lines()
    {
        collect();
        return m_lines;
    }
    // Lines starting with `prefix`, without it.
    QStringList linesStarting(const QString& prefix)
    {
        QStringList out;
        for (const QString& l : lines()) {
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        }
        return out;
    }
    // Waits until `count` lines start with `prefix`.
    bool waitFor(const QString& prefix, int count = 1, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (linesStarting(prefix).size() >= count)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

private:
    void collect()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QStringList m_arguments;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_udpPort = 0;
    QString m_error;
    QStringList m_lines;
};

#endif // KYTESTPHONE_H
