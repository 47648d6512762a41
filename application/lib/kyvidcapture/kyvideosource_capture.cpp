// KyVideoSource: the operations the project's state machine calls: capture
// and record through the capture thread; a playback only source is ready at
// once and writes nothing. Replay, seek and search report failure. GUI
// thread, except postProcess (capture thread).
#include "kyvideosource.h"

#include "kydatalimitedringbuffer.h"
#include "kydummyringbuffer.h"
#include "kyliveplaybackinterface.h"
#include "kyimageprocessingthread.h"
#include "kydialogrunner.h"
#include "kylogdatafile.h"
#include "kysystemutil.h"
#include "kyvideoio.h"
#include "kyvideoremuxthread.h"
#include "kytimer.h"
#include "kyvideocapturethread.h"
#include "kyvideoplaybackthread.h"
#include "kyvideosearchthread.h"
#include "kyvideoseekthread.h"
#include "kyvideosourceprivate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtWidgets/QProgressDialog>

#include <cmath>
#include <cstdio>

bool KyVideoSource::prepare(KyTimerBase* clock)
{
    stopCaptureAndPlayback();
    waitForIdle();
    closeLogFile();
    // A source whose camera went away is at -1 too, but was configured for
    // a device: it must not pass for playback only and record nothing.
    if (d->device == -1 && d->configuredDeviceNumber == -1) {
        setReadyState(true);
        return true;
    }
    if (!updateAndValidateDeviceName()) {
        logMessage(QStringLiteral("Video device not available for capture"));
        return false;
    }
    d->cache->clear();
    QMutexLocker lock(&d->threadMutex);
    d->captureThread = new KyVideoCaptureThread(KyReference<KyTimerBase>(clock), this);
    d->captureThread->start(QThread::InheritPriority);
    return true;
}

bool KyVideoSource::record(KyLogDataFile* file, qint64 startTime)
{
    if (d->device == -1)
        return true;
    if (!d->captureThread) {
        qCWarning(kyVidCapture) << "ERROR: Capture thread not started";
        return false;
    }
    file->setSuffix(d->encoder.encoder == 3 ? QStringLiteral("yrdata") : QStringLiteral("mkv"));
    d->captureThread->record(file->getPathAndFileName(), startTime);
    file->setSyncStartDelay(d->recordStartPhase);
    return true;
}

bool KyVideoSource::breakRecord(KyLogDataFile* file, qint64 time)
{
    if (d->device == -1)
        return true;
    if (!d->captureThread) {
        qCWarning(kyVidCapture) << "ERROR: Capture thread not started";
        return false;
    }
    d->captureThread->breakRecord(time);
    return file ? record(file, time) : true;
}

bool KyVideoSource::play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file)
{
    Q_UNUSED(mode)
    if (d->searchThread)
        waitForIdle();
    else if (d->seekThread)
        d->seekThread->waitForIdle();
    if (!openPlayback(file))
        return false;
    KyReference<KyLivePlaybackInterface> output(new KyLivePlaybackInterface);
    QMutexLocker lock(&d->threadMutex);
    d->playbackThread = new KyVideoPlaybackThread(KyReference<KyTimerBase>(clock), this, output);
    d->playbackThread->start(QThread::InheritPriority);
    return true;
}

bool KyVideoSource::openPlayback(KyLogDataFile* file)
{
    if (!file)
        return false;
    if (d->log) {
        if (d->currentLogDataFile == file)
            return true;
        closePlayback();
    }
    d->recordStartPhase = int(file->getSyncStartDelay());
    // The log reads its start phase from the file through the host.
    d->currentLogDataFile = file;
    KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(this, file->getPathAndFileName(), QIODevice::ReadOnly));
    if (!log->isOpen()) {
        d->currentLogDataFile = nullptr;
        return false;
    }
    d->cache->setFileName(file->getPathAndFileName());
    d->log = log;
    return true;
}

void KyVideoSource::closePlayback()
{
    if (d->log)
        d->log->close();
    d->log = nullptr;
    d->currentLogDataFile = nullptr;
}

KyVideoCache* KyVideoSource::getFrameCache() const
{
    return d->cache.data();
}

KyReference<KyData> KyVideoSource::getFrameAt(qint64 index) const
{
    if (index < 0)
        return KyReference<KyData>();
    return KyReference<KyData>(d->cache->frameAt(int(index)));
}

void KyVideoSource::stop()
{
    stopCaptureAndPlayback();
    stopPostProcessing();
}

