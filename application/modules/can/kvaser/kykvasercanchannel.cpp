#include "kykvasercanchannel.h"

#include "kykvasercandriver.h"
#include "kykvasercanlib.h"

#include <QtCore/QDebug>
#include <QtCore/QList>

#include <cmath>
#include <cstring>

namespace {
constexpr quint32 CapShared = 0x80000000u;
constexpr quint32 CapExtended = 0x1;
constexpr quint32 CapGenerateError = 0x10;
constexpr quint32 CapVirtual = 0x10000;
constexpr quint32 FlagStandard = 0x2;
constexpr quint32 FlagExtended = 0x4;
constexpr quint32 FlagCanFd = 0x80000;
constexpr quint32 FlagCanFdNonIso = 0x100000;
constexpr quint32 FlagBitRateSwitch = 0x100000;
constexpr quint32 FlagErrorState = 0x200000;

const QString NotOpen = QStringLiteral("CAN channel not open");

// One candidate of the bit-timing search.
struct BtrConf
{
    int tseg1;
    int tseg2;
    int prescaler;
    int samplePoint; // percent, truncated
    double deviation;
};
} // namespace

KyKvaserCANChannel::KyKvaserCANChannel(int kvChannel, KyKvaserCANDriver* driver)
    : m_driver(driver),
      m_canlib(driver->canlib()),
      m_kvChannel(kvChannel)
{
    quint64 serial = 0;
    const int st = m_canlib.canGetChannelData(m_kvChannel, KyKvaserCanlib::DataCardSerialNo, &serial, sizeof(serial));
    if (st < 0) {
        qWarning().noquote() << QStringLiteral("canGetChannelData - CARD_SERIAL_NO failed: ") + m_canlib.statusText(st);
        serial = 0;
    }
    m_cardSerial = serial;
    m_identitySerial = getSerialNumber();
}

KyKvaserCANChannel::~KyKvaserCANChannel()
{
    QMutexLocker lock(&m_openMutex);
    if (m_handle.load() >= 0) {
        qCDebug(lcKvaserCan) << " handle: " << m_handle.load();
        closeUnlocked();
        lock.unlock();
        m_driver->driverUnref();
    }
}

void KyKvaserCANChannel::setStatusError(int status)
{
    setError(m_canlib.statusText(status));
}

const QString KyKvaserCANChannel::getObjectText()
{
    char name[257] = {};
    const int st = m_canlib.canGetChannelData(m_kvChannel, KyKvaserCanlib::DataChannelName, name, 256);
    if (st < 0) {
        setStatusError(st);
        return QStringLiteral("Kvaser Unknown CAN device");
    }
    QString text = QString::fromLatin1(name);
    if (!text.startsWith(QLatin1String("Kvaser"), Qt::CaseInsensitive))
        text = QStringLiteral("Kvaser %1").arg(text);
    text.replace(QStringLiteral("Channel %1").arg(m_kvChannel), QStringLiteral("Ch%1").arg(m_kvChannel),
                 Qt::CaseInsensitive);
    if (m_cardSerial != 0)
        text += QStringLiteral(" (") + QString::number(m_cardSerial) + QLatin1Char(')');
    return text;
}

