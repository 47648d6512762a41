#include "kycanfdreplaythread.h"

#include "kycanfdframedata.h"
#include "kycanfdreplayblocksource.h"
#include "kycanfdreplayblocksource_p.h"
#include "kycanfdsource.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QFile>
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

bool KyCANFDReplayThread::waitForCANFDSource()
{
    KyCANFDSource* canFDSource = m_source->d->canFDSource.data();
    QMutexLocker lock(&m_mutex);
    while (m_running.load() && !canFDSource->isReady())
        m_wakeUp.wait(&m_mutex, 1);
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
        m_source->logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(m_path, file.errorString()));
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
    m_source->setReadyState(true);
    if (file.atEnd() || !waitForCANFDSource())
        return;

    KyCANFDSource* canFDSource = m_source->d->canFDSource.data();
    while (m_running.load()) {
        const KyReference<KyCANFDFrameData> frame(KyCANFDFrameData::read(stream));
        if (!frame || stream.status() != QDataStream::Ok) {
            qWarning() << "Error reading frame from log file";
            break;
        }
        if (!waitUntil(frame->getTimeStampInUs()))
            break;
        if (!(frame->getFlags() & KyCANFDSource::FlagPseudoFrame))
            canFDSource->sendSAEData(frame.data());
        if (file.atEnd())
            break;
    }
    qDebug() << "KyCANFDReplayThread::run end at" << m_clock->elapsedInUs();
}
