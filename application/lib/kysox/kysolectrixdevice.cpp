#include "kysolectrixdevice.h"

#include "kysox_global.h"

#include <QtCore/QDebug>

#include <poll.h>

struct KySolectrixDevice::State {
    std::function<void(QString)>* logSink = nullptr;
    int cardIndex = 0;
    int adapterIndex = 0;
    quint32 capabilities = 0;
    sxpf_instance_s* handle = nullptr;
    int eventHandle = -1; // the kit's poll descriptor while a stream runs
    sxpf_event_s events[20] = {};
    int nextEvent = 0;
    int eventCount = 0;
    QString lastError;
    int fwDate = 0;
    int fwVersion = 0;
    int bufferSize = 0;
    int numberOfBuffers = 0;
    int bandwidthFactor = 0;
    int adapterType = -1;
    int adapterVersion = -1;
    QString description;
};

namespace {
void forwardLog(const char* line, void* user)
{
    auto* state = static_cast<KySolectrixDevice::State*>(user);
    const QString text = QString::fromUtf8(line ? line : "");
    if (state && state->logSink && *state->logSink)
        (*state->logSink)(text);
    else
        qCDebug(kySox) << "SXPF-log" << text;
}
} // namespace

KySolectrixDevice::KySolectrixDevice(int cardIndex, int adapterIndex, unsigned int capabilities,
    int firmwareDate, int firmwareVersion, int bufferSize, int numberOfBuffers, int bandwidthFactor,
    int adapterType, int adapterVersion, QString description)
    : d(std::make_shared<State>())
{
    d->cardIndex = cardIndex;
    d->adapterIndex = adapterIndex;
    d->capabilities = capabilities;
    d->fwDate = firmwareDate;
    d->fwVersion = firmwareVersion;
    d->bufferSize = bufferSize;
    d->numberOfBuffers = numberOfBuffers;
    d->bandwidthFactor = bandwidthFactor;
    d->adapterType = adapterType;
    d->adapterVersion = adapterVersion;
    d->description = description;
}

KySolectrixDevice::KySolectrixDevice(const KySolectrixDevice& other) : KyRefCountingObjBase(), d(other.d) {}

KySolectrixDevice& KySolectrixDevice::operator=(const KySolectrixDevice& other)
{
    d = other.d;
    return *this;
}

KySolectrixDevice::~KySolectrixDevice()
{
    // The last copy of an open port closes it.
    if (d.use_count() == 1 && d->handle)
        close();
}

bool KySolectrixDevice::open()
{
    qCDebug(kySox) << "Solectrix open" << d->cardIndex;
    const KySxpfKit* kit = kySxpfKit();
    d->handle = kit ? kit->open(d->cardIndex) : nullptr;
    if (!d->handle) {
        d->lastError = QStringLiteral("Failed to open SXPF capture card, index: ") + QString::number(d->cardIndex);
        return false;
    }
    return true;
}

void KySolectrixDevice::close()
{
    if (d->eventHandle != -1)
        stop();
    const KySxpfKit* kit = kySxpfKit();
    if (d->handle && kit)
        kit->close(d->handle);
    d->handle = nullptr;
    d->logSink = nullptr;
}

bool KySolectrixDevice::isOpen() const { return d->handle != nullptr; }

bool KySolectrixDevice::startRecord()
{
    qCDebug(kySox) << "Start record" << d->adapterIndex;
    const KySxpfKit* kit = kySxpfKit();
    if (!kit || !d->handle || kit->start_record(d->handle, 4u << d->adapterIndex) != 0) {
        d->lastError = QStringLiteral("Failed to start record SXPF stream, index: ") + QString::number(d->cardIndex);
        return false;
    }
    d->eventHandle = kit->get_device_fd(d->handle);
    return true;
}

bool KySolectrixDevice::startPlayback()
{
    qWarning() << "Start playback" << d->adapterIndex;
    const KySxpfKit* kit = kySxpfKit();
    if (!kit || !d->handle || kit->start_playback(d->handle, 4u << d->adapterIndex) != 0) {
        d->lastError = QStringLiteral("Failed to start playback SXPF stream, index: ") + QString::number(d->cardIndex);
        return false;
    }
    d->eventHandle = kit->get_device_fd(d->handle);
    return true;
}

void KySolectrixDevice::stop()
{
    const KySxpfKit* kit = kySxpfKit();
    if (kit && d->handle)
        kit->stop(d->handle, 4u << d->adapterIndex);
    d->eventHandle = -1;
    d->nextEvent = 0;
    d->eventCount = 0;
}

bool KySolectrixDevice::waitForEvent(qint64 timeoutInUs)
{
    if (d->nextEvent < d->eventCount)
        return true;
    const KySxpfKit* kit = kySxpfKit();
    if (!kit || !d->handle || d->eventHandle == -1)
        return false;
    pollfd pfd{d->eventHandle, POLLIN, 0};
    if (poll(&pfd, 1, int(timeoutInUs / 1000)) <= 0 || !(pfd.revents & POLLIN))
        return false;
    const int count = kit->read_event(d->handle, d->events, 20);
    if (count < 0) {
        d->lastError = QStringLiteral("Failed reading  SXPF event, card index: ") + QString::number(d->cardIndex);
        return false;
    }
    d->eventCount = qMin(count, 20);
    d->nextEvent = 0;
    return true;
}