bool KyKvaserCANChannel::open(quint32 flags)
{
    m_driver->driverRef();
    QMutexLocker lock(&m_openMutex);
    clearError();
    if (m_handle.load() >= 0) {
        // The handle of the opening that stands is kept.
        setError(QStringLiteral("CAN channel already open"));
        lock.unlock();
        m_driver->driverUnref();
        return false;
    }
    quint32 caps = 0;
    int st = m_canlib.canGetChannelData(m_kvChannel, KyKvaserCanlib::DataCapabilities, &caps, sizeof(caps));
    if (st < 0) {
        setStatusError(st);
        caps = 0;
    }
    int openFlags = 0;
    bool canFd = false;
    if (!(flags & CapShared)) {
        openFlags |= KyKvaserCanlib::OpenExclusive;
        qCDebug(lcKvaserCan) << " EXCLUSIVE, channel: " << m_kvChannel;
    }
    if (caps & CapExtended) {
        openFlags |= KyKvaserCanlib::OpenRequireExtended;
        qCDebug(lcKvaserCan) << " EXTENDED, channel: " << m_kvChannel;
    }
    if (caps & CapVirtual) {
        openFlags |= KyKvaserCanlib::OpenAcceptVirtual;
        qCDebug(lcKvaserCan) << " VIRTUAL, channel: " << m_kvChannel;
    }
    if ((flags & FlagCanFd) && (caps & FlagCanFd)) {
        openFlags |= KyKvaserCanlib::OpenCanFd;
        canFd = true;
        qCDebug(lcKvaserCan) << " CAN FD, channel: " << m_kvChannel;
    }
    if ((flags & FlagCanFdNonIso) && (caps & FlagCanFdNonIso)) {
        openFlags |= KyKvaserCanlib::OpenCanFdNonIso;
        qCDebug(lcKvaserCan) << " CAN FD NONISO, channel: " << m_kvChannel;
    }
    m_canFd.store(false);
    const int handle = m_canlib.canOpenChannel(m_kvChannel, openFlags);
    bool ok = handle >= 0;
    if (!ok) {
        setStatusError(handle);
    } else {
        m_lastDriverTimeStampInUs = 0;
        m_lastDeviceTimeInUs = 0;
        quint32 scale = 1; // microseconds
        st = m_canlib.canIoCtl(handle, KyKvaserCanlib::IoCtlSetTimerScale, &scale, sizeof(scale));
        if (st == 0) {
            quint32 on = 1;
            st = m_canlib.canIoCtl(handle, KyKvaserCanlib::IoCtlSetTxAck, &on, sizeof(on));
        }
        if (st < 0) {
            setStatusError(st);
            m_canlib.canClose(handle);
            ok = false;
        }
    }
    if (ok) {
        m_canFd.store(canFd);
        m_generatesErrorFrames.store((caps & CapGenerateError) != 0);
        m_handle.store(handle);
        return true;
    }
    m_handle.store(-1);
    lock.unlock();
    m_driver->driverUnref();
    return false;
}

bool KyKvaserCANChannel::closeUnlocked()
{
    const int handle = m_handle.exchange(-1);
    m_canFd.store(false);
    const int st = m_canlib.canClose(handle);
    if (st < 0) {
        setStatusError(st);
        return false;
    }
    return true;
}

bool KyKvaserCANChannel::close()
{
    QMutexLocker lock(&m_openMutex);
    if (m_handle.load() < 0) {
        setError(NotOpen);
        return false;
    }
    const bool ok = closeUnlocked();
    lock.unlock();
    m_driver->driverUnref();
    return ok;
}

quint32 KyKvaserCANChannel::getSendableFrameKinds()
{
    return FrameRemote | FrameWakeUp | (m_generatesErrorFrames.load() ? FrameError : 0);
}

quint32 KyKvaserCANChannel::getCapabilities()
{
    quint32 caps = 0;
    const int st = m_canlib.canGetChannelData(m_kvChannel, KyKvaserCanlib::DataCapabilities, &caps, sizeof(caps));
    if (st < 0) {
        setStatusError(st);
        return 0;
    }
    return caps | CapShared;
}

bool KyKvaserCANChannel::busOn()
{
    const int handle = m_handle.load();
    const int st = m_canlib.canBusOn(handle);
    if (st < 0) {
        setStatusError(st);
        return false;
    }
    m_canlib.canRequestBusStatistics(handle);
    return true;
}

bool KyKvaserCANChannel::busOff()
{
    const int st = m_canlib.canBusOff(m_handle.load());
    if (st < 0) {
        setStatusError(st);
        return false;
    }
    return true;
}

