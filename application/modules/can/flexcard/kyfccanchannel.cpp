// KyFCCANChannel: open, bus on and off, parameters, read from the board's
// ring, write to the board's transmit queue, bus load.
#include "kyfccanchannel.h"

#include "kyfccandriver.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <cstring>

namespace {

constexpr quint32 FlagCanFd = 0x80000;

struct RateWords
{
    int bitRate;
    quint32 word0;
    quint32 word1;
};
// Bit rates in bit/s and the board's two timing words for them.
constexpr RateWords RateTable[] = {
    {10000, 0x3004F, 0x4000D},  {33333, 0x30024, 0x30007},  {47619, 0x3000D, 0x6000F},
    {50000, 0x2001F, 0x20005},  {62000, 0x20024, 0x20002},  {83000, 0x30007, 0x6000F},
    {100000, 0x2000F, 0x20005}, {125000, 0x1000F, 0x10004}, {250000, 0x10007, 0x10004},
    {500000, 0x10003, 0x10004}, {1000000, 0x10001, 0x10004},
};

constexpr int PollSleepInMs = 8;

} // namespace

KyFCCANChannel::KyFCCANChannel(KyFCDevice* device, int controller, KyFCCANDriver* driver)
    : KyFCChannelBase(device),
      m_driver(driver),
      m_controller(controller),
      m_readTimer(new KyTimer)
{
}

KyFCCANChannel::~KyFCCANChannel()
{
    if (isOpen()) {
        qCDebug(kyFCBase).nospace() << "FlexCard CAN CC-" << m_controller << " open in destructor: ";
        QMutexLocker lock(&m_mutex);
        closeUnlocked();
    }
}

const QString KyFCCANChannel::getObjectText()
{
    return QStringLiteral("FlexCard CAN CC-%1.%2").arg(m_device->getDeviceIndex()).arg(m_controller);
}

QString KyFCCANChannel::getLastErrorString()
{
    return lastError();
}

bool KyFCCANChannel::bitRateWords(int bitRate, quint32& word0, quint32& word1)
{
    for (const RateWords& entry : RateTable) {
        if (entry.bitRate == bitRate) {
            word0 = entry.word0;
            word1 = entry.word1;
            return true;
        }
    }
    return false;
}

bool KyFCCANChannel::open(quint32 flags)
{
    QMutexLocker lock(&m_mutex);
    if (isOpen()) {
        setError(QStringLiteral("FlexRay channel already open"));
        return false;
    }
    if (flags & OpenShared) {
        setError(QStringLiteral("Shared mode not supported on this CAN channel"));
        return false;
    }
    if (!openCard())
        return false;
    m_busLoadTimer = new KyTimer;
    m_lastReadingInMs = 0;
    m_bitCount.store(0);
    setError(QString());
    // The board's time stamp counter was restarted by its first open
    // (KyFCDevice::open), not here: the board's other channels keep their
    // time base.
    return true;
}

bool KyFCCANChannel::close()
{
    QMutexLocker lock(&m_mutex);
    if (!isOpen()) {
        setError(QStringLiteral("FlexRay channel not open"));
        return false;
    }
    return closeUnlocked();
}

bool KyFCCANChannel::closeUnlocked()
{
    if (m_busOn.load())
        busOff();
    const bool ok = closeCard();
    m_cardHandle.store(nullptr, std::memory_order_release);
    m_busLoadTimer.reset();
    m_bitRate.store(0);
    return ok;
}

quint32 KyFCCANChannel::getCapabilities()
{
    return 0x400CB;
}

bool KyFCCANChannel::busOn()
{
    if (m_busOn.load())
        return true;
    if (!isOpen()) {
        setError(QStringLiteral("Channel is not open"));
        return false;
    }
    bool silent;
    const int mode = m_driverMode.load();
    if (mode == ModeSilent) {
        silent = true;
    } else if (mode == ModeNormal || mode == ModeSelfReception) {
        silent = false;
    } else {
        setError(QStringLiteral("Invalid/unsupported CAN driver mode"));
        return false;
    }
    const KyFCBase::Api* api = KyFCBase::api();
    const KyFCBase::Handle handle = getCardHandle();
    const quint32 controller = quint32(m_controller);
    QString error;
    const quint32 receiveBuffer[KyFCBase::BufferWords] = {2, 15, 0, 0, 0, 0, 0, 0};
    if (!checkError(QStringLiteral("CANCfgMsgRXBuf"),
                    api->canSetMessageBuffer(handle, controller, controller + 1, receiveBuffer, 1), error)) {
        setError(error);
        return false;
    }
    const quint32 txFifo[KyFCBase::CANTxFifoWords] = {controller + 4, 200, 3, 0, 0, 0};
    if (!checkError(QStringLiteral("CANCfgTxFifo"), api->canSetTxFifoConfiguration(handle, controller, txFifo),
                    error)) {
        setError(error);
        return false;
    }
    if (!checkError(QStringLiteral("CANBusOn"), api->canMonitoringStart(handle, controller, 0, silent ? 1 : 0),
                    error)) {
        setError(error);
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_busLoadTimer)
            m_busLoadTimer->restart();
        m_bitCount.store(0);
        m_lastReadingInMs = 0;
    }
    m_busOn.store(true);
    setError(QString());
    return true;
}

