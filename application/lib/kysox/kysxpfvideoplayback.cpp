#include "kysxpfvideoplayback.h"
#include "kysxpfplaybackbuffer.h"

#include <core/kyreference.h>

#include <QtCore/QDebug>

struct KySXPFVideoPlayback::State {
    KyReference<KySolectrixDevice> device;
    KyReference<KySolectrixSettings> settings;
    qint64 cardStartTime = -1; // µs on the card's clock
    qint64 timerStartTime = -1; // µs on the timer
    KyReference<KyTimerBase> timer;
    KyReference<KySXPFPlaybackBuffer> buffer0, buffer1;
    QString lastError;

    void release();
    ~State()
    {
        // A playback dropped while it runs gives its slots back and stops
        // the port's stream.
        if (buffer0 || buffer1)
            release();
    }
};

void KySXPFVideoPlayback::State::release()
{
    buffer0 = nullptr;
    buffer1 = nullptr;
    if (device && device->isOpen()) {
        device->stop();
        device->close();
    }
}

KySXPFVideoPlayback::KySXPFVideoPlayback(KySolectrixDevice* device, KySolectrixSettings* settings)
    : d(std::make_shared<State>())
{
    d->device = device;
    d->settings = settings;
}

KySXPFVideoPlayback::KySXPFVideoPlayback(const KySXPFVideoPlayback& other) : KyRefCountingObjBase(), d(other.d) {}

KySXPFVideoPlayback& KySXPFVideoPlayback::operator=(const KySXPFVideoPlayback& other)
{
    d = other.d;
    return *this;
}

KySXPFVideoPlayback::~KySXPFVideoPlayback() = default;

bool KySXPFVideoPlayback::open() { return d->device && d->device->open(); }

bool KySXPFVideoPlayback::isOpened() const { return d->device && d->device->isOpen(); }

bool KySXPFVideoPlayback::start(KyTimerBase* timer)
{
    if (!timer || !d->device || !d->settings) {
        d->lastError = QStringLiteral("SXPF - ERROR: failed to start playback: no timer");
        return false;
    }
    d->timer = timer;
    if (!d->device->startPlayback()) {
        qCWarning(kySox).noquote() << "SXPF - ERROR: failed to start playback" << d->device->getLastErrorText();
        d->lastError = QStringLiteral("SXPF - ERROR: failed to start playback: ") + d->device->getLastErrorText();
        return false;
    }
    d->cardStartTime = d->device->getTimeInUs();
    d->timerStartTime = timer->elapsedInUs();
    qCDebug(kySox) << "T" << d->cardStartTime;
    auto* handle = reinterpret_cast<sxpf_instance_s*>(quintptr(d->device->getSXPFHandle()));
    d->buffer0 = new KySXPFPlaybackBuffer(handle);
    d->buffer1 = new KySXPFPlaybackBuffer(handle);
    const unsigned int card = unsigned(d->device->getCardIndex());
    const unsigned int size = unsigned(d->device->getBufferSize());
    if (!d->buffer0->allocate(card, size, 2500)) {
        d->release();
        d->lastError = QStringLiteral("SXPF - failed to allocate playback buffer 0");
        return false;
    }
    if (!d->buffer1->allocate(card, size, 2500)) {
        d->release();
        d->lastError = QStringLiteral("SXPF - failed to allocate playback buffer 1");
        return false;
    }
    qCDebug(kySox) << "Start playbacking";
    return true;
}

bool KySXPFVideoPlayback::playbackFrame(const cv::Mat& image, qint64 startInUs, qint64 endInUs)
{
    qint64 startTicks = -1, endTicks = -1;
    if (d->settings && d->settings->synchronousPlayback) {
        const qint64 offset = d->cardStartTime - d->timerStartTime;
        startTicks = (offset + startInUs) * 40;
        endTicks = (offset + endInUs) * 40;
    }
    KySXPFPlaybackBuffer* buffer = nullptr;
    if (d->buffer0 && d->buffer0->isFree())
        buffer = d->buffer0.data();
    else if (d->buffer1 && d->buffer1->isFree())
        buffer = d->buffer1.data();
    if (!buffer) {
        d->lastError = QStringLiteral("SXPF - No free buffer for playback available");
        return false;
    }
    const KySolectrixSettings& s = *d->settings;
    if (!buffer->send(KySolectrixSettings::SensorFormat(s.replaySensorFormat), s.replayBayerMethod,
            s.replaySensorBits, image, d->device->getAdapaterIndex(), startTicks, endTicks)) {
        d->lastError = buffer->getLastErrorText();
        return false;
    }
    return true;
}

void KySXPFVideoPlayback::processEvents(qint64 timeoutInUs, volatile bool& running)
{
    if (!d->device)
        return;
    const qint64 begin = KyTimerBase::getCurrentTimeInUs();
    qint64 remaining = timeoutInUs;
    while (running && remaining > 0) {
        if (d->device->waitForEvent(qMin<qint64>(remaining, 10000))) {
            int datum = 0;
            while (d->device->getNextNextFrame(datum)) {
                const unsigned int slot = (unsigned(datum) >> 24) & 0xFF;
                if (d->buffer0 && d->buffer0->getBufferIndex() == slot)
                    d->buffer0->freeBuffer();
                else if (d->buffer1 && d->buffer1->getBufferIndex() == slot)
                    d->buffer1->freeBuffer();
            }
        }
        remaining = timeoutInUs - (KyTimerBase::getCurrentTimeInUs() - begin);
    }
}

void KySXPFVideoPlayback::release() { d->release(); }

QString KySXPFVideoPlayback::getLastErrorText() const { return d->lastError; }
