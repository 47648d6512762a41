// KyVideoSource: the operations the project's state machine calls. The
// source has no capture, playback, seek or search threads yet: a playback
// only source is ready at once and writes nothing; a source with a device
// refuses to start, and replay, seek and search report failure. GUI thread.
#include "kyvideosource.h"

#include "kytimer.h"
#include "kyvideosourceprivate.h"

bool KyVideoSource::prepare(KyTimerBase* clock)
{
    Q_UNUSED(clock)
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
    logMessage(QStringLiteral("ERROR: failed to start capturing for video source"));
    return false;
}

bool KyVideoSource::record(KyLogDataFile* file, qint64 startTime)
{
    Q_UNUSED(file)
    Q_UNUSED(startTime)
    return d->device == -1;
}

bool KyVideoSource::breakRecord(KyLogDataFile* file, qint64 time)
{
    Q_UNUSED(file)
    Q_UNUSED(time)
    return d->device == -1;
}

bool KyVideoSource::play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file)
{
    Q_UNUSED(mode)
    Q_UNUSED(clock)
    Q_UNUSED(file)
    return false;
}

void KyVideoSource::stop()
{
    setReadyState(false);
}

void KyVideoSource::waitForIdle() {}

bool KyVideoSource::isIdle() const
{
    return true;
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
    stop();
}

bool KyVideoSource::seekToPosition(KyLogDataFile* file, qint64 position)
{
    Q_UNUSED(file)
    Q_UNUSED(position)
    return false;
}

bool KyVideoSource::startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                                KyLogDataFile* file, const QString& text)
{
    Q_UNUSED(type)
    Q_UNUSED(triggerOnConditionStateChange)
    Q_UNUSED(file)
    Q_UNUSED(text)
    return false;
}

void KyVideoSource::closeLogFile()
{
    d->currentLogDataFile = nullptr;
}

void KyVideoSource::logFileRemoved(KyLogDataFile* file)
{
    if (d->currentLogDataFile == file)
        d->currentLogDataFile = nullptr;
}

bool KyVideoSource::checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime)
{
    Q_UNUSED(file)
    endTime = 0;
    return false;
}

bool KyVideoSource::cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime)
{
    Q_UNUSED(from)
    Q_UNUSED(to)
    Q_UNUSED(startTime)
    Q_UNUSED(endTime)
    return false;
}

KyReference<KyData> KyVideoSource::getData(int index)
{
    // No video log is open without the seek thread.
    Q_UNUSED(index)
    return KyReference<KyData>();
}

qint64 KyVideoSource::getPresentationTimeOffsetInUs() const
{
    return 0;
}

void KyVideoSource::setPreTriggerTimeInUs(qint64 timeInUs)
{
    d->preTriggerTimeInUs = timeInUs;
}
