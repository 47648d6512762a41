// KyRawRS232SourcePrivate: the magic's parsing and the queue of finished
// records (worker and senders).
#include "kyrawrs232sourceprivate.h"

#include "kydata.h"
#include "kyrawrs232data.h"
#include "kyrawrs232source.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>

KyRawRS232SourcePrivate::KyRawRS232SourcePrivate(KyRawRS232Source* owner, KyProject* project)
    : owner(owner), project(project), serial(owner)
{
}

KyRawRS232SourcePrivate::~KyRawRS232SourcePrivate()
{
    clearQueue();
}

bool KyRawRS232SourcePrivate::parseMagic()
{
    magicBytes.clear();
    const QStringList pieces = magicText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        bool ok = false;
        uint value = 0;
        if (piece.startsWith(QLatin1String("0x")))
            value = piece.mid(2).toUInt(&ok, 16);
        else if (piece.endsWith(QLatin1Char('h')) || piece.endsWith(QLatin1Char('H')))
            value = piece.left(piece.size() - 1).toUInt(&ok, 16);
        else
            value = piece.toUInt(&ok, 10);
        if (!ok) {
            owner->logMessage(QStringLiteral("ERROR: Failed to parse packet magic - '%1'").arg(piece));
            magicBytes.clear();
            return false;
        }
        magicBytes.append(char(value & 0xff));
    }
    qCDebug(kyRawRS232) << "Magic" << magicBytes.toHex(' ');
    return true;
}

int KyRawRS232SourcePrivate::effectiveBaudRate() const
{
    return customBaudRateChecked ? customBaudRate : serial.baudRate();
}

void KyRawRS232SourcePrivate::clearQueue()
{
    QList<KyData*> records;
    {
        QMutexLocker lock(&queueLock);
        records.swap(queue);
    }
    for (KyData* record : records)
        record->unref();
}

bool KyRawRS232SourcePrivate::enqueue(KyData* record)
{
    record->sinkRef();
    {
        QMutexLocker lock(&queueLock);
        if (queue.size() < QueueCapacity) {
            // The first record after a loss says so.
            if (overrun) {
                static_cast<KyRawRS232Data*>(record)->setOverrunFlag();
                overrun = false;
            }
            queue.append(record);
            return true;
        }
        overrun = true;
    }
    record->unref();
    return false;
}

KyReference<KyData> KyRawRS232SourcePrivate::takeQueued()
{
    QMutexLocker lock(&queueLock);
    if (queue.isEmpty())
        return KyReference<KyData>();
    return KyReference<KyData>::adopt(queue.takeFirst());
}

void KyRawRS232SourcePrivate::resetFraming()
{
    magicBytesMatched = 0;
    packetStartTime = -1;
    preBufferedTime = 0;
    earliestNextStart = 0;
    rx.clear();
    rxStart = 0;
    lineScanFrom = 0;
    body.clear();
    pinFlags = 0;
    mindWave.reset();
}

qint64 KyRawRS232SourcePrivate::now() const
{
    return clock ? clock->elapsedInUs() : KyTimerBase::getCurrentTimeInUs();
}
