// KyJ2534CANChannel: open, bus on and off, read and write of a PassThru CAN
// connection. Any thread; every library call under the device mutex.
#include "kyj2534canchannel.h"

#include "kyj2534candriver.h"
#include "kyj2534iso9141channel.h"
#include "kyj2534loader.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcJ2534)

namespace {
constexpr quint32 FlagStandard = 0x2;
constexpr quint32 FlagExtended = 0x4;
constexpr quint32 FlagTransmitAck = 0x40;
constexpr quint32 FlagSoftwareOverrun = 0x400;
constexpr quint32 FlagCanFd = 0x80000;
constexpr int IdBytes = 4;

qint64 now()
{
    return KyTimerBase::getCurrentTimeInUs();
}

// Bits a frame puts on the bus for the load figure.
int frameBits(bool extended, quint32 length)
{
    return (extended ? 63 : 44) + 8 * int(length);
}
} // namespace

KyJ2534CANChannel::KyJ2534CANChannel(KyJ2534CANDriver* driver, KyJ2534Loader* loader, int deviceIndex,
                                     int channelIndex)
    : m_driver(driver),
      m_loader(loader),
      m_deviceIndex(deviceIndex),
      m_channelIndex(channelIndex),
      m_clock(new KyTimer)
{
    m_loader->loadLibrary();
}

KyJ2534CANChannel::~KyJ2534CANChannel()
{
    QMutexLocker lock(m_loader->deviceMutex());
    if (m_open) {
        qCDebug(lcJ2534).nospace() << " open in destructor: " << m_channelIndex;
        closeUnlocked();
    }
    if (m_kLine)
        m_kLine->closeUnlocked();
}

const QString KyJ2534CANChannel::getObjectText()
{
    return QStringLiteral("%1 CAN channel %2").arg(m_loader->getName()).arg(m_channelIndex);
}

QString KyJ2534CANChannel::getLastErrorString()
{
    return m_error.text();
}

void KyJ2534CANChannel::setErrorFromLibrary()
{
    setError(m_loader->passThruLastError());
}

bool KyJ2534CANChannel::open(quint32 flags)
{
    QMutexLocker lock(m_loader->deviceMutex());
    if (m_open) {
        setError(QStringLiteral("CAN channel already open"));
        return false;
    }
    if (flags & OpenShared) {
        setError(QStringLiteral("Shared mode not supported on this CAN channel"));
        return false;
    }
    if (!m_loader->isLoaded()) {
        setError(QStringLiteral("Failed to load the library!"));
        return false;
    }
    quint32 deviceId = 0;
    if (m_driver->openDevice(m_loader.data(), &deviceId) != KyPassThru::NoError) {
        setErrorFromLibrary();
        return false;
    }
    m_deviceId = deviceId;
    m_open = true;
    return true;
}

bool KyJ2534CANChannel::close()
{
    QMutexLocker lock(m_loader->deviceMutex());
    return closeUnlocked();
}

bool KyJ2534CANChannel::closeUnlocked()
{
    busOffUnlocked();
    if (!m_open) {
        setError(QStringLiteral("CAN channel not open"));
        return false;
    }
    const int status = m_driver->closeDevice(m_loader.data());
    m_open = false;
    if (status != KyPassThru::NoError) {
        setErrorFromLibrary();
        return false;
    }
    m_deviceId = -1;
    return true;
}

quint32 KyJ2534CANChannel::getCapabilities()
{
    return CapExtendedId | CapTransmitAck | CapVirtual;
}

bool KyJ2534CANChannel::busOn()
{
    QMutexLocker lock(m_loader->deviceMutex());
    if (m_onBus)
        return true;
    if (!m_open) {
        // Never reaches a library that may not be loaded.
        setError(QStringLiteral("CAN channel not open"));
        return false;
    }
    m_clock->restart();
    m_loadBits = 0;
    m_loadTimeInMs = 0;
    m_overrunPending = false;
    if (!connectChannel())
        return false;
    if (applyBusConfig() && startPassFilters()) {
        m_onBus = true;
        return true;
    }
    // A filter started before the failing one would make the next bus-on
    // fail with "already started".
    const QString failure = m_error.text();
    stopPassFilters();
    disconnectChannel();
    setError(failure);
    return false;
}