bool KySolectrixDevice::getNextNextFrame(int& datum)
{
    while (d->nextEvent < d->eventCount) {
        const sxpf_event_s& event = d->events[d->nextEvent++];
        switch (event.type) {
        case 1:
            datum = int(event.data);
            return true;
        case 3:
            d->lastError = QStringLiteral("SXPF: Capture error, code: ") + QString::number(event.data, 16);
            qCDebug(kySox).noquote() << d->lastError;
            break;
        case 5:
            qCDebug(kySox) << "SXPF: trigger received";
            break;
        case 6:
            qCDebug(kySox) << "SXPF: test interrupt received";
            break;
        default:
            break;
        }
    }
    return false;
}

qint64 KySolectrixDevice::getTimeInUs()
{
    const KySxpfKit* kit = kySxpfKit();
    uint64_t ticks = 0;
    if (!kit || !d->handle || kit->get_timestamp(d->handle, &ticks) != 0) {
        d->lastError = QStringLiteral("Failed to get time from SXPF card, index: ") + QString::number(d->cardIndex);
        return -1;
    }
    // 40 ticks per microsecond; ticks * 1000000 / 40000000 would wrap after
    // about 5.3 days of card time.
    return qint64(ticks / 40u);
}

bool KySolectrixDevice::setChannelPixelClock(unsigned int frequencyInHz)
{
    const KySxpfKit* kit = kySxpfKit();
    const int result = (kit && d->handle) ? kit->set_pixel_clock(d->handle, d->adapterIndex, double(frequencyInHz), 100000000.0) : -1;
    if (result >= 0)
        return true;
    d->lastError = QStringLiteral("Failed to set Pixel-Clock, card index: ") + QString::number(d->cardIndex);
    return false;
}

bool KySolectrixDevice::executeINIFile(const QString& path, int eventNumber, std::function<void(QString)> log)
{
    auto say = [&log](const QString& text) {
        if (log)
            log(text);
    };
    if (!open()) {
        say(d->lastError);
        return false;
    }
    const KySxpfKit* kit = kySxpfKit();
    d->logSink = &log;
    uint32_t size = 0;
    uint8_t* sequence = kit->load_init_sequence(path.toUtf8().constData(), &size, forwardLog, d.get());
    if (!sequence) {
        say(QStringLiteral("Failed to load INI file"));
        close();
        return false;
    }
    bool ok = true;
    std::unique_ptr<char[]> text(new char[1048576]);
    if (kit->decode_init_sequence(sequence, size, text.get(), 1048576, forwardLog, d.get()) < 0) {
        say(QStringLiteral("Failed to device INI sequece"));
        ok = false;
    } else if (kit->send_init_sequence(d->handle, sequence, size, d->adapterIndex, eventNumber, forwardLog, d.get()) < 0) {
        say(QStringLiteral("Failed send INI sequence to device"));
        ok = false;
    }
    kit->free_init_sequence(sequence);
    close();
    return ok;
}

int KySolectrixDevice::getCardIndex() const { return d->cardIndex; }
int KySolectrixDevice::getAdapaterIndex() const { return d->adapterIndex; }
int KySolectrixDevice::getAdapterType() const { return d->adapterType; }
int KySolectrixDevice::getAdapterVersion() const { return d->adapterVersion; }
int KySolectrixDevice::getBufferSize() const { return d->bufferSize; }
int KySolectrixDevice::getNumberOfBUffers() const { return d->numberOfBuffers; }
int KySolectrixDevice::getFWDate() const { return d->fwDate; }
int KySolectrixDevice::getFWVersion() const { return d->fwVersion; }
int KySolectrixDevice::getSpeedInMb() const { return d->bandwidthFactor * 200; }
QString KySolectrixDevice::getDescription() const { return d->description; }
QString KySolectrixDevice::getLastErrorText() const { return d->lastError; }
QString KySolectrixDevice::getAdapterTypeName() const { return adapterTypeName(d->adapterType); }
qint64 KySolectrixDevice::getSXPFHandle() const { return qint64(reinterpret_cast<quintptr>(d->handle)); }
bool KySolectrixDevice::isRecordCapable() const { return d->capabilities & 1u; }
bool KySolectrixDevice::isPlaybackCapable() const { return d->capabilities & 2u; }

QString KySolectrixDevice::adapterTypeName(int type)
{
    if (type < 0)
        return QString();
    switch (type) {
    case 6: return QStringLiteral("TI953/TI960");
    case 7: return QStringLiteral("MAX9240a/MAX9271");
    case 8: return QStringLiteral("TI913/TI914");
    case 9: return QStringLiteral("TI914 dual-input");
    case 10: return QStringLiteral("TI953 dual-output");
    case 11: return QStringLiteral("MAX9275/MAX9276");
    case 12: return QStringLiteral("MAX92240a dual-input");
    case 14: return QStringLiteral("TI953/954");
    case 15: return QStringLiteral("TI954 dual-input");
    case 16: return QStringLiteral("MAX96705/MAX96706");
    default: break;
    }
    return type > 16 ? QStringLiteral("unknown") : QStringLiteral("Customer-specific");
}
