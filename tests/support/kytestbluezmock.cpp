// The BlueZ double's process: started and commanded from the main thread.
#include "kytestbluezmock.h"

#include "kytestpaths.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

QString KyTestBluezMock::script()
{
    return kyTestSourceDir() + QStringLiteral("/support/bluez_mock.py");
}

KyTestBluezMock::KyTestBluezMock(const QString& deviceAddress, const QString& silentAddress, int timeoutMs)
    : m_process(new QProcess)
{
    // The script's diagnostics go to the test's output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{script(), deviceAddress};
    if (!silentAddress.isEmpty())
        arguments.append(silentAddress);
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("bluez_mock.py did not start: ") + m_process->errorString();
        return;
    }
    const QString ready = QStringLiteral("ready ");
    const QString line = command(QString(), timeoutMs);
    if (!line.startsWith(ready)) {
        m_error = QStringLiteral("bluez_mock.py not ready: ") + line + m_process->readAll();
        return;
    }
    m_busAddress = line.mid(ready.size());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("BLUETOOTH_FORCE_DBUS_LE_VERSION"))
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.50");
    m_ready = true;
}

KyTestBluezMock::~KyTestBluezMock()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->write("quit\n");
    m_process->closeWriteChannel();
    // The script stops the mock and the bus itself; a stuck one is asked
    // again by SIGTERM (it still cleans up) and killed only after that.
    if (!m_process->waitForFinished(10000)) {
        m_process->terminate();
        if (m_process->waitForFinished(3000))
            return;
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString KyTestBluezMock::command(const QString& line, int timeoutMs)
{
    if (m_process->state() != QProcess::Running)
        return QString();
    if (!line.isEmpty())
        m_process->write(line.toUtf8() + '\n');
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running)
            return QString();
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString::fromUtf8(m_process->readLine()).trimmed();
}

bool KyTestBluezMock::notify(const QByteArray& value)
{
    return command(QStringLiteral("notify ") + QString::fromLatin1(value.toHex())) == QLatin1String("ok");
}

bool KyTestBluezMock::disconnectDevice()
{
    return command(QStringLiteral("disconnect")) == QLatin1String("ok");
}

bool KyTestBluezMock::isNotifying()
{
    return command(QStringLiteral("notifying")) == QLatin1String("notifying 1");
}

bool KyTestBluezMock::waitForNotifying(bool notifying, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (isNotifying() == notifying)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}