bool KyJ2534CANChannel::busOff()
{
    QMutexLocker lock(m_loader->deviceMutex());
    return busOffUnlocked();
}

bool KyJ2534CANChannel::busOffUnlocked()
{
    if (!m_onBus)
        return true;
    m_onBus = false;
    if (m_kLine)
        m_kLine->closeUnlocked();
    stopPassFilters();
    disconnectChannel();
    return true;
}

bool KyJ2534CANChannel::setBusParameters(int bitRate, int samplePoint, int sjw)
{
    if (bitRate < 10000 || bitRate > 1000000) {
        setError(QStringLiteral("Invalid bitrate, must be between 1Kbs to 1Mbit"));
        return false;
    }
    QMutexLocker lock(m_loader->deviceMutex());
    m_bitRate = bitRate;
    m_samplePoint = samplePoint;
    m_sjw = sjw;
    return m_onBus ? applyBusConfig() : true;
}

bool KyJ2534CANChannel::setDriverMode(int mode)
{
    Q_UNUSED(mode)
    return true;
}

bool KyJ2534CANChannel::connectChannel()
{
    if (m_channelId >= 0) {
        setError(QStringLiteral("Already connected to CAN bus"));
        return false;
    }
    const quint32 flags = KyPassThru::CanIdBoth | (KyPassThru::CanChannelBit0 << (m_channelIndex % 32));
    quint32 channelId = 0;
    const KyPassThru::Api& api = m_loader->api();
    if (api.connect(quint32(m_deviceId), KyPassThru::ProtocolCan, flags, quint32(m_bitRate), &channelId)
        != KyPassThru::NoError) {
        setErrorFromLibrary();
        return false;
    }
    qCDebug(lcJ2534) << " device_id " << m_deviceId;
    m_channelId = channelId;
    KyPassThru::Config loopback{KyPassThru::ParamLoopback, 1};
    KyPassThru::ConfigList list{1, &loopback};
    if (api.ioctl(channelId, KyPassThru::IoctlSetConfig, &list, nullptr) != KyPassThru::NoError) {
        setErrorFromLibrary();
        disconnectChannel();
        return false;
    }
    return true;
}

void KyJ2534CANChannel::disconnectChannel()
{
    if (m_channelId < 0)
        return;
    if (m_loader->api().disconnect(quint32(m_channelId)) != KyPassThru::NoError)
        qCWarning(lcJ2534).noquote() << QStringLiteral("CAN: failed to disconnect channel: ")
                + m_loader->passThruLastError();
    m_channelId = -1;
}

bool KyJ2534CANChannel::applyBusConfig()
{
    if (m_channelId < 0) {
        setError(QStringLiteral("CAN channel not connected"));
        return false;
    }
    KyPassThru::Config rate{KyPassThru::ParamDataRate, quint32(m_bitRate)};
    KyPassThru::ConfigList list{1, &rate};
    if (m_loader->api().ioctl(quint32(m_channelId), KyPassThru::IoctlSetConfig, &list, nullptr)
        != KyPassThru::NoError) {
        setErrorFromLibrary();
        return false;
    }
    return true;
}

bool KyJ2534CANChannel::startPassFilters()
{
    return startPassFilter(false) && startPassFilter(true);
}

bool KyJ2534CANChannel::startPassFilter(bool extended)
{
    qint64& filterId = extended ? m_extendedFilterId : m_standardFilterId;
    if (filterId >= 0) {
        setError(extended ? QStringLiteral("Extended CAN pass filter already started")
                          : QStringLiteral("CAN pass filter already started"));
        return false;
    }
    const KyPassThru::Api& api = m_loader->api();
    if (api.ioctl(quint32(m_channelId), KyPassThru::IoctlClearRxBuffer, nullptr, nullptr) != KyPassThru::NoError)
        qCWarning(lcJ2534).noquote() << QStringLiteral("*** Clear RX buffer failed ") + m_loader->passThruLastError();
    // Mask and pattern of zeros over the identifier: every frame of that
    // identifier length passes.
    KyPassThru::Message mask;
    memset(&mask, 0, offsetof(KyPassThru::Message, data) + IdBytes);
    mask.protocolId = KyPassThru::ProtocolCan;
    mask.txFlags = extended ? KyPassThru::Can29BitId : 0;
    mask.dataSize = IdBytes;
    KyPassThru::Message pattern;
    memcpy(&pattern, &mask, offsetof(KyPassThru::Message, data) + IdBytes);
    quint32 id = 0;
    if (api.startMsgFilter(quint32(m_channelId), KyPassThru::PassFilter, &mask, &pattern, nullptr, &id)
        != KyPassThru::NoError) {
        setErrorFromLibrary();
        return false;
    }
    qCDebug(lcJ2534) << (extended ? " Extended CAN Filter ID " : " Standard CAN Filter ID ") << id;
    filterId = id;
    return true;
}

