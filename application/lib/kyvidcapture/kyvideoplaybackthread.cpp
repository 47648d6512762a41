#include "kyvideoplaybackthread.h"

#include "kylogdatafile.h"
#include "kyvideocache.h"
#include "kyvideoio.h"
#include "kyvideosource.h"
#include "kyvideosourceprivate.h"

KyVideoPlaybackThread::KyVideoPlaybackThread(KyReference<KyTimerBase> clock, KyVideoSource* source,
                                             KyReference<KyLivePlaybackInterface> output)
    : m_source(source)
    , m_log(source->d->log)
    , m_output(std::move(output))
    , m_clock(std::move(clock))
{
}

KyVideoPlaybackThread::~KyVideoPlaybackThread() = default;

void KyVideoPlaybackThread::finishAndDelete()
{
    if (!isFinished())
        wait();
    delete this;
}

void KyVideoPlaybackThread::run()
{
    setPriority(QThread::TimeCriticalPriority);
    m_output->setTarget(m_clock);
    if (!m_output->open()) {
        m_source->logMessage(QStringLiteral("ERROR: ") + m_output->getErrorText());
        m_running = false;
        emit m_source->abort();
        return;
    }
    bool exception = false;
    try {
        if (m_log)
            play();
    } catch (const cv::Exception& e) {
        exception = true;
        m_source->logMessage(QStringLiteral("CV Exception: %1 from %2")
                                 .arg(QString::fromStdString(e.err), QString::fromStdString(e.func)));
        emit m_source->abort();
    }
    m_output->close();
    m_running = false;
    qCDebug(kyVidCapture) << "Playback thread finished XRUN:" << m_reportedOverruns
                          << " frame_index:" << (m_log ? m_log->getCurrentFrameIndex() : -1);
    if (!exception)
        emit m_source->finish();
}

void KyVideoPlaybackThread::play()
{
    KyVideoCache* cache = m_source->d->cache.data();
    const qint64 total = m_log->getFrameCount();
    qCDebug(kyVidCapture) << "Start delay: " << -m_clock->elapsedInUs();
    emit m_source->update(m_source);
    m_log->sync();
    std::shared_ptr<kyvio::VideoCapture> capture = m_log->getVideoCapture();
    // Frames that cannot be decoded (damaged packets) are gone past; their
    // records show the picture before them.
    struct SkippedReport
    {
        KyVideoSource* source;
        const KyVideoYCaptureLog* log;
        qint64 before;
        QString file;
        ~SkippedReport()
        {
            const qint64 skipped = log->getSkippedGrabs() - before;
            if (skipped > 0)
                source->logMessage(kyvio::damagedFramesText(skipped, file));
        }
    } report{m_source, m_log.data(), m_log->getSkippedGrabs(),
             m_source->d->currentLogDataFile ? m_source->d->currentLogDataFile->getFileName() : QString()};
    m_log->grab();
    KyReference<KyIplImageData> current = cache->takeFreeFrame();
    if (!m_log->readFrame(current, false)) {
        qCWarning(kyVidCapture) << "BEGIN: Got no image from stream";
        cache->recycleFrame(current);
        return;
    }
    bool grabbed = m_log->grab();
    qint64 late = 0;
    qint64 statisticsTime = 1000000;
    // Runs on after the last frame was read, so that it is played too.
    while (m_running && current) {
        const bool more = m_log->getCurrentFrameIndex() < total && grabbed;
        KyReference<KyIplImageData> next;
        if (more) {
            next = cache->takeFreeFrame();
            if (!m_log->readFrame(next, false)) {
                cache->recycleFrame(next);
                next = nullptr;
            }
        }
        const qint64 now = m_clock->elapsedInUs();
        cache->insertFrame(current);
        const qint64 d = current->getTimeStampInUs() - now;
        if (d < 0) {
            ++late;
            qCDebug(kyVidCapture) << "Playback XRUN: " << m_reportedOverruns;
            if (-d >= MaxLateUs) {
                m_source->logMessage(QStringLiteral("Too many consecutive XRUN's aborting playback"));
                emit m_source->abort();
                return;
            }
            current->assignValues(current->getFrameNumber(), current->getTimeStampInUs(),
                                  current->getDeviceTimeStampInUs(), current->getFrameFlags() | PlayedLateFlag,
                                  current->getXRunCount(), current->getErrorCount(), current->getFourcc());
        } else {
            m_output->usleep((unsigned long)d, &m_running);
            if (!m_running)
                break;
        }
        m_source->dispatchIncomingData(KyReference<KyData>(current));
        if (now > statisticsTime) {
            m_reportedOverruns = current->getXRunCount() + late;
            m_reportedFrames = current->getFrameNumber() + 1;
            m_reportedFPS = int(current->getFrameFlags() & 0xFF);
            emit m_source->update(m_source);
            emit m_source->currentFPS(m_reportedFPS);
            emit m_source->updateStatisticCounts(m_reportedFrames, 0, m_reportedOverruns, 0);
            statisticsTime += 1000000;
        }
        if (next && m_log->getCurrentFrameIndex() < total && capture) {
            // The video ends before its index: no picture for the records
            // still to come.
            grabbed = m_log->grab();
            if (!grabbed) {
                m_source->logMessage(
                    QStringLiteral("WARNING: Premature end of video stream, read %1 frames, expected %2")
                        .arg(qint64(capture->get(kyvio::CAP_PROP_POS_FRAMES)))
                        .arg(m_log->getCurrentFrameIndex()));
                return;
            }
        }
        if (more && !next) {
            qCWarning(kyVidCapture) << "NEXT: Got no image from stream";
            return;
        }
        current = next;
    }
}