bool KyKvaserCANChannel::searchBitTiming(const KyKvaserCanlib& canlib, int kvChannel, quint32 bitRate,
                                         int samplePoint, int firstPrescaler, int lastPrescaler, BitTiming& timing)
{
    qint32 info[5] = {};
    quint32 f;
    const int st = canlib.canGetChannelData(kvChannel, KyKvaserCanlib::DataClockInfo, info, sizeof(info));
    if (st == KyKvaserCanlib::NotImplemented) {
        f = 16000000;
    } else if (st < 0) {
        qWarning().noquote() << QStringLiteral("canCHANNELDATA_CLOCK_INFO failed") << canlib.statusText(st);
        return false;
    } else {
        f = quint32(double(info[1]) * std::pow(10.0, double(info[3])) / double(info[2]));
    }
    qCDebug(lcKvaserCan) << "Kvaser clock" << f;

    QList<BtrConf> exact;
    QList<BtrConf> near;
    for (quint32 n = 2; quint64(n) * bitRate <= f && n <= 513; ++n) {
        for (int p = firstPrescaler; p <= lastPrescaler; ++p) {
            const quint32 o = n * bitRate * quint32(p); // wraps like the device's arithmetic
            const bool isExact = o == f;
            const float deviation = std::fabs(1.0f - float(f) / float(o));
            if (!isExact && (!exact.isEmpty() || !(deviation < 0.001f))) {
                if (o > f)
                    break;
                continue;
            }
            const int c = int(qMin(n, 256u));
            for (int tseg1 = 1; tseg1 <= c; ++tseg1) {
                for (int tseg2 = 1; tseg2 <= c; ++tseg2) {
                    if (quint32(tseg1 + tseg2 + 1) != n)
                        continue;
                    const int sp = int(float(tseg1 + 1) / float(n) * 100.0f);
                    (isExact ? exact : near).append(BtrConf{tseg1, tseg2, p, sp, double(deviation)});
                }
            }
        }
    }
    qCDebug(lcKvaserCan) << "btr_conf_list.count:" << exact.size();
    qCDebug(lcKvaserCan) << "btr_conf_list_deviation.count:" << near.size();
    const QList<BtrConf>& list = exact.isEmpty() ? near : exact;
    if (list.isEmpty())
        return false;
    int best = 0;
    int distance = 100;
    for (int i = 0; i < list.size(); ++i) {
        const int d = std::abs(list.at(i).samplePoint - samplePoint);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    const BtrConf& chosen = list.at(best);
    qCDebug(lcKvaserCan) << "selected BTR conf - tseg1" << chosen.tseg1 << "tseg2" << chosen.tseg2 << "prescaler"
                         << chosen.prescaler << "sample-point" << chosen.samplePoint << chosen.deviation;
    timing.prescaler = chosen.prescaler;
    timing.tseg1 = chosen.tseg1;
    timing.tseg2 = chosen.tseg2;
    return true;
}

bool KyKvaserCANChannel::setPredefinedRate(int handle, int bitRate, int sjw)
{
    const bool fd = m_canFd.load();
    long rate = 0;
    int btr0 = -1;
    int btr1 = -1;
    switch (bitRate) {
    case 10000: rate = KyKvaserCanlib::Bitrate10K; break;
    case 33333: btr0 = 0x49; btr1 = 0x6F; break;
    case 47619: btr0 = 0x47; btr1 = 0x5D; break;
    case 50000: rate = KyKvaserCanlib::Bitrate50K; break;
    case 62000: rate = KyKvaserCanlib::Bitrate62K; break;
    case 83000:
    case 83333: rate = KyKvaserCanlib::Bitrate83K; break;
    case 100000: rate = KyKvaserCanlib::Bitrate100K; break;
    case 125000: rate = KyKvaserCanlib::Bitrate125K; break;
    case 250000: rate = KyKvaserCanlib::Bitrate250K; break;
    case 500000: rate = fd ? KyKvaserCanlib::FdBitrate500K80P : KyKvaserCanlib::Bitrate500K; break;
    case 1000000: rate = fd ? KyKvaserCanlib::FdBitrate1M80P : KyKvaserCanlib::Bitrate1M; break;
    default:
        setError(QStringLiteral("Unsupported bitrate %1").arg(bitRate));
        return false;
    }
    const int st = btr0 >= 0 ? m_canlib.canSetBusParamsC200(handle, quint8(btr0), quint8(btr1))
                             : m_canlib.canSetBusParams(handle, rate, 0, 0, quint32(sjw), 0, 0);
    if (st < 0) {
        setStatusError(st);
        return false;
    }
    return true;
}

bool KyKvaserCANChannel::setBusParameters(int bitRate, int samplePoint, int sjw)
{
    if (sjw < 1 || sjw > 128) {
        setError(QStringLiteral("ERROR: Invalid SJW %1, must be >= 1 and <= 128").arg(sjw));
        return false;
    }
    const int handle = m_handle.load();
    if (samplePoint == 70)
        return setPredefinedRate(handle, bitRate, sjw);
    const bool fd = m_canFd.load();
    BitTiming timing;
    if (bitRate <= 0 || !searchBitTiming(m_canlib, m_kvChannel, quint32(bitRate), samplePoint, 1, fd ? 2 : 256, timing)) {
        setError(QStringLiteral("Unsupported bitrate: %1 SP: %2").arg(bitRate).arg(samplePoint));
        return false;
    }
    KyKvaserCanlib::BusParamsTq arbitration{};
    KyKvaserCanlib::BusParamsTq data{};
    int st = fd ? m_canlib.canGetBusParamsFdTq(handle, &arbitration, &data)
                : m_canlib.canGetBusParamsTq(handle, &arbitration);
    if (st == KyKvaserCanlib::NotImplemented)
        return setPredefinedRate(handle, bitRate, sjw);
    if (st < 0) {
        setError((fd ? QStringLiteral("Failed to get CAN FD TQ bus parameters: %1")
                     : QStringLiteral("Failed to get TQ bus parameters: %1"))
                     .arg(m_canlib.statusText(st)));
        return false;
    }
    qCDebug(lcKvaserCan) << "--- Tq nom" << arbitration.tq << arbitration.prescaler;
    const KyKvaserCanlib::BusParamsTq fresh{timing.tseg1 + timing.tseg2 + 1, timing.tseg1, timing.tseg2, sjw, 0,
                                            timing.prescaler};
    st = fd ? m_canlib.canSetBusParamsFdTq(handle, fresh, data) : m_canlib.canSetBusParamsTq(handle, fresh);
    if (st == 0)
        return true;
    if (st == KyKvaserCanlib::NotImplemented)
        return setPredefinedRate(handle, bitRate, sjw);
    setError((fd ? QStringLiteral("Failed to set CAN FD TQ bus parameters: %1")
                 : QStringLiteral("Failed to set TQ bus parameters: %1"))
                 .arg(m_canlib.statusText(st)));
    return false;
}

bool KyKvaserCANChannel::setBusParametersFd(int dataBitRate, int samplePoint, int sjw)
{
    if (!m_canFd.load()) {
        setError(QStringLiteral("Channel is not opened as CAN FD channel. Failed to set data phase bitrate %1")
                     .arg(dataBitRate));
        return false;
    }
    const int handle = m_handle.load();
    if (samplePoint == 70) {
        long rate;
        unsigned tseg1 = 0, tseg2 = 0, jump = quint32(sjw);
        switch (dataBitRate) {
        case 500000: rate = KyKvaserCanlib::FdBitrate500K80P; break;
        case 1000000: rate = KyKvaserCanlib::FdBitrate1M80P; break;
        case 2000000: rate = KyKvaserCanlib::FdBitrate2M80P; break;
        case 4000000: rate = KyKvaserCanlib::FdBitrate4M80P; break;
        case 8000000: rate = KyKvaserCanlib::FdBitrate8M60P; break;
        case 5000000: rate = 5000000; tseg1 = 12; tseg2 = 3; jump = 3; break;
        default:
            setError(QStringLiteral("Unsupported CAN FD data phase bitrate %1").arg(dataBitRate));
            return false;
        }
        const int st = m_canlib.canSetBusParamsFd(handle, rate, tseg1, tseg2, jump);
        if (st < 0) {
            setStatusError(st);
            return false;
        }
        return true;
    }
    KyKvaserCanlib::BusParamsTq arbitration{};
    KyKvaserCanlib::BusParamsTq data{};
    int st = m_canlib.canGetBusParamsFdTq(handle, &arbitration, &data);
    if (st < 0) {
        setError(QStringLiteral("Failed to get CAN FD TQ bus parameters: %1").arg(m_canlib.statusText(st)));
        return false;
    }
    BitTiming timing;
    if (dataBitRate <= 0
        || !searchBitTiming(m_canlib, m_kvChannel, quint32(dataBitRate), samplePoint, data.prescaler, data.prescaler,
                            timing)) {
        setError(QStringLiteral("Unsupported bitrate: %1 SP: %2").arg(dataBitRate).arg(samplePoint));
        return false;
    }
    const KyKvaserCanlib::BusParamsTq fresh{timing.tseg1 + timing.tseg2 + 1, timing.tseg1, timing.tseg2, sjw, 0,
                                            timing.prescaler};
    st = m_canlib.canSetBusParamsFdTq(handle, arbitration, fresh);
    if (st < 0) {
        setError(QStringLiteral("Failed to set CAN FD TQ bus parameters: %1").arg(m_canlib.statusText(st)));
        return false;
    }
    return true;
}

bool KyKvaserCANChannel::setDriverMode(int mode)
{
    const int st = m_canlib.canSetBusOutputControl(m_handle.load(), quint32(mode));
    if (st < 0) {
        setStatusError(st);
        return false;
    }
    return true;
}

KyCANFlags::ReadResult KyKvaserCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                                qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    long canId = 0;
    unsigned int dlc = 0;
    unsigned int msgFlags = 0;
    unsigned long time = 0;
    const int st = m_canlib.canReadWait(m_handle.load(), &canId, data, &dlc, &msgFlags, &time,
                                        timeoutInMs < 0 ? 0xFFFFFFFFul : (unsigned long)timeoutInMs);
    if (st == KyKvaserCanlib::NoMsg) {
        onReadTimeoutCheck();
        return ReadTimeout;
    }
    if (st < 0) {
        setStatusError(st);
        return ReadError;
    }
    id = quint32(canId);
    // A classic frame's DLC may be 9..15 for 8 bytes.
    length = (msgFlags & KyKvaserCanlib::MsgFdf) ? qMin(dlc, 64u) : qMin(dlc, 8u);
    quint32 mapped = msgFlags & 0xFFFFu;
    if (msgFlags & KyKvaserCanlib::MsgFdf)
        mapped |= FlagCanFd;
    if (msgFlags & KyKvaserCanlib::MsgBrs)
        mapped |= FlagBitRateSwitch;
    if (msgFlags & KyKvaserCanlib::MsgEsi)
        mapped |= FlagErrorState;
    flags = mapped;
    deviceTimeInUs = qint64(quint32(time));
    timeInUs = caluclateTimeStamp(deviceTimeInUs);
    return ReadOk;
}