void KyJ2534CANChannel::stopPassFilters()
{
    for (qint64* filterId : {&m_standardFilterId, &m_extendedFilterId}) {
        if (*filterId < 0)
            continue;
        if (m_loader->api().stopMsgFilter(quint32(m_channelId), quint32(*filterId)) != KyPassThru::NoError)
            qCWarning(lcJ2534).noquote() << QStringLiteral("CAN - failed to stop pass filter: ")
                    + m_loader->passThruLastError();
        *filterId = -1;
    }
}

KyCANFlags::ReadResult KyJ2534CANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                               qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    QMutexLocker lock(m_loader->deviceMutex());
    if (m_channelId < 0) {
        // Not connected (off bus, or the K-line has the device): wait as a
        // read without frames would, without holding the device.
        lock.unlock();
        QThread::msleep(ulong(qMax(timeoutInMs, 0)));
        lock.relock();
        return ReadTimeout;
    }
    // The library is asked without waiting; between tries the device mutex
    // is free for the device's other channels and writers (a wait inside
    // the library would hold it for the whole time-out).
    KyPassThru::Message message;
    const QDeadlineTimer deadline{qint64(timeoutInMs)}; // negative: no limit
    for (;;) {
        quint32 count = 1;
        const int status = m_loader->api().readMsgs(quint32(m_channelId), &message, &count, 0);
        if (status == KyPassThru::ErrBufferOverflow) {
            // The library's receive buffer lost messages: the frame read
            // now (or the next one) carries the software overrun flag.
            qCDebug(lcJ2534) << "receive buffer overflow, channel" << m_channelIndex;
            m_overrunPending = true;
            if (count > 0)
                break;
            continue;
        }
        if (status == KyPassThru::NoError && count > 0)
            break;
        if (status != KyPassThru::NoError && status != KyPassThru::ErrTimeout
            && status != KyPassThru::ErrBufferEmpty) {
            setErrorFromLibrary();
            return ReadError;
        }
        if (deadline.hasExpired())
            return ReadTimeout;
        lock.unlock();
        const qint64 leftInUs = deadline.isForever() ? ReadPollInUs : deadline.remainingTimeNSecs() / 1000 + 1;
        QThread::usleep(ulong(qMin<qint64>(ReadPollInUs, leftInUs)));
        lock.relock();
        if (m_channelId < 0)
            return ReadTimeout; // taken off the bus or lent to the K-line meanwhile
    }
    if (message.dataSize < quint32(IdBytes) || message.dataSize > quint32(IdBytes + 8)) {
        setError(QStringLiteral("Invalid message size: %1").arg(message.dataSize));
        return ReadError;
    }
    id = (quint32(message.data[0]) << 24) | (quint32(message.data[1]) << 16) | (quint32(message.data[2]) << 8)
        | quint32(message.data[3]);
    length = message.dataSize - IdBytes;
    memcpy(data, message.data + IdBytes, length);
    const bool extended = message.rxStatus & KyPassThru::Can29BitId;
    flags = extended ? FlagExtended : FlagStandard;
    if (message.rxStatus & KyPassThru::TxMsgType)
        flags |= FlagTransmitAck;
    if (m_overrunPending) {
        flags |= FlagSoftwareOverrun;
        m_overrunPending = false;
    }
    deviceTimeInUs = message.timeStamp;
    timeInUs = now() - m_timeBaseInUs.load(std::memory_order_relaxed);
    m_loadBits += frameBits(extended, length);
    return ReadOk;
}

