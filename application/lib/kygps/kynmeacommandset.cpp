// KyNMEACommandSet: sentence formatting, writing and the wait for a
// receiver's answer, on the GPS source's capture thread (formatting on any).
#include "kynmeacommandset.h"

#include "kygpseventdispatcher.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QIODevice>

KyNMEACommandSet::KyNMEACommandSet() = default;

KyNMEACommandSet::~KyNMEACommandSet() = default;

void KyNMEACommandSet::formatNMEACommand(QString& command)
{
    const QByteArray body = command.toLatin1();
    uchar sum = 0;
    for (char c : body)
        sum ^= uchar(c);
    command = QLatin1Char('$') + command + QLatin1Char('*') + QString::asprintf("%02x", sum)
        + QLatin1String("\r\n");
}

// A write the device refuses (a port that is gone, for one) counts as not
// written: waitForBytesWritten alone would see nothing pending and pass.
bool KyNMEACommandSet::writeCommand(QIODevice& device, const QString& command)
{
    const QByteArray bytes = command.toLatin1();
    if (device.write(bytes) != bytes.size())
        return false;
    return device.waitForBytesWritten(WriteTimeoutMs);
}

QString KyNMEACommandSet::waitForNMEALine(KyGPSEventDispatcher* dispatcher, QIODevice& device,
                                          const QString& prefix)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < AnswerTimeoutMs) {
        const int wait = int(qMin<qint64>(ReadWaitMs, AnswerTimeoutMs - timer.elapsed()));
        // A silent receiver costs one short wait only.
        if (!device.waitForReadyRead(wait))
            return QString();
        if (dispatcher && !dispatcher->isDeviceOpen())
            continue;
        while (device.canReadLine()) {
            const QByteArray bytes = device.readLine();
            if (dispatcher && !dispatcher->dispatchNMEALine(bytes))
                return QString();
            const QString line = QString::fromUtf8(bytes.constData(), bytes.size()); // NULs included
            if (line.startsWith(prefix))
                return line;
            if (dispatcher && !dispatcher->isDeviceOpen())
                break;
        }
    }
    return QString();
}