bool KyFCCANChannel::busOff()
{
    if (!m_busOn.load())
        return true;
    m_busOn.store(false);
    QString error;
    if (!checkError(QStringLiteral("CANBusOff"), KyFCBase::api()->canMonitoringStop(getCardHandle(), quint32(m_controller)),
                    error)) {
        setError(error);
        return false;
    }
    return true;
}

bool KyFCCANChannel::setBusParameters(int bitRate, int samplePoint, int sjw)
{
    Q_UNUSED(samplePoint)
    Q_UNUSED(sjw)
    quint32 words[KyFCBase::CANConfigWords] = {};
    if (!bitRateWords(bitRate, words[0], words[1])) {
        setError(QStringLiteral("Unsupported bitrate %1").arg(bitRate));
        return false;
    }
    words[2] = 1;
    if (!isOpen()) {
        setError(QStringLiteral("Channel is not open"));
        return false;
    }
    QString error;
    if (!checkError(QStringLiteral("CANSetCfg"),
                    KyFCBase::api()->canSetCcConfiguration(getCardHandle(), quint32(m_controller), words), error)) {
        setError(error);
        return false;
    }
    m_bitRate.store(bitRate);
    return true;
}

bool KyFCCANChannel::setDriverMode(int mode)
{
    if (m_busOn.load()) {
        setError(QStringLiteral("Driver can only be set while buss-off"));
        return false;
    }
    m_driverMode.store(mode);
    return true;
}

KyCANFlags::ReadResult KyFCCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                            qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    if (!isOpen()) {
        setError(QStringLiteral("Channel is not open"));
        return ReadError;
    }
    m_readTimer->restart();
    KyFCDevice::CANEvent event;
    const quint32 controller = quint32(m_controller);
    bool have = m_device->receiveCAN(controller, event);
    while (!have) {
        if (m_readTimer->elapsedInMs() > timeoutInMs) {
            onReadTimeoutCheck();
            return ReadTimeout;
        }
        bool empty = true;
        QString error;
        if (!checkError(QStringLiteral("CANReceive"), m_device->pollCAN(controller, empty), error)) {
            setError(error);
            return ReadError;
        }
        if (empty && timeoutInMs != 0)
            QThread::msleep(ulong(qMin(timeoutInMs, PollSleepInMs)));
        have = m_device->receiveCAN(controller, event);
    }
    id = event.identifier;
    flags = event.flags;
    length = event.length;
    memcpy(data, event.data, 8);
    deviceTimeInUs = qint64(event.deviceTime);
    timeInUs = caluclateTimeStamp(deviceTimeInUs);
    m_bitCount.fetch_add(qint64(event.length) * 8 + ((event.flags & KyFCDevice::FlagExtended) ? 63 : 44),
                         std::memory_order_relaxed);
    return ReadOk;
}

quint32 KyFCCANChannel::getSendableFrameKinds()
{
    return 0;
}

KyCANFlags::SendResult KyFCCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                             int timeoutInMs)
{
    Q_UNUSED(timeoutInMs)
    QMutexLocker lock(&m_mutex);
    if (!isOpen()) {
        setError(QStringLiteral("Channel is not open"));
        return SendNotOnBus;
    }
    // Classic CAN only: a frame that does not fit is refused, not cut.
    if (flags & FlagCanFd) {
        setError(QStringLiteral("Invalid parameter, CAN FD is not supported on this channel"));
        return SendInvalidParameter;
    }
    if (length > 8) {
        setError(QStringLiteral("Invalid parameter, DLC > 8"));
        return SendInvalidParameter;
    }
    // fcBase's transmit queue takes data frames only (identifier, kind,
    // data, length): a remote request would go out as a data frame.
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    setError(QString());
    QString error;
    if (!checkError(QStringLiteral("CANTx"),
                    KyFCBase::api()->canTxFifoTransmit(getCardHandle(), quint32(m_controller), id,
                                                       extended ? 1 : 0, data,
                                                       quint8(length)),
                    error)) {
        setError(error);
        return SendNotOnBus;
    }
    return SendOk;
}

bool KyFCCANChannel::adjustTimeDrift(bool reset)
{
    return adjustDeviceTimeDrift(reset);
}

void KyFCCANChannel::synchToTimer(KyTimerBase* timer)
{
    synchToTimerOffset(timer);
}

qint64 KyFCCANChannel::getCurrentTimeInUs()
{
    qint64 time = 0;
    if (!getDeviceTimeInUs(time))
        return -1;
    return deviceClockTimeStamp(time);
}

quint64 KyFCCANChannel::getSerialNumber()
{
    const quint64 serial = m_device->getSerialNumber();
    return serial == 0 ? ~quint64(0) : serial;
}

int KyFCCANChannel::getBusLoad()
{
    QMutexLocker lock(&m_mutex);
    const int bitRate = m_bitRate.load();
    if (!m_busLoadTimer || bitRate == 0)
        return 0;
    const qint64 now = m_busLoadTimer->elapsedInMs();
    const qint64 load = m_bitCount.exchange(0) * 100000 / (qint64(bitRate) * qMax<qint64>(now - m_lastReadingInMs, 1));
    m_lastReadingInMs = now;
    return int(qMin<qint64>(load, 100));
}

KyCANDriver* KyFCCANChannel::getDriver()
{
    return m_driver;
}