KyCANFlags::SendResult KyKvaserCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                                 int timeoutInMs)
{
    const int handle = m_handle.load();
    if (handle < 0) {
        setError(NotOpen);
        return SendNotOnBus;
    }
    quint32 msgFlags = flags & 0xFFFFu;
    // Frames that do not fit the channel are refused, never cut to fit.
    if (flags & FlagCanFd) {
        if (!m_canFd.load()) {
            setError(QStringLiteral("Invalid parameter, channel not open as CAN FD channel"));
            return SendInvalidParameter;
        }
        if (length > 64) {
            setError(QStringLiteral("Message data length out of range. Maximum CAN FD message dlc is 64"));
            return SendInvalidParameter;
        }
        if (!isValidCanFdLength(length)) {
            setError(QStringLiteral("Incorrect CAN FD message data length. Allowed dlc can be one of the following "
                                    "0-8, 12, 16, 20, 24, 32, 48, 64"));
            return SendInvalidParameter;
        }
        msgFlags |= KyKvaserCanlib::MsgFdf;
    } else if (length > 8) {
        setError(QStringLiteral("Message data length out of range. Maximum CAN message dlc is 8"));
        return SendInvalidParameter;
    }
    // One kind goes to the library: the one the rule of every driver picks.
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    msgFlags &= ~(extended ? FlagStandard : FlagExtended);
    if (flags & FlagBitRateSwitch)
        msgFlags |= KyKvaserCanlib::MsgBrs;
    if (flags & FrameError) {
        // CANlib's form of an error frame: the flag alone, no identifier,
        // no data.
        id = 0;
        length = 0;
        msgFlags = FrameError;
    }
    void* bytes = const_cast<quint8*>(data);
    const int st = timeoutInMs != 0
        ? m_canlib.canWriteWait(handle, long(id), bytes, length, msgFlags,
                                timeoutInMs < 0 ? 0xFFFFFFFFul : (unsigned long)timeoutInMs)
        : m_canlib.canWrite(handle, long(id), bytes, length, msgFlags);
    if (st == 0)
        return SendOk;
    if (st == KyKvaserCanlib::TxBufferOverflow)
        return SendQueueFull;
    setStatusError(st);
    return st == KyKvaserCanlib::Timeout ? SendTimeout : SendNotOnBus;
}

