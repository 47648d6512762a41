// KySoundSource: construction, settings, capture and recording, block
// dispatch, the project element. GUI thread, except the block dispatch
// (wherever the audio input delivers).
#include "kysoundsource.h"

#include "kylogdatafile.h"
#include "kypropertydescriptor.h"
#include "kysoundiodevice.h"
#include "kysoundsourceprivate.h"
#include "kysourcefactory.h"
#include "kytimerbase.h"
#include "kywavheader.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtMultimedia/QAudioDeviceInfo>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QAudioOutput>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString TypeId = QStringLiteral("sound-device");

qint64 nowInMs()
{
    return KyTimerBase::getCurrentTimeInUs() / 1000;
}

} // namespace

KySoundSource::KySoundSource(KyProject* project) : KyDataSource(1000), d(new KySoundSourcePrivate(this, project))
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::Choice, QStringLiteral("inputDevice"), QStringLiteral("Capture"), 0, 100, 1));
    addProperty(new P(this, P::Slider, QStringLiteral("captureLevel"), QStringLiteral("Capture level"), 0, 100, 0.1));
    addProperty(new P(this, P::Choice, QStringLiteral("outputDevice"), QStringLiteral("Playback"), 0, 100, 1));
    addProperty(
        new P(this, P::Slider, QStringLiteral("playbackLevel"), QStringLiteral("Playback level"), 0, 100, 0.1));
    addProperty(new P(this, P::Choice, QStringLiteral("sampleRate"), QStringLiteral("Sample rate"), 0, 100, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("unbufferedPlayback"), QStringLiteral("Unbuffered playback")));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment")));
    // The editors show index 0 selected: make it the device in use too, so
    // that a new source captures and plays without a visit to its page; the
    // same for the rate (the first the device lists, as the editor shows).
    setInputDevice(d->inputDeviceIndex);
    setOutputDevice(d->outputDeviceIndex);
    d->sampleRate = d->inputDevice.supportedSampleRates().value(0, 8000);
}

KySoundSource::~KySoundSource()
{
    {
        QMutexLocker lock(&d->mutex);
        d->closeAll();
    }
    delete d;
}

// --- Texts ------------------------------------------------------------------

const QString KySoundSource::getObjectText()
{
    const QString name = d->inputDevice.isNull() ? QStringLiteral("Unknown Sound device") : d->inputDevice.deviceName();
    return name + QStringLiteral(" (Index %1)").arg(d->inputDeviceIndex);
}

QIcon KySoundSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/sound.png"));
}

QString KySoundSource::getDisplayText() const
{
    return QStringLiteral("SND %1").arg(d->inputDeviceIndex);
}

QString KySoundSource::getScriptParameters()
{
    return QString();
}

qint64 KySoundSource::getPresentationTimeOffsetInUs() const
{
    return 0;
}

KySourceDescriptor* KySoundSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeId);
}

QString KySoundSource::getType()
{
    return TypeId;
}

// --- Settings ---------------------------------------------------------------

int KySoundSource::getInputDevice() const
{
    return d->inputDeviceIndex;
}

void KySoundSource::setInputDevice(int index)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    if (index >= 0 && index < devices.size()) {
        d->inputDevice = devices.at(index);
        d->inputDeviceIndex = index;
    } else {
        d->inputDevice = QAudioDeviceInfo();
    }
    // The sample-rate choices belong to the input device.
    emit propertyChanged(QStringLiteral("sampleRate"));
    emit update(this);
}

QStringList KySoundSource::getInputDeviceList() const
{
    QStringList names;
    for (const QAudioDeviceInfo& info : QAudioDeviceInfo::availableDevices(QAudio::AudioInput))
        names << info.deviceName();
    return names;
}

int KySoundSource::getOutputDevice() const
{
    return d->outputDeviceIndex;
}

void KySoundSource::setOutputDevice(int index)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    if (index >= 0 && index < devices.size()) {
        d->outputDevice = devices.at(index);
        d->outputDeviceIndex = index;
    } else {
        d->outputDevice = QAudioDeviceInfo();
    }
}

QStringList KySoundSource::getOutputDeviceList() const
{
    QStringList names;
    for (const QAudioDeviceInfo& info : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput))
        names << info.deviceName();
    return names;
}

double KySoundSource::getCaptureLevel() const
{
    return d->captureLevel;
}

void KySoundSource::setCaptureLevel(double level)
{
    d->captureLevel = level;
    if (d->audioInput)
        d->audioInput->setVolume(level * 0.01);
}