quint32 KyJ2534CANChannel::getSendableFrameKinds()
{
    return 0;
}

KyCANFlags::SendResult KyJ2534CANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                                int timeoutInMs)
{
    if (length > 8) {
        setError(QStringLiteral("Invalid parameter, DLC > 8"));
        return SendInvalidParameter;
    }
    // Classic CAN only: a CAN FD frame is refused, not sent as a classic one.
    if (flags & FlagCanFd) {
        setError(QStringLiteral("Invalid parameter, CAN FD is not supported on this channel"));
        return SendInvalidParameter;
    }
    // The PassThru CAN protocol has no remote frames: a request sent as a
    // data frame would be another frame than the one asked for.
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    // Only the header and the bytes in use are filled: the library reads
    // dataSize bytes of the 4128.
    KyPassThru::Message message;
    message.protocolId = KyPassThru::ProtocolCan;
    message.rxStatus = 0;
    message.txFlags = extended ? KyPassThru::Can29BitId : 0;
    message.timeStamp = 0;
    message.dataSize = length + IdBytes;
    message.extraDataIndex = 0;
    message.data[0] = quint8(id >> 24);
    message.data[1] = quint8(id >> 16);
    message.data[2] = quint8(id >> 8);
    message.data[3] = quint8(id);
    if (length > 0)
        memcpy(message.data + IdBytes, data, length);

    QMutexLocker lock(m_loader->deviceMutex());
    if (!m_open) {
        setError(QStringLiteral("CAN channel not open"));
        return SendNotOnBus;
    }
    m_loadBits += frameBits(extended, length);
    if (m_channelId < 0) {
        setError(QStringLiteral("Failed to transmit, bus-off"));
        return SendNotOnBus;
    }
    quint32 count = 1;
    const int status = m_loader->api().writeMsgs(quint32(m_channelId), &message, &count, quint32(timeoutInMs));
    if (status == KyPassThru::NoError)
        return SendOk;
    // A time-out and a full transmit buffer are the caller's to retry.
    if (status == KyPassThru::ErrTimeout) {
        setErrorFromLibrary();
        return SendTimeout;
    }
    if (status == KyPassThru::ErrBufferFull) {
        setErrorFromLibrary();
        return timeoutInMs != 0 ? SendTimeout : SendQueueFull;
    }
    setError(QStringLiteral("Failed to transmit, bus-off"));
    return SendNotOnBus;
}

bool KyJ2534CANChannel::adjustTimeDrift(bool reset)
{
    if (reset)
        m_timeBaseInUs.store(now());
    return true;
}

void KyJ2534CANChannel::synchToTimer(KyTimerBase* timer)
{
    // Both read the host's monotonic clock: the clock's start is the base
    // at which it reads 0.
    if (timer)
        m_timeBaseInUs.store(timer->getStartTimeOffset());
}

qint64 KyJ2534CANChannel::getCurrentTimeInUs()
{
    return now() - m_timeBaseInUs.load(std::memory_order_relaxed);
}

quint64 KyJ2534CANChannel::getSerialNumber()
{
    return ~quint64(0);
}

int KyJ2534CANChannel::getBusLoad()
{
    QMutexLocker lock(m_loader->deviceMutex());
    const qint64 t = m_clock->elapsedInMs();
    if (m_bitRate <= 0)
        return 0; // no rate set: nothing to measure against
    const qint64 load = (m_loadBits * 100000) / (qint64(m_bitRate) * qMax<qint64>(t - m_loadTimeInMs, 1));
    m_loadTimeInMs = t;
    m_loadBits = 0;
    return int(load);
}

KyISO9141Channel* KyJ2534CANChannel::getISO9141Channel()
{
    QMutexLocker lock(m_loader->deviceMutex());
    if (!m_open || !m_onBus)
        return nullptr;
    if (!m_kLine)
        m_kLine = KyReference<KyJ2534ISO9141Channel>(new KyJ2534ISO9141Channel(this));
    return m_kLine.data();
}

KyCANDriver* KyJ2534CANChannel::getDriver()
{
    return m_driver;
}
