// KySoundSource: playback, block reads, log end check and cloning. Not
// built yet: every operation refuses (false, no block) so that a caller
// never takes a sound log for played, read or cloned.
#include "kysoundsource.h"

#include "kysoundsourceprivate.h"

bool KySoundSource::play(PlaybackMode, KyTimerBase*, KyLogDataFile*)
{
    return false;
}

bool KySoundSource::seekToPosition(KyLogDataFile*, qint64)
{
    return false;
}

KyReference<KyData> KySoundSource::getData(int)
{
    return nullptr;
}

void KySoundSource::playbackSpeedFactorChanged(float) {}

bool KySoundSource::checkAndRecoverLogFile(KyLogDataFile*, qint64& endTime)
{
    endTime = 0;
    return false;
}

bool KySoundSource::cloneLogData(KyLogDataFile*, KyLogDataFile*, qint64, qint64)
{
    return false;
}

bool KySoundSource::openPlayback(KyLogDataFile*)
{
    return false;
}

bool KySoundSource::seekToPositionInUs(qint64)
{
    return false;
}

void KySoundSource::onPlaybackAudioStateChanged(QAudio::State) {}

void KySoundSource::updatePlaybackRatio(qint64) {}

// No playback device is ever opened here.
void KySoundSourcePrivate::closePlaybackDevice() {}
