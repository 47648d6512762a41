#include "kycanreplaythread.h"

#include "kycan_global.h"
#include "kycanchannel.h"
#include "kycanlog.h"
#include "kycanreplayblocksourcebase.h"
#include "kycanreplayblocksourcebase_p.h"
#include "kycansourcebase.h"
#include "kysaedata.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QMutexLocker>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

KyCANReplayThread::KyCANReplayThread(KyTimerBase* clock, KyCANReplayBlockSourceBase* source, const QString& path)
    : m_clock(clock)
    , m_source(source)
    , m_kind(QLatin1String(source->kindName()))
    , m_path(path)
{
}

void KyCANReplayThread::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_running.store(false);
    m_wakeUp.wakeAll();
}

void KyCANReplayThread::log(const QString& message)
{
    // Queued: the block's object text and log belong to the GUI thread. A
    // message still queued when the block goes is dropped with it.
    QMetaObject::invokeMethod(m_source, "logMessage", Qt::QueuedConnection, Q_ARG(QString, message));
}

bool KyCANReplayThread::waitForSource(KyCANSourceBase* source)
{
    const QDeadlineTimer deadline(OnBusTimeoutInMs);
    QMutexLocker lock(&m_mutex);
    while (m_running.load() && !source->isReady()) {
        if (deadline.hasExpired()) {
            lock.unlock();
            log(QStringLiteral("ERROR: the %1 source is not on bus after %2 s; the log is not replayed")
                    .arg(m_kind)
                    .arg(OnBusTimeoutInMs / 1000));
            return false;
        }
        m_wakeUp.wait(&m_mutex, 1);
    }
    return m_running.load();
}

bool KyCANReplayThread::waitUntil(qint64 timeInUs)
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

void KyCANReplayThread::run()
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
    KyCANSourceBase* source = m_source->d->source.data();
    if (magic != source->getLogMagic()) {
        qWarning() << "KyCANReplayThread::run" << ": Wrong magic: " << magic;
        return;
    }
    QString header;
    stream >> header;
    qCDebug(kyCan) << "KyCANReplayThread::run" << header;
    {
        // Under the mutex, so that a stop() that came first is not undone.
        QMutexLocker lock(&m_mutex);
        if (!m_running.load())
            return;
        m_source->setReadyState(true);
    }
    if (file.atEnd() || !waitForSource(source))
        return;

    const KyReference<KyCANChannel> channel = source->getChannel();
    int sent = 0;
    int refused = 0;
    while (m_running.load()) {
        // Records of the source's own kind: frames (KySAEData) only.
        const KyReference<KyData> record = source->readLogRecord(stream);
        if (!record || !KySAEData::isSAEData(record.data())) {
            qWarning() << "Error reading frame from log file";
            break;
        }
        auto* frame = static_cast<KySAEData*>(record.data());
        const bool late = frame->getTimeStampInUs() <= m_clock->elapsedInUs();
        if (!waitUntil(frame->getTimeStampInUs()))
            break;
        if (!(frame->getFlags() & KyCANSourceBase::FlagPseudoFrame)) {
            const KyCANFlags::SendResult result =
                source->canSend(frame->getId(), frame->toByteArray(), frame->getFlags(), late ? LateSendTimeoutInMs : 0);
            ++sent;
            if (result != KyCANFlags::SendOk && refused++ == 0) {
                // The channel keeps the error text of the calling thread.
                log(QStringLiteral("WARNING: the %1 channel refused frame 0x%2 at %3 us (%4); further refusals "
                                   "are counted")
                        .arg(m_kind)
                        .arg(frame->getId(), 0, 16)
                        .arg(frame->getTimeStampInUs())
                        .arg(channel ? channel->getLastErrorString() : QStringLiteral("no channel")));
            }
        }
        if (file.atEnd())
            break;
    }
    if (refused > 0)
        log(QStringLiteral("WARNING: the %1 channel refused %2 of %3 replayed frames").arg(m_kind).arg(refused).arg(sent));
    qCDebug(kyCan) << "KyCANReplayThread::run end at" << m_clock->elapsedInUs();
}