void KyVideoSource::stopCaptureAndPlayback()
{
    QMutexLocker lock(&d->threadMutex);
    setReadyState(false);
    if (d->seekThread)
        d->seekThread->cancelSeek();
    if (d->searchThread)
        d->searchThread->requestStop();
    if (d->captureThread)
        d->captureThread->requestStop();
    if (d->playbackThread)
        d->playbackThread->requestStop();
}

void KyVideoSource::stopPostProcessing()
{
    QMutexLocker lock(&d->threadMutex);
    if (!d->processingThread)
        return;
    // The capture thread hands every frame to the processing thread: that
    // one goes only after the capture thread has ended (waitForIdle).
    if (d->captureThread) {
        d->postProcessingStopPending = true;
        return;
    }
    d->processingThread->stop();
    delete d->processingThread;
    d->processingThread = nullptr;
    d->postProcessingStopPending = false;
}

void KyVideoSource::waitForIdle()
{
    bool stopProcessing = false;
    {
        QMutexLocker lock(&d->threadMutex);
        if (d->seekThread)
            d->seekThread->waitForIdle();
        if (d->searchThread) {
            d->searchThread->finishAndDelete();
            d->searchThread = nullptr;
        }
        if (d->playbackThread) {
            d->playbackThread->finishAndDelete();
            d->playbackThread = nullptr;
        }
        if (d->captureThread) {
            KyVideoCaptureThread* thread = d->captureThread;
            thread->finishAndDelete();
            d->captureThread = nullptr;
            stopProcessing = d->postProcessingStopPending;
        }
    }
    if (stopProcessing)
        stopPostProcessing();
}

bool KyVideoSource::isIdle() const
{
    KyVideoCaptureThread* capture = d->captureThread;
    KyVideoPlaybackThread* playback = d->playbackThread;
    KyVideoSeekThread* seek = d->seekThread;
    return !(capture && capture->isRunRequested()) && !(playback && playback->isRunRequested())
           && !(seek && !seek->isIdle());
}

KyVideoCaptureThread* KyVideoSource::getCaptureThread() const
{
    return d->captureThread;
}

KyRingBuffer* KyVideoSource::createRingBuffer()
{
    const qint64 count = qint64(d->frameRate) * d->preTriggerTimeInUs / 1000000;
    if (count > 0)
        return new KyDataLimitedRingBuffer(int(count));
    return new KyDummyRingBuffer;
}

void KyVideoSource::postProcess(KyVideoFrameData* frame)
{
    KyImageProcessingThread* thread = d->processingThread;
    if (thread)
        thread->setFrame(KyReference<KyVideoFrameData>(frame));
}

KyReference<KyImagePostProcessor> KyVideoSource::addImagePostProcessor(KyImagePostProcessor* processor,
                                                                      const QString& key)
{
    QMutexLocker lock(&d->threadMutex);
    if (!d->processingThread) {
        d->processingThread = new KyImageProcessingThread;
        d->processingThread->start(QThread::InheritPriority);
    }
    d->postProcessingStopPending = false;
    return d->processingThread->addPostProcessor(key, KyReference<KyImagePostProcessor>(processor));
}

void KyVideoSource::startCapture()
{
    if (!isIdle()) {
        logMessage(QStringLiteral("ERROR: can't start capturing when not idle"));
        return;
    }
    KyReference<KyTimerBase> clock(new KyTimer);
    if (!prepare(clock.data()))
        logMessage(QStringLiteral("ERROR: failed to start capturing for video source"));
}

void KyVideoSource::stopCapture()
{
    stopCaptureAndPlayback();
    waitForIdle();
}

bool KyVideoSource::prepareReplayThread(KyLogDataFile* file)
{
    if (d->seekThread || d->searchThread) {
        stop();
        waitForIdle();
    }
    if (!isIdle()) {
        qCDebug(kyVidCapture) << ": Not idle";
        return false;
    }
    return openPlayback(file);
}

bool KyVideoSource::seekToPosition(KyLogDataFile* file, qint64 position)
{
    if (!prepareReplayThread(file))
        return false;
    QMutexLocker lock(&d->threadMutex);
    d->seekFrameRate = 0;
    if (!d->seekThread) {
        d->seekThread = new KyVideoSeekThread(this);
        d->seekThread->start(QThread::InheritPriority);
    }
    d->seekThread->requestSeek(position);
    return true;
}

