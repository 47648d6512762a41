#include "kycanreplaythread.h"

#include "kycanframedata.h"
#include "kycanreplayblocksource.h"
#include "kycanreplayblocksource_p.h"
#include "kycansource.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

KyCANReplayThread::KyCANReplayThread(KyTimerBase* clock, KyCANReplayBlockSource* source, const QString& path)
    : m_clock(clock)
    , m_source(source)
    , m_path(path)
{
}

void KyCANReplayThread::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_running.store(false);
    m_wakeUp.wakeAll();
}

bool KyCANReplayThread::waitForCANSource()
{
    KyCANSource* canSource = m_source->d->canSource.data();
    QMutexLocker lock(&m_mutex);
    while (m_running.load() && !canSource->isReady())
        m_wakeUp.wait(&m_mutex, 1);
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
        m_source->logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(m_path, file.errorString()));
        return;
    }
    QDataStream stream(&file);
    stream.setVersion(12);
    quint64 magic = 0;
    stream >> magic;
    if (magic != KyCANSource::LogMagic) {
        qWarning() << "KyCANReplayThread::run" << ": Wrong magic: " << magic;
        return;
    }
    QString header;
    stream >> header;
    qDebug() << "KyCANReplayThread::run" << header;
    m_source->setReadyState(true);
    if (file.atEnd() || !waitForCANSource())
        return;

    KyCANSource* canSource = m_source->d->canSource.data();
    while (m_running.load()) {
        const KyReference<KyCANFrameData> frame(KyCANFrameData::read(stream));
        if (!frame || stream.status() != QDataStream::Ok) {
            qWarning() << "Error reading frame from log file";
            break;
        }
        if (!waitUntil(frame->getTimeStampInUs()))
            break;
        if (!(frame->getFlags() & KyCANSource::FlagPseudoFrame))
            canSource->sendSAEData(frame.data());
        if (file.atEnd())
            break;
    }
    qDebug() << "KyCANReplayThread::run end at" << m_clock->elapsedInUs();
}