double KySoundSource::getPlaybackLevel() const
{
    return d->playbackLevel;
}

void KySoundSource::setPlaybackLevel(double level)
{
    d->playbackLevel = level;
    if (d->audioOutput)
        d->audioOutput->setVolume(level * 0.01);
}

QStringList KySoundSource::getSampleRateList() const
{
    QStringList list;
    for (int rate : d->inputDevice.supportedSampleRates())
        list << QString::asprintf("%2.1f khz", double(float(rate) / 1000.0f));
    return list;
}

int KySoundSource::getSampleRateIndex() const
{
    const int index = d->inputDevice.supportedSampleRates().indexOf(d->sampleRate);
    return index < 0 ? 0 : index;
}

void KySoundSource::setSampleRateIndex(int index)
{
    const QList<int> rates = d->inputDevice.supportedSampleRates();
    if (index >= 0 && index < rates.size())
        d->sampleRate = rates.at(index);
}

int KySoundSource::getCurrentSampleRate() const
{
    return d->currentFormat.isValid() ? d->currentFormat.sampleRate() : d->sampleRate;
}

bool KySoundSource::getUnbufferedPlayback() const
{
    return d->unbufferedPlayback;
}

void KySoundSource::setUnbufferedPlayback(bool on)
{
    d->unbufferedPlayback = on;
}

QString KySoundSource::getCommentText() const
{
    return d->commentText;
}

void KySoundSource::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

void KySoundSource::setPreTriggerTimeInUs(qint64 timeInUs)
{
    d->preTriggerTimeInUs = timeInUs;
}

// --- Capture ----------------------------------------------------------------