bool KyVideoSource::startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                                KyLogDataFile* file, const QString& text)
{
    // The search always ignores case; the type is not used.
    Q_UNUSED(type)
    Q_UNUSED(triggerOnConditionStateChange)
    if (!prepareReplayThread(file))
        return false;
    QMutexLocker lock(&d->threadMutex);
    d->searchThread = new KyVideoSearchThread(this, text, Qt::CaseInsensitive);
    d->searchThread->start(QThread::InheritPriority);
    return true;
}

void KyVideoSource::closeLogFile()
{
    closePlayback();
}

void KyVideoSource::releaseLogFile(KyLogDataFile* file)
{
    if (d->currentLogDataFile == file)
        closePlayback();
}

void KyVideoSource::logFileRemoved(KyLogDataFile* file)
{
    if (d->currentLogDataFile == file)
        d->currentLogDataFile = nullptr;
    // The video index lies beside the log data file: base name + ".kyx".
    const QFileInfo info(file->getPathAndFileName());
    const QString index = info.absoluteDir().filePath(info.fileName().section(QLatin1Char('.'), 0, 0)
                                                      + QStringLiteral(".kyx"));
    if (QFile::exists(index) && !QFile::remove(index))
        logMessage(QStringLiteral("ERROR: failed to remove file: ") + index);
}

bool KyVideoSource::checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime)
{
    closePlayback();
    const QString path = file->getPathAndFileName();
    const QFileInfo info(path);
    const bool raw = file->getSuffix() == QLatin1String("yrdata");
    if (!raw) {
        const QString remuxPath = info.absolutePath() + QLatin1Char('/')
                                  + info.fileName().section(QLatin1Char('.'), 0, 0) + QStringLiteral("_remux.")
                                  + file->getSuffix();
        qCDebug(kyVidCapture) << "REMUX" << remuxPath;
        d->retryableRecoveries.remove(path);
        int frameCount = 0;
        bool readable = false;
        try {
            kyvio::VideoCapture capture(path.toUtf8().toStdString(), kyvio::CAP_ANY);
            readable = capture.isOpened();
            if (capture.isOpened()) {
                frameCount = int(capture.get(kyvio::CAP_PROP_FRAME_COUNT));
                qCDebug(kyVidCapture) << "REMUX frame count: " << frameCount;
                if (frameCount < 0) {
                    qCDebug(kyVidCapture) << "REMUX unable to determine number of frames to remux";
                    frameCount = 0;
                }
            } else {
                qCDebug(kyVidCapture) << "REMUX - failed to open" << path
                                      << " unable to determine number of frames to remux";
            }
        } catch (const cv::Exception& e) {
            qCDebug(kyVidCapture) << "REMUX: CV Exception: " << e.err.c_str() << " func " << e.func.c_str();
            return false;
        }
        QProgressDialog dialog(QStringLiteral("Remuxing video %1 ...").arg(info.fileName()), QStringLiteral("Abort"), 0,
                               frameCount, KySystemUtil::getApplicationTopLevelWindow());
        dialog.setWindowTitle(getObjectText());
        dialog.setWindowModality(Qt::WindowModal);
        KyVideoRemuxThread remux(path, remuxPath);
        connect(&remux, &KyVideoRemuxThread::progress, &dialog, &QProgressDialog::setValue, Qt::QueuedConnection);
        connect(&remux, &QThread::finished, &dialog, &QWidget::close, Qt::QueuedConnection);
        remux.start();
        KyDialogRunner::exec(&dialog);
        // The dialog's Abort only closes it: the remux runs to its end.
        remux.wait();
        qCDebug(kyVidCapture) << "REMUX result" << remux.getResult();
        if (remux.getResult() != 0) {
            logMessage(QStringLiteral("ERROR: failed to remux video file: ") + info.fileName() + QStringLiteral(" (")
                       + kyvio::remuxErrorText(remux.getResult()) + QLatin1Char(')'));
            QFile::remove(remuxPath);
            // The recording and its index stay as they were: the session
            // keeps the length the index tells, and a video that can be
            // read is repaired again when the session is next opened.
            qint64 indexEnd = 0;
            if (KyVideoYCaptureLog::indexEndTime(this, path, &indexEnd))
                endTime = indexEnd;
            if (readable)
                d->retryableRecoveries.insert(path);
            return false;
        }
        logMessage(QStringLiteral("INFO: video file ") + info.fileName() + QStringLiteral(" succesfully remuxed"));
        // One rename replaces the recording: it is never gone while the
        // remuxed copy is not yet in its place.
        if (::rename(QFile::encodeName(remuxPath).constData(), QFile::encodeName(path).constData()) != 0) {
            logMessage(QStringLiteral("FATAL: failed to rename re-muxed video file"));
            return false;
        }
    }
    KyVideoYCaptureLog::checkAndRecoverLogFile(this, path);
    if (!openPlayback(file))
        return false;
    const qint64 n = d->log->getFrameCount();
    if (n <= 0) {
        logMessage(QStringLiteral("FATAL: video file contains 0 frames"));
        return false;
    }
    std::shared_ptr<kyvio::VideoCapture> capture = d->log->getVideoCapture();
    if (raw) {
        d->log->seek(0);
    } else if (capture) {
        capture->set(kyvio::CAP_PROP_POS_FRAMES, double(n - 1));
        const qint64 p = qint64(capture->get(kyvio::CAP_PROP_POS_FRAMES));
        if (p != n - 1) {
            if (p < 1 || p > n - 1) {
                logMessage(QStringLiteral("FATAL: failed to seek to last frame in video file: ") + info.fileName());
                return false;
            }
            logMessage(QStringLiteral("WARNING: not possible to seek to the suposed end of the video file: ")
                       + info.fileName() + QStringLiteral(" (%1 < %2)").arg(p).arg(n - 1));
        }
        if (!capture->grab()) {
            logMessage(QStringLiteral("FATAL: failed to grab last frame in video stream"));
            return false;
        }
    }
    KyReference<KyIplImageData> frame = d->cache->takeFreeFrame();
    d->log->setFrameIndex(n - 1);
    if (!d->log->readFrame(frame, raw)) {
        logMessage(QStringLiteral("FATAL: failed to read last frame in video stream"));
        return false;
    }
    endTime = frame->getTimeStampInUs();
    qCDebug(kyVidCapture) << "last_event_timestamp_in_us" << endTime;
    closeLogFile();
    stopCaptureAndPlayback();
    stopPostProcessing();
    return true;
}