bool KyKvaserCANChannel::getDeviceTimeInUs(qint64& time)
{
    const int handle = m_handle.load();
    if (handle < 0) {
        setError(NotOpen);
        return false;
    }
    unsigned int value = 0;
    const int st = m_canlib.kvReadTimer(handle, &value);
    if (st < 0) {
        setStatusError(st);
        qWarning().noquote() << QStringLiteral("kvReadTimer - failed to read device timer: ") + getLastErrorString();
        return false;
    }
    time = qint64(value);
    adjustDeviceTimerWrapAround(time);
    m_lastDeviceTimeInUs = time;
    return true;
}

quint64 KyKvaserCANChannel::getSerialNumber()
{
    constexpr quint64 None = ~quint64(0);
    quint64 serial = 0;
    int st = m_canlib.canGetChannelData(m_kvChannel, KyKvaserCanlib::DataCardSerialNo, &serial, sizeof(serial));
    if (st < 0) {
        qWarning().noquote() << QStringLiteral("canGetChannelData - CARD_SERIAL_NO failed: ") + m_canlib.statusText(st);
        return None;
    }
    if (serial == 0)
        return None;
    quint64 upc = 0;
    st = m_canlib.canGetChannelData(m_kvChannel, KyKvaserCanlib::DataCardUpcNo, &upc, sizeof(upc));
    if (st < 0) {
        qWarning().noquote() << QStringLiteral("canGetChannelData - CARD_UPC_NO failed: ") + m_canlib.statusText(st);
        return None;
    }
    return upc ^ serial;
}

int KyKvaserCANChannel::getBusLoad()
{
    const int handle = m_handle.load();
    // CANlib's statistics are seven C `unsigned long` counters: 64-bit on
    // Linux (56 bytes), unlike the 32-bit ones of its Windows build.
    unsigned long statistics[7] = {};
    const int st = m_canlib.canGetBusStatistics(handle, statistics, sizeof(statistics));
    if (st < 0) {
        setStatusError(st);
        qWarning().noquote() << QStringLiteral("canGetBusStatistics - failed to get bus statistics: ")
                + getLastErrorString();
        return 0;
    }
    m_canlib.canRequestBusStatistics(handle);
    return int(statistics[5] / 100); // hundredths of a percent
}

KyCANDriver* KyKvaserCANChannel::getDriver()
{
    return m_driver;
}