bool KySoundSource::prepare(KyTimerBase* clock)
{
    {
        QMutexLocker lock(&d->mutex);
        d->closeAll();
    }
    waitForIdle();
    if (d->inputDevice.isNull()) {
        logMessage(QStringLiteral("ERROR: no input audio device"));
        return false;
    }

    QAudioFormat format;
    // A rate of 0 (or less, from a damaged project file) is no rate at all:
    // Qt divides by it when it looks for the nearest format.
    const int rate = d->sampleRate > 0 ? d->sampleRate : d->inputDevice.preferredFormat().sampleRate();
    format.setSampleRate(rate > 0 ? rate : 8000);
    format.setChannelCount(d->inputDevice.supportedChannelCounts().contains(2) ? 2 : 1);
    format.setSampleSize(d->inputDevice.supportedSampleSizes().contains(16) ? 16 : 8);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(format.sampleSize() == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    if (!d->inputDevice.isFormatSupported(format)) {
        logMessage(QStringLiteral("WARNING: desired audio settings are not supported, try to use nearest"));
        format = d->inputDevice.nearestFormat(format);
    }
    // The rate in use, which listeners (the spectrum) need.
    emit sampleRateChanged(format.sampleRate());
    qCDebug(kySound) << "sample rate" << format.sampleRate();
    qCDebug(kySound) << "sample size" << format.sampleSize() << format.sampleType();
    qCDebug(kySound) << "channel count" << format.channelCount();

    const qint64 bufferSize = (qint64(format.sampleRate()) * d->preTriggerTimeInUs / 1000000)
                              * (format.sampleSize() / 8) * format.channelCount();
    qCDebug(kySound) << "Sample buffer size " << bufferSize;
    if (bufferSize > MaxPreTriggerBufferSize || bufferSize < 0) {
        logMessage(QStringLiteral("ERROR: pre-trigger time is just too big to buffer sound"));
        return false;
    }

    d->captureDevice = new KySoundIODevice(this, quint32(bufferSize));
    if (!d->captureDevice->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        logMessage(QStringLiteral("ERROR: failed to open sound device"));
        QMutexLocker lock(&d->mutex);
        d->closeAll();
        return false;
    }
    d->currentFormat = format;
    d->clock = clock;

    d->audioInput = new QAudioInput(d->inputDevice, format);
    d->captureState = d->audioInput->state();
    connect(d->audioInput, &QAudioInput::stateChanged, this, &KySoundSource::onCaptureAudioStateChanged);
    d->audioInput->setVolume(d->captureLevel * 0.01);
    d->captureStarting = true;
    d->audioInput->start(d->captureDevice);
    d->captureStarting = false;
    if (d->audioInput->error() != QAudio::NoError || d->audioInput->state() == QAudio::StoppedState) {
        // The device or its server went between the listing and the start.
        const QString reason = KySoundSourcePrivate::audioErrorText(d->audioInput->error());
        logMessage(QStringLiteral("ERROR: sound input %1 stopped: %2").arg(d->inputDevice.deviceName(), reason));
        QMutexLocker lock(&d->mutex);
        d->closeAll();
        return false;
    }
    d->captureStartMs = nowInMs();
    d->lastCaptureDataMs = 0;
    d->captureSilenceSeen = false;
    d->captureCheck = new QTimer;
    d->captureCheck->setInterval(CaptureCheckIntervalMs);
    connect(d->captureCheck, &QTimer::timeout, this, &KySoundSource::onCaptureCheck);
    d->captureCheck->start();
    return true;
}

void KySoundSource::onCaptureAudioStateChanged(QAudio::State state)
{
    if (!d->audioInput || !d->captureDevice || int(state) == d->captureState)
        return;
    // The source disconnects before it stops the input itself: a stop
    // reported here came from the audio system (server or card gone). The
    // input is stopped and let go at once, from within its own report, so
    // that nothing of it runs against the device that went away.
    if (state == QAudio::StoppedState) {
        if (d->captureStarting)
            return; // prepare finds the input stopped and says why
        // Qt may set the input's error only after this report: the reason
        // is read once the event loop turns, before the input is deleted.
        const QPointer<QAudioInput> input(d->audioInput);
        const QAudio::Error early = d->audioInput->error();
        QMetaObject::invokeMethod(
            this,
            [this, input, early]() {
                QAudio::Error error = input ? input->error() : QAudio::NoError;
                if (error == QAudio::NoError)
                    error = early;
                // A running input that cannot open its device again has lost
                // it (Qt's ALSA input reopens after a failed transfer).
                if (error == QAudio::OpenError)
                    error = QAudio::FatalError;
                reportCaptureLost(KySoundSourcePrivate::audioErrorText(error));
            },
            Qt::QueuedConnection);
        releaseCapture();
        return;
    }
    if (d->captureState == QAudio::ActiveState && state == QAudio::IdleState) {
        logMessage(QStringLiteral("WARNING: audio buffer underrun on capture"));
        {
            QMutexLocker lock(&d->mutex);
            d->closeAll();
        }
        emit abort();
    }
    d->captureState = int(state);
    qCDebug(kySound) << "New capture state" << state;
    if (state == QAudio::ActiveState)
        setReadyState(true);
}

void KySoundSource::onCaptureCheck()
{
    if (!d->audioInput || !d->captureDevice)
        return;
    const qint64 now = nowInMs();
    const qint64 last = d->lastCaptureDataMs.load();
    qint64 limit = CaptureStartLimitMs;
    if (last != 0) {
        const qint64 periodMs = d->currentFormat.durationForBytes(d->audioInput->periodSize()) / 1000;
        limit = qMax<qint64>(CaptureSilenceLimitMs, 8 * periodMs);
    }
    const qint64 silence = now - (last != 0 ? last : d->captureStartMs);
    if (silence <= limit) {
        d->captureSilenceSeen = false;
        return;
    }
    // Twice in a row: a thread held up for a while (the checks and the
    // input's own delivery then fall due together) gets its sound in first.
    if (!d->captureSilenceSeen) {
        d->captureSilenceSeen = true;
        return;
    }
    failCapture(last != 0 ? QStringLiteral("no sound data for %1 ms").arg(silence)
                          : QStringLiteral("no sound data within %1 ms of the start").arg(silence));
}

void KySoundSource::failCapture(const QString& reason)
{
    releaseCapture();
    reportCaptureLost(reason);
}

void KySoundSource::releaseCapture()
{
    setReadyState(false);
    QMutexLocker lock(&d->mutex);
    d->closeAll(); // the log file is completed with what was captured
}

void KySoundSource::reportCaptureLost(const QString& reason)
{
    logMessage(QStringLiteral("ERROR: sound input %1 stopped: %2").arg(d->inputDevice.deviceName(), reason));
    emit abort();
}

bool KySoundSource::record(KyLogDataFile* file, qint64 startTime)
{
    if (!d->captureDevice)
        return false;
    return createLogFile(file, startTime);
}

bool KySoundSource::breakRecord(KyLogDataFile* file, qint64 time)
{
    if (!d->captureDevice)
        return false;
    if (!file) {
        // The current file receives the rest of the ring and is closed; new
        // chunks fill the ring again.
        d->captureDevice->setOutputFile(nullptr);
        return true;
    }
    return createLogFile(file, time);
}

bool KySoundSource::createLogFile(KyLogDataFile* file, qint64 recordStartTimeInUs)
{
    file->setSuffix(QStringLiteral("wav"));
    file->setSyncStartDelay((d->clock ? d->clock->elapsedInUs() : 0) - recordStartTimeInUs);
    auto* output = new QFile(file->getPathAndFileName());
    if (!output->open(QIODevice::WriteOnly)) {
        logMessage(QStringLiteral("ERROR: failed to create sound output:") + output->errorString());
        delete output;
        return false;
    }
    // Length 0 until the file is closed, which patches in the real one.
    KyWavHeader(d->audioInput ? d->audioInput->format() : d->currentFormat, 0).write(*output);
    d->captureDevice->setOutputFile(output);
    return true;
}

void KySoundSource::recordMarker(KyMarkerDescriptor*) {}

void KySoundSource::stop()
{
    setReadyState(false);
    QMutexLocker lock(&d->mutex);
    d->closeAll();
}

void KySoundSource::waitForIdle() {}

bool KySoundSource::isIdle() const
{
    return !d->clock;
}

void KySoundSource::closeLogFile()
{
    QMutexLocker lock(&d->mutex);
    d->closeAll();
}

bool KySoundSource::startSearch(KySourceSearchFilter::SearchType, bool, KyLogDataFile*, const QString&)
{
    emit searchStarted();
    emit endSearch();
    return true;
}

// --- Block dispatch ---------------------------------------------------------

void KySoundSource::dispatchSoundData(const char* data, qint64 length)
{
    if (length > 0)
        d->lastCaptureDataMs = qMax<qint64>(nowInMs(), 1);
    if (!d->clock)
        return; // nothing to stamp the block with: not even decoded
    // Decoded straight into the pending block: no chunk-sized copy.
    const qint64 now = d->clock->elapsedInUs();
    if (!d->pendingBlock)
        d->pendingBlock = new KySoundData(now, d->currentFormat.channelCount());
    d->pendingBlock->addRawSamples(data, int(length), d->currentFormat);
    dispatchPendingBlock(now);
}

void KySoundSource::dispatchSoundData(const QVector<float>& samples)
{
    if (!d->clock)
        return;
    const qint64 now = d->clock->elapsedInUs();
    if (!d->pendingBlock)
        d->pendingBlock = new KySoundData(now, d->currentFormat.channelCount());
    d->pendingBlock->addSamples(samples);
    dispatchPendingBlock(now);
}

void KySoundSource::dispatchPendingBlock(qint64 now)
{
    if (now - d->lastDispatchTimeInUs > DispatchIntervalInUs) {
        dispatchIncomingData(KyReference<KyData>(d->pendingBlock));
        d->pendingBlock = nullptr;
        d->lastDispatchTimeInUs = now;
    }
}

// --- Project element --------------------------------------------------------

void KySoundSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), TypeId);
    element.setAttribute(QStringLiteral("input_device_index"), d->inputDeviceIndex);
    element.setAttribute(QStringLiteral("output_device_index"), d->outputDeviceIndex);
    element.setAttribute(QStringLiteral("sample_rate"), d->sampleRate);
    element.setAttribute(QStringLiteral("unbuffered_playback"), d->unbufferedPlayback ? 1 : 0);
    element.setAttribute(QStringLiteral("playback_level"), QString::number(float(d->playbackLevel)));
    element.setAttribute(QStringLiteral("capture_level"), QString::number(float(d->captureLevel)));
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
}

void KySoundSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    setInputDevice(element.attribute(QStringLiteral("input_device_index")).toInt());
    setOutputDevice(element.attribute(QStringLiteral("output_device_index")).toInt());
    d->sampleRate = element.attribute(QStringLiteral("sample_rate"), QStringLiteral("8000")).toInt();
    d->playbackLevel = element.attribute(QStringLiteral("playback_level"), QStringLiteral("50")).toFloat();
    d->captureLevel = element.attribute(QStringLiteral("capture_level"), QStringLiteral("50")).toFloat();
    d->unbufferedPlayback = element.attribute(QStringLiteral("unbuffered_playback"), QStringLiteral("0")).toInt() != 0;
    d->commentText = element.attribute(QStringLiteral("comment_text"));
}