bool KyVideoSource::isRecoveryRetryable(KyLogDataFile* file) const
{
    return file && d->retryableRecoveries.contains(file->getPathAndFileName());
}

namespace {

// The copied video holds a frame for each record of its index (one frame
// of rounding spared); otherwise the clone is no clone, and says why.
bool videoCovers(KyVideoSource* source, const QString& targetPath, qint64 records)
{
    kyvio::VideoCapture copy(targetPath.toUtf8().toStdString(), kyvio::CAP_FFMPEG);
    const qint64 frames = copy.isOpened() ? qint64(copy.get(kyvio::CAP_PROP_FRAME_COUNT)) : 0;
    if (frames + 1 >= records)
        return true;
    source->logMessage(QStringLiteral("ERROR: failed to clone video file %1: the copied video holds %2 frames for the %3 "
                              "records of its index")
                   .arg(QFileInfo(targetPath).fileName())
                   .arg(frames)
                   .arg(records));
    return false;
}

} // namespace

bool KyVideoSource::cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime)
{
    closePlayback();
    if (!openPlayback(from))
        return false;
    KyReference<KyVideoYCaptureLog> log = d->log;
    log->seek(startTime);
    qint64 start = log->getCurrentFrameTimeInUs();
    // The copy is of the kind the recording is, whatever the encoder
    // setting says now: a raw data file cannot be stream-copied, and an
    // encoded video has no raw entries.
    const bool raw = log->isRAWVideo();
    to->setSuffix(raw ? QStringLiteral("yrdata") : QStringLiteral("mkv"));
    const QString sourcePath = from->getPathAndFileName();
    const QString targetPath = to->getPathAndFileName();
    qCDebug(kyVidCapture) << "Clone reumx:" << sourcePath << targetPath << startTime << endTime;
    qCDebug(kyVidCapture) << " ** -- current frame index" << log->getCurrentFrameIndex();
    qCDebug(kyVidCapture) << " ** -- current time in us" << log->getCurrentFrameTimeInUs();
    // An encoded log with an index is cut by frame number: its record times
    // are capture-clock readings (the first frame some ms after the record
    // start, every frame a little off the grid), while the video's own times
    // are frame number / rate. The remux is asked for the time of the frame
    // the index found, and the frame it starts at is found again from what
    // the remux tells, by number.
    // Cut on the video's own time line: frame k lies at k / its own rate,
    // whatever rate the index names (a wrong one is warned of at the open
    // as "FPS missmatch"), and index record k belongs to frame k.
    const std::shared_ptr<kyvio::VideoCapture> video = log->getVideoCapture();
    const double fps = !raw && video ? video->get(kyvio::CAP_PROP_FPS) : 0.0;
    const bool byFrame = !raw && log->hasIndex() && fps > 0;
    qint64 base = 0;
    qint64 startOffset = 0;
    bool positioned = false;
    if (!raw) {
        // Half a frame past a frame's time: the cut at or before it takes
        // that frame whatever the container's rounding.
        auto videoTime = [fps](qint64 frame) { return qint64(std::llround((double(frame) + 0.5) * 1000000.0 / fps)); };
        const qint64 k = log->getCurrentFrameIndex();
        qint64 remuxStart = start;
        qint64 remuxEnd = endTime;
        if (byFrame) {
            remuxStart = videoTime(k);
            log->seek(endTime);
            remuxEnd = videoTime(log->getCurrentFrameIndex());
        }
        qint64 lead = remuxStart;
        const int result = cvRemuxVideoFile(sourcePath.toUtf8().constData(), targetPath.toUtf8().constData(), &lead,
                                            remuxEnd, nullptr, [](int, void*) {});
        if (result < 0) {
            logMessage(QStringLiteral("ERROR: failed to remux video file: ") + sourcePath + QStringLiteral(" (")
                       + kyvio::remuxErrorText(result) + QLatin1Char(')'));
            return false;
        }
        if (byFrame) {
            const qint64 first = qBound<qint64>(0, qRound64(double(remuxStart - lead) * fps / 1000000.0), k);
            if (!log->recordTime(first, &base)) {
                logMessage(QStringLiteral("ERROR: failed to read the video index of ") + sourcePath);
                QFile::remove(targetPath);
                return false;
            }
            log->setFrameIndex(first);
            positioned = true;
            qCDebug(kyVidCapture) << "after Remux - first frame" << first << "time" << base;
        } else {
            start = lead;
        }
    }
    if (!positioned) {
        qCDebug(kyVidCapture) << "after Remux - first_frame_time_in_us" << start;
        // A raw copy begins at the frame showing at the start (the one the
        // seek found): the window, not the log from its beginning.
        base = raw ? start : startTime - start;
        log->seek(base);
    }
    // Clone time 0 is the requested start. The copied index times carry the
    // sync delay, and a reader of the clone adds it once more: the start
    // offset takes it back. (A video without index is copied with the
    // video's own times.)
    startOffset = raw || byFrame ? startTime - base + qint64(getVideoSyncDelayInMs()) * 1000 : start;
    qCDebug(kyVidCapture) << "start_time_in_us" << base;
    log->sync();
    qCDebug(kyVidCapture) << " -- current frame index" << log->getCurrentFrameIndex();
    qCDebug(kyVidCapture) << " -- current time in us" << log->getCurrentFrameTimeInUs();
    const QFileInfo target(targetPath);
    KyReference<KyVideoYCaptureLog> clone(new KyVideoYCaptureLog(
        this, target.absolutePath() + QLatin1Char('/') + target.fileName().section(QLatin1Char('.'), 0, 0)
                  + QStringLiteral(".kyx"),
        log->getFourcc(), log->getFPS(), log->getFrameSize(), log->getOptionArgs(), startOffset,
        raw ? KyVideoYCaptureLog::RawVideo : KyVideoYCaptureLog::MetadataOnly));
    if (!clone->isOpen())
        return false;
    const bool written = log->writeMetadataTo(clone.data(), base, endTime);
    const qint64 records = clone->getFrameCount();
    clone->close();
    if (written && !raw && !videoCovers(this, targetPath, records)) {
        QFile::remove(targetPath);
        QFile::remove(KyVideoYCaptureLog::indexFileName(targetPath));
        return false;
    }
    return written;
}



KyReference<KyData> KyVideoSource::getData(int index)
{
    if (!d->log)
        return KyReference<KyData>();
    if (d->seekThread)
        d->seekThread->waitForIdle();
    else if (d->searchThread)
        waitForIdle();
    return getFrameAt(d->log->getCurrentFrameIndex() + index);
}

qint64 KyVideoSource::getPresentationTimeOffsetInUs() const
{
    KyVideoCaptureThread* capture = d->captureThread;
    const qint64 start = capture ? capture->getRecordStartTimeInUs() : 0;
    return start > 0 ? start : 0;
}

void KyVideoSource::setPreTriggerTimeInUs(qint64 timeInUs)
{
    d->preTriggerTimeInUs = timeInUs;
}
