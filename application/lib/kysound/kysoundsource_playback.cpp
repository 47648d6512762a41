// KySoundSource, playback half: opening a WAV log for playback, seeking,
// playing it resampled to the playback clock, block reads for the sound
// presenter, the end check of a log and the cloning of a time range. GUI
// thread; the audio output pulls from the playback device in the same
// thread (the one that opened it).
#include "kysoundsource.h"

#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysounddata.h"
#include "kysoundfileinput.h"
#include "kysoundsourceprivate.h"
#include "kytimerbase.h"
#include "kywavheader.h"

#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioOutput>

#include <limits>

namespace {

// The audio output's buffer, bytes.
constexpr int PlaybackBufferBytes = 16384;
// Time after the end of a sound shorter than the output's buffer at which
// the playback ends, ms.
constexpr int ShortSoundEndMarginMs = 100;
// Pieces in which a clone copies sample data, bytes.
constexpr qint64 ClonePieceBytes = 4096;
// libsamplerate's ratio limits.
constexpr double MinRatio = 1.0 / 256.0;
constexpr double MaxRatio = 256.0;

qint64 frameBytes(const QAudioFormat& format)
{
    return qint64(format.sampleSize() / 8) * format.channelCount();
}

// Byte offset after the header of the frame at timeInUs (whole frames).
// The format may be a foreign file's (a clone copies any header): the
// offset saturates instead of overflowing.
qint64 byteOffsetOf(const QAudioFormat& format, qint64 timeInUs)
{
    const __int128 bytes = __int128(timeInUs) * format.sampleRate() / 1000000 * frameBytes(format);
    if (bytes > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (bytes < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(bytes);
}

// Time in microseconds of the frame at a byte offset after the header.
qint64 timeOfByteOffset(const QAudioFormat& format, qint64 offset)
{
    const qint64 frame = frameBytes(format);
    if (frame <= 0 || format.sampleRate() <= 0)
        return 0;
    return offset / frame * 1000000 / format.sampleRate();
}

// Host's monotonic clock, ms.
qint64 playbackClockMs()
{
    return KyTimerBase::getCurrentTimeInUs() / 1000;
}

double boundedRatio(double ratio)
{
    // A clock already past the end of the file (negative span) hurries.
    if (!(ratio >= MinRatio))
        return MinRatio;
    return qMin(ratio, MaxRatio);
}

} // namespace

// --- Opening and positioning (the caller holds the mutex) ---

bool KySoundSource::openPlayback(KyLogDataFile* file)
{
    if (!file)
        return false;
    if (d->playbackFile.data() == file && d->playbackDevice)
        return true;
    if (d->audioOutput || d->playbackDevice)
        d->closeAll();
    if (!file->checkFileLocation())
        return false;

    const QString path = file->getPathAndFileName();
    KySoundFileInput* device = new KySoundFileInput(path, this);
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    if (d->unbufferedPlayback)
        mode |= QIODevice::Unbuffered;
    if (!device->open(mode)) {
        logMessage(QStringLiteral("ERROR: failed to open sound file:") + device->errorString());
        delete device;
        return false;
    }
    // No resampler yet: the device hands out the header bytes only.
    KyWavHeader header;
    if (!header.read(*device)) {
        logMessage(QStringLiteral("ERROR: failed to parse header for sound file: ") + path);
        delete device;
        return false;
    }
    const QAudioFormat format = header.format();
    if (!d->outputDevice.isFormatSupported(format)) {
        // A device that offers no format at all cannot be opened: it (or
        // the server behind it) is gone, whatever the file holds.
        if (d->outputDevice.isNull() || d->outputDevice.supportedSampleRates().isEmpty()
            || d->outputDevice.supportedCodecs().isEmpty())
            logMessage(QStringLiteral("ERROR: sound output %1 is not available: %2")
                           .arg(d->outputDevice.deviceName(),
                                KySoundSourcePrivate::audioErrorText(QAudio::FatalError)));
        else
            logMessage(QStringLiteral("ERROR: audio settings not supported for: ") + d->outputDevice.deviceName());
        delete device;
        return false;
    }
    // A recording closed properly says how long it is; one that says more
    // than is there was cut short (copied or written off in part).
    const qint64 frame = qint64(format.sampleSize() / 8) * format.channelCount();
    if (frame > 0 && header.declaredDataLength() > header.dataLength())
        logMessage(QStringLiteral("WARNING: sound file %1 is cut short: its header promises %2 frames, %3 are there")
                       .arg(path)
                       .arg(header.declaredDataLength() / frame)
                       .arg(header.dataLength() / frame));
    device->setAudioFormat(format);
    emit sampleRateChanged(format.sampleRate());
    d->playbackFile = file;
    d->currentFormat = format;

    d->audioOutput = new QAudioOutput(d->outputDevice, format);
    d->playbackDevice = device;
    connect(d->audioOutput, &QAudioOutput::stateChanged, this, &KySoundSource::onPlaybackAudioStateChanged);

    // The output reports its end by going idle once it has played what it
    // holds; an output given less than its buffer may never start playing
    // (PulseAudio waits for its pre-buffer) and so never goes idle. Then the
    // end comes once that little sound has had its time.
    QPointer<KySoundFileInput> guard(device);
    connect(
        device, &QIODevice::readChannelFinished, this,
        [this, guard]() {
            if (!guard || guard != d->playbackDevice || !d->audioOutput || !d->clock)
                return;
            const qint64 delivered = guard->deliveredSinceSeek();
            if (delivered >= d->audioOutput->bufferSize())
                return;
            const int waitMs = int(timeOfByteOffset(d->currentFormat, delivered) / 1000) + ShortSoundEndMarginMs;
            QTimer::singleShot(waitMs, this, [this, guard, delivered]() {
                if (!guard || guard != d->playbackDevice || !d->clock || guard->deliveredSinceSeek() != delivered
                    || !guard->atEnd())
                    return;
                {
                    QMutexLocker lock(&d->mutex);
                    d->closeAll();
                }
                emit finish();
            });
        },
        Qt::QueuedConnection);
    return true;
}

bool KySoundSource::seekToPositionInUs(qint64 positionInUs)
{
    const qint64 offset = byteOffsetOf(d->currentFormat, qMax<qint64>(0, positionInUs));
    if (!d->playbackDevice->seek(KyWavHeader::headerLength() + offset)) {
        logMessage(QStringLiteral("ERROR: failed to set play position in audio file: ")
                   + d->outputDevice.deviceName());
        return false;
    }
    d->playbackDevice->resetResampler();
    return true;
}

void KySoundSourcePrivate::closePlaybackDevice()
{
    if (!playbackDevice)
        return;
    playbackDevice->close();
    delete playbackDevice;
    playbackDevice = nullptr;
}

// --- Seek and play ---

bool KySoundSource::seekToPosition(KyLogDataFile* file, qint64 position)
{
    if (!isIdle())
        return false;
    {
        QMutexLocker lock(&d->mutex);
        if (!openPlayback(file))
            return false;
    }
    emit startSeek();
    d->seekPositionInUs = qMax<qint64>(0, position);
    emit endSeek();
    return true;
}

bool KySoundSource::play(PlaybackMode, KyTimerBase* clock, KyLogDataFile* file)
{
    QMutexLocker lock(&d->mutex);
    if (d->audioInput) {
        qCDebug(kySound) << "Capture is already open";
        return false;
    }
    if (!clock || !openPlayback(file))
        return false;
    if (!seekToPositionInUs(d->seekPositionInUs)) {
        d->closeAll();
        return false;
    }
    d->clock = clock;

    qCDebug(kySound) << "audio output buffer size" << d->audioOutput->bufferSize();
    d->audioOutput->setBufferSize(PlaybackBufferBytes);
    qCDebug(kySound) << "audio output buffer size set to" << d->audioOutput->bufferSize();

    const QAudioFormat& format = d->currentFormat;
    const qint64 frame = frameBytes(format);
    if (frame <= 0 || format.sampleRate() <= 0) {
        d->closeAll();
        return false;
    }
    const qint64 sampleCount = (d->playbackDevice->size() - KyWavHeader::headerLength()) / frame;
    qCDebug(kySound) << "Sample count" << sampleCount;
    d->playbackDurationInUs = sampleCount * 1000000 / format.sampleRate();

    const float factor = d->project ? d->project->getPlaybackFactor() : 1.0f;
    d->playbackDevice->setRatio(boundedRatio(1.0 / double(factor)));

    d->audioOutput->setVolume(d->playbackLevel * 0.01);
    d->audioOutput->start(d->playbackDevice);
    d->playbackTaken = 0; // silent from the start until it takes some
    d->playbackProgressMs = playbackClockMs();
    d->playbackStallSeen = false;
    d->playbackCheck = new QTimer;
    d->playbackCheck->setInterval(CaptureCheckIntervalMs);
    connect(d->playbackCheck, &QTimer::timeout, this, &KySoundSource::onPlaybackCheck);
    d->playbackCheck->start();
    return true;
}

// --- Following the playback clock ---

void KySoundSource::playbackSpeedFactorChanged(float)
{
    QMutexLocker lock(&d->mutex);
    if (d->playbackDevice && d->clock)
        updatePlaybackRatio(d->clock->elapsedInUs());
}

void KySoundSource::updatePlaybackRatio(qint64 clockTimeInUs)
{
    // Both spans in the file's time: the sound left to play and the real
    // time the clock needs to reach the end of the file at its speed.
    const qint64 position = timeOfByteOffset(d->currentFormat, d->playbackDevice->soundPositionInBytes());
    const qint64 remainingSound = d->playbackDurationInUs - position;
    if (remainingSound <= 0)
        return;
    const qint64 remainingClock = d->clock->getDelayTimeInUs(d->playbackDurationInUs - clockTimeInUs);
    const float ratio = float(double(remainingClock) / double(remainingSound));
    d->playbackDevice->setRatio(boundedRatio(ratio));
    qCDebug(kySound) << "playback ratio" << d->playbackDevice->ratio();
}

void KySoundSource::onPlaybackStopped()
{
    if (!d->audioOutput || !d->playbackDevice || d->audioOutput->state() != QAudio::StoppedState)
        return;
    failPlayback(KySoundSourcePrivate::audioErrorText(d->audioOutput->error()));
}

void KySoundSource::failPlayback(const QString& reason)
{
    logMessage(QStringLiteral("ERROR: sound output %1 stopped: %2").arg(d->outputDevice.deviceName(), reason));
    {
        QMutexLocker lock(&d->mutex);
        d->closeAll();
    }
    emit finish(); // nothing more of this source plays
}

void KySoundSource::onPlaybackCheck()
{
    if (!d->audioOutput || !d->playbackDevice || !d->clock)
        return;
    const qint64 now = playbackClockMs();
    const qint64 taken = d->playbackDevice->deliveredSinceSeek();
    // All of the file is out: the end (or its short-sound wait) follows.
    if (taken != d->playbackTaken || d->playbackDevice->atEnd()) {
        d->playbackTaken = taken;
        d->playbackProgressMs = now;
        d->playbackStallSeen = false;
        return;
    }
    // An output that is alive takes its first sound in its first period:
    // one that has taken none is held to the silence limit from the start.
    // Having filled its buffer, it may wait for its server to start playing
    // (PulseAudio plays a new stream with its sink's next round, up to the
    // sink's latency later): until it has taken more than its buffer it is
    // given the start limit.
    const bool started = taken > d->audioOutput->bufferSize();
    const qint64 periodMs = d->currentFormat.durationForBytes(d->audioOutput->periodSize()) / 1000;
    const qint64 limit =
        taken > 0 && !started ? PlaybackStartLimitMs : qMax<qint64>(CaptureSilenceLimitMs, 8 * periodMs);
    const qint64 silence = now - d->playbackProgressMs;
    if (silence <= limit) {
        d->playbackStallSeen = false;
        return;
    }
    // Twice in a row, as for the capture: a thread held up for a while gets
    // its pull in first.
    if (!d->playbackStallSeen) {
        d->playbackStallSeen = true;
        return;
    }
    failPlayback(started ? QStringLiteral("no sound taken for %1 ms").arg(silence)
                         : QStringLiteral("no sound taken within %1 ms of the start").arg(silence));
}

void KySoundSource::onPlaybackAudioStateChanged(QAudio::State state)
{
    // The source disconnects before it stops the output itself: a stop
    // reported here came from the audio system (server or card gone).
    if (state == QAudio::StoppedState && sender() && sender() == d->audioOutput)
        QMetaObject::invokeMethod(this, &KySoundSource::onPlaybackStopped, Qt::QueuedConnection);
    if (state != QAudio::IdleState)
        return;
    // A report of an output closed meanwhile (queued before its disconnect).
    if (sender() && sender() != d->audioOutput)
        return;
    if (!d->audioOutput || !d->playbackDevice || !d->clock)
        return;

    if (d->playbackDevice->atEnd()) {
        {
            QMutexLocker lock(&d->mutex);
            d->closeAll();
        }
        emit finish();
        return;
    }

    logMessage(QStringLiteral("WARNING: audio buffer underrun on playback"));
    const qint64 now = d->clock->elapsedInUs();
    const qint64 offset = byteOffsetOf(d->audioOutput->format(), qMax<qint64>(0, now));
    if (d->playbackDevice->seek(KyWavHeader::headerLength() + offset)) {
        {
            QMutexLocker lock(&d->mutex);
            d->playbackDevice->resetResampler();
            updatePlaybackRatio(now);
        }
        d->audioOutput->start(d->playbackDevice);
        d->playbackTaken = 0;
        d->playbackProgressMs = playbackClockMs();
        return;
    }
    {
        QMutexLocker lock(&d->mutex);
        d->closeAll();
    }
    emit finish();
}

// --- Block reads for the sound presenter ---

KyReference<KyData> KySoundSource::getData(int index)
{
    QMutexLocker lock(&d->mutex);
    if (!d->playbackFile || !d->playbackDevice)
        return nullptr;
    const QAudioFormat format = d->currentFormat;
    const qint64 frame = frameBytes(format);
    if (frame <= 0 || format.sampleRate() <= 0)
        return nullptr;
    const qint64 base = byteOffsetOf(format, d->seekPositionInUs);
    if (base == 0 && index < 1)
        return nullptr;
    qint64 offset = base + frame * (qint64(index) - 1) * BlockFrames;
    if (offset < 0) {
        if (index != 0)
            return nullptr;
        offset = 0;
    }

    // A handle of its own: the audio output keeps reading the playback
    // device at its position while the presenter jumps around the file.
    QFile file(d->playbackFile->getPathAndFileName());
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("ERROR: reading from audio file: ") + file.errorString() + QStringLiteral(" (")
                   + d->outputDevice.deviceName() + QStringLiteral(")"));
        return nullptr;
    }
    if (offset >= file.size() - KyWavHeader::headerLength())
        return nullptr;
    const qint64 blockTime = offset / frame * 1000000 / format.sampleRate();
    if (!file.seek(KyWavHeader::headerLength() + offset)) {
        logMessage(QStringLiteral("ERROR: failed to set play position in audio file: ")
                   + d->outputDevice.deviceName());
        return nullptr;
    }
    QByteArray bytes(int(frame * BlockFrames), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size() && !file.atEnd()) {
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            logMessage(QStringLiteral("ERROR: reading from audio file: ") + file.errorString() + QStringLiteral(" (")
                       + d->outputDevice.deviceName() + QStringLiteral(")"));
            return nullptr;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got % frame != 0) {
        logMessage(QStringLiteral("ERROR: corrupt data read from audio file: ") + d->outputDevice.deviceName());
        return nullptr;
    }
    KyReference<KySoundData> block(new KySoundData(blockTime, format.channelCount()));
    QVector<float> samples;
    samples.reserve(int(got / (format.sampleSize() / 8)));
    KySoundData::convertSamplesToFloat(samples, bytes.constData(), int(got), format);
    block->addSamples(samples);
    return KyReference<KyData>(block.data());
}

