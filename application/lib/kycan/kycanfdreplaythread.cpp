#include "kycanfdreplaythread.h"

#include "kycanchannel.h"
#include "kycanfdframedata.h"
#include "kycanfdreplayblocksource.h"
#include "kycanfdreplayblocksource_p.h"
#include "kycanfdsource.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QMutexLocker>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

KyCANFDReplayThread::KyCANFDReplayThread(KyTimerBase* clock, KyCANFDReplayBlockSource* source, const QString& path)
    : m_clock(clock)
    , m_source(source)
    , m_path(path)
{
}

void KyCANFDReplayThread::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_running.store(false);
    m_wakeUp.wakeAll();
}

void KyCANFDReplayThread::log(const QString& message)
{
    // Queued: the block's object text and log belong to the GUI thread. A
    // message still queued when the block goes is dropped with it.
    QMetaObject::invokeMethod(m_source, "logMessage", Qt::QueuedConnection, Q_ARG(QString, message));
}

bool KyCANFDReplayThread::waitForCANFDSource(KyCANFDSource* canFDSource)
{
    const QDeadlineTimer deadline(OnBusTimeoutInMs);
    QMutexLocker lock(&m_mutex);
    while (m_running.load() && !canFDSource->isReady()) {
        if (deadline.hasExpired()) {
            lock.unlock();
            log(QStringLiteral("ERROR: the CAN FD source is not on bus after %1 s; the log is not replayed")
                    .arg(OnBusTimeoutInMs / 1000));
            return false;
        }
        m_wakeUp.wait(&m_mutex, 1);
    }
    return m_running.load();
}

bool KyCANFDReplayThread::waitUntil(qint64 timeInUs)
{
    qint64 delay = timeInUs - m_clock->elapsedInUs();
    while (delay > 0 && m_running.load()) {
        if (delay >= 1000) {
            QMutexLocker lock(&m_mutex);
            if (m_running.load())
                m_wakeUp.wait(&m_mutex, ulong(delay / 1000));
        }
        delay = timeInUs - m_clock->elapsedInUs();
        if (delay > 0 && delay < 1000 && m_running.load()) {
            QThread::usleep(ulong(delay));
            break;
        }
    }
    return m_running.load();
}

void KyCANFDReplayThread::run()
{
#ifdef Q_OS_LINUX
    // Wake-ups on time: the default 50 us timer slack of a thread adds to
    // every wait.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("Failed to open file: %1 (%2) ").arg(m_path, file.errorString()));
        return;
    }
    QDataStream stream(&file);
    stream.setVersion(12);
    quint64 magic = 0;
    stream >> magic;
    if (magic != KyCANFDSource::LogMagic) {
        qWarning() << "KyCANFDReplayThread::run" << ": Wrong magic: " << magic;
        return;
    }
    QString header;
    stream >> header;
    qDebug() << "KyCANFDReplayThread::run" << header;
    {
        // Under the mutex, so that a stop() that came first is not undone.
        QMutexLocker lock(&m_mutex);
        if (!m_running.load())
            return;
        m_source->setReadyState(true);
    }
    KyCANFDSource* canFDSource = m_source->d->canFDSource.data();
    if (file.atEnd() || !waitForCANFDSource(canFDSource))
        return;

    const KyReference<KyCANChannel> channel = canFDSource->getChannel();
    int sent = 0;
    int refused = 0;
    while (m_running.load()) {
        const KyReference<KyCANFDFrameData> frame(KyCANFDFrameData::read(stream));
        if (!frame || stream.status() != QDataStream::Ok) {
            qWarning() << "Error reading frame from log file";
            break;
        }
        const bool late = frame->getTimeStampInUs() <= m_clock->elapsedInUs();
        if (!waitUntil(frame->getTimeStampInUs()))
            break;
        if (!(frame->getFlags() & KyCANFDSource::FlagPseudoFrame)) {
            const KyCANFlags::SendResult result =
                canFDSource->canSend(frame->getId(), frame->toByteArray(), frame->getFlags(),
                                   late ? LateSendTimeoutInMs : 0);
            ++sent;
            if (result != KyCANFlags::SendOk && refused++ == 0) {
                // The channel keeps the error text of the calling thread.
                log(QStringLiteral("WARNING: the CAN FD channel refused frame 0x%1 at %2 us (%3); further refusals "
                                   "are counted")
                        .arg(frame->getId(), 0, 16)
                        .arg(frame->getTimeStampInUs())
                        .arg(channel ? channel->getLastErrorString() : QStringLiteral("no channel")));
            }
        }
        if (file.atEnd())
            break;
    }
    if (refused > 0)
        log(QStringLiteral("WARNING: the CAN channel refused %1 of %2 replayed frames").arg(refused).arg(sent));
    qDebug() << "KyCANFDReplayThread::run end at" << m_clock->elapsedInUs();
}