// --- Log end check and cloning ---

bool KySoundSource::checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime)
{
    endTime = 0;
    if (!file || !file->checkFileLocation())
        return false;
    // The header alone tells the length: no audio output is needed, and a
    // playback or capture running meanwhile is left alone.
    QFile wav(file->getPathAndFileName());
    if (!wav.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("ERROR: failed to open sound file:") + wav.errorString());
        return false;
    }
    KyWavHeader header;
    if (!header.read(wav)) {
        logMessage(QStringLiteral("ERROR: failed to parse header for sound file: ") + wav.fileName());
        return false;
    }
    endTime = timeOfByteOffset(header.format(), wav.size() - KyWavHeader::headerLength());
    qCDebug(kySound) << "SOUND last_event_timestamp_in_us: " << endTime;
    // A WAV log needs no repair: every reader takes its length from its size.
    return true;
}

bool KySoundSource::cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime)
{
    if (!from || !to || !from->checkFileLocation())
        return false;
    QFile source(from->getPathAndFileName());
    if (!source.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("ERROR: clone audio file failed, could not open sound file:") + source.errorString());
        return false;
    }
    KyWavHeader header;
    header.read(source); // a foreign header copies as it is read
    const QAudioFormat format = header.format();

    // Never past the end of the data (where a huge foreign frame puts it).
    const qint64 dataBytes = qMax<qint64>(0, source.size() - KyWavHeader::headerLength());
    const qint64 fromOffset = qMin(byteOffsetOf(format, qMax<qint64>(0, startTime)), dataBytes);
    const qint64 toOffset = byteOffsetOf(format, qMax<qint64>(0, endTime));
    if (!source.seek(KyWavHeader::headerLength() + fromOffset)) {
        logMessage(QStringLiteral("ERROR: clone audio file failed, could not set play position in audio file: ")
                   + d->outputDevice.deviceName());
        return false;
    }

    to->setSuffix(QStringLiteral("wav"));
    to->setSyncStartDelay(from->getSyncStartDelay());
    if (!to->checkFileLocation())
        return false;
    QFile target(to->getPathAndFileName());
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("ERROR: clone audio file failed, could not create sound output:")
                   + target.errorString());
        return false;
    }
    auto fail = [&](const QString& message) {
        logMessage(message);
        target.close();
        target.remove(); // nothing of a failed clone stays on disk
        return false;
    };

    // The range ends at the end of the source's data; an end not after the
    // start copies nothing.
    const qint64 available = qMax<qint64>(0, source.size() - KyWavHeader::headerLength() - fromOffset);
    const qint64 length = qBound<qint64>(0, toOffset - fromOffset, available);
    if (!KyWavHeader(format, length).write(target))
        return fail(QStringLiteral("ERROR: clone audio file failed, failed to write samples:") + target.errorString());

    QByteArray piece(int(ClonePieceBytes), Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < length) {
        const qint64 n = source.read(piece.data(), qMin(ClonePieceBytes, length - copied));
        if (n < 0)
            return fail(QStringLiteral("ERROR: clone audio file failed, failed to read samples:")
                        + source.errorString());
        if (n == 0)
            break; // the source shrank since its size was taken
        if (target.write(piece.constData(), n) != n)
            return fail(QStringLiteral("ERROR: clone audio file failed, failed to write samples:")
                        + target.errorString());
        copied += n;
    }
    if (copied != length && !KyWavHeader::writeDataLength(target, copied))
        return fail(QStringLiteral("ERROR: clone audio file failed, failed to write samples:") + target.errorString());
    if (!target.flush())
        return fail(QStringLiteral("ERROR: clone audio file failed, failed to write samples:") + target.errorString());
    target.close();
    source.close();
    return true;
}
