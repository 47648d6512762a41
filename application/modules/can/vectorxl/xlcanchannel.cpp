#include "xlcanchannel.h"

#include "xlcandriver.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <cstring>

#include <cerrno>

#include <poll.h>

namespace {
constexpr quint32 FlagRemote = 0x1;
constexpr quint32 FlagStandard = 0x2;
constexpr quint32 FlagExtended = 0x4;
constexpr quint32 FlagWakeUp = 0x8;
constexpr quint32 FlagErrorFrame = 0x20;
constexpr quint32 FlagTransmitAck = 0x40;
constexpr quint32 FlagTransmitRequest = 0x80;
constexpr quint32 FlagHardwareOverrun = 0x200;
constexpr quint32 FlagFormError = 0x1000;
constexpr quint32 FlagCanFd = 0x80000;
constexpr quint32 FlagBitRateSwitch = 0x100000;
constexpr quint32 FlagErrorStateIndicator = 0x200000;
constexpr quint32 OpenSharedFlag = 0x80000000u;
constexpr quint32 ChipStateId = 0x103;
constexpr int QueueSizeFd = 16000;
constexpr int QueueSizeClassic = 4096;

const quint32 FdLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// DLC code of a CAN FD length; -1 for a length no code has.
int fdDlcCode(quint32 length)
{
    for (int code = 0; code < 16; ++code) {
        if (FdLengths[code] == length)
            return code;
    }
    return -1;
}

QString entryName(const XLchannelConfig& entry)
{
    return QString::fromLatin1(entry.name, int(qstrnlen(entry.name, sizeof(entry.name))));
}

// Milliseconds left of a wait that started at timer; -1 stays unlimited.
int remainingMs(int timeoutInMs, const QElapsedTimer& timer)
{
    if (timeoutInMs < 0)
        return -1;
    return int(qMax<qint64>(0, timeoutInMs - timer.elapsed()));
}
} // namespace

XlCANChannel::XlCANChannel(XlCANDriver* driver, const XLchannelConfig& entry)
    : m_driver(driver), m_entry(entry), m_accessMask(entry.channelMask)
{
    std::memset(&m_txEvent, 0, sizeof(m_txEvent));
    m_displayName = QString::asprintf("%s (%06d)", entryName(entry).toLatin1().constData(), int(entry.serialNumber));
    m_displayName.replace(QStringLiteral("Channel %1").arg(entry.channelIndex),
                          QStringLiteral("Ch%1").arg(entry.channelIndex), Qt::CaseSensitive);
}

XlCANChannel::~XlCANChannel()
{
    QMutexLocker lock(&m_mutex);
    if (m_port.load() != XL_INVALID_PORTHANDLE)
        closeUnlocked();
}

const QString XlCANChannel::getObjectText()
{
    QMutexLocker lock(&m_nameMutex);
    return m_displayName;
}

void XlCANChannel::setError(const QString& text)
{
    m_lastError.set(text);
}

QString XlCANChannel::getLastErrorString()
{
    return m_lastError.text();
}

quint32 XlCANChannel::getCapabilities()
{
    if (!(m_entry.channelBusCapabilities & XL_BUS_COMPATIBLE_CAN))
        return 0;
    quint32 caps = 0x40083;
    if (m_entry.channelCapabilities & XL_CHANNEL_FLAG_CANFD_ISO_SUPPORT)
        caps |= CapCanFd;
    if (m_entry.channelCapabilities & XL_CHANNEL_FLAG_CANFD_BOSCH_SUPPORT)
        caps |= CapCanFdNonIso;
    if (entryName(m_entry).startsWith(QLatin1String("Virtual Channel"), Qt::CaseSensitive)) {
        caps |= CapVirtual;
        QMutexLocker lock(&m_nameMutex);
        if (!m_virtualPrefixed) {
            m_displayName.prepend(QStringLiteral("Vector - "));
            m_virtualPrefixed = true;
        }
    }
    return caps;
}

bool XlCANChannel::open(quint32 flags)
{
    QMutexLocker lock(&m_mutex);
    if (m_port.load() != XL_INVALID_PORTHANDLE) {
        setError(QStringLiteral("CAN channel already open"));
        return false;
    }
    if (flags & OpenSharedFlag) {
        setError(QStringLiteral("Shared mode not supported on this CAN channel"));
        return false;
    }
    m_driver->driverRef();
    const XlLibrary& xl = m_driver->library();
    if (getCapabilities() & (CapCanFd | CapCanFdNonIso)) {
        if (flags & OpenCanFd) {
            m_fdMode.store(true);
            qCDebug(lcVectorXl) << "Open CAN FD channel for Vector";
        }
        if (flags & OpenCanFdNonIso) {
            m_fdMode.store(true);
            m_fdNonIso = true;
        }
    }
    const bool fd = m_fdMode.load();
    XLportHandle port = XL_INVALID_PORTHANDLE;
    m_permissionMask = m_accessMask;
    XLstatus status = xl.xlOpenPort(&port, XlCANDriver::ApplicationName, m_accessMask, &m_permissionMask,
                                    fd ? QueueSizeFd : QueueSizeClassic,
                                    fd ? XL_INTERFACE_VERSION_V4 : XL_INTERFACE_VERSION_V3, XL_BUS_TYPE_CAN);
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        m_fdMode.store(false);
        m_fdNonIso = false;
        m_driver->driverUnref();
        return false;
    }
    XLhandle event = nullptr;
    status = xl.xlSetNotification(port, &event, 1);
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        xl.xlClosePort(port);
        m_fdMode.store(false);
        m_fdNonIso = false;
        m_driver->driverUnref();
        return false;
    }
    m_notifyFd.store(int(reinterpret_cast<intptr_t>(event)));
    m_port.store(port);
    m_clock = new KyTimer;
    return true;
}

bool XlCANChannel::close()
{
    QMutexLocker lock(&m_mutex);
    if (m_port.load() == XL_INVALID_PORTHANDLE) {
        setError(QStringLiteral("CAN channel already closed"));
        return false;
    }
    return closeUnlocked();
}

bool XlCANChannel::closeUnlocked()
{
    m_clock = nullptr;
    m_arbitrationBitRate.store(0);
    m_fdMode.store(false);
    m_fdNonIso = false;
    const XLportHandle port = m_port.exchange(XL_INVALID_PORTHANDLE);
    m_notifyFd.store(-1);
    const XlLibrary& xl = m_driver->library();
    const XLstatus status = xl.xlClosePort(port);
    m_driver->driverUnref();
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        return false;
    }
    return true;
}

bool XlCANChannel::busOn()
{
    QMutexLocker lock(&m_mutex);
    const XlLibrary& xl = m_driver->library();
    const XLstatus status = xl.xlActivateChannel(m_port.load(), m_accessMask, XL_BUS_TYPE_CAN, XL_ACTIVATE_NONE);
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        return false;
    }
    if (m_clock)
        m_clock->restart();
    m_loadBits.store(0);
    m_loadTimeInMs = 0;
    return true;
}

bool XlCANChannel::busOff()
{
    const XlLibrary& xl = m_driver->library();
    const XLstatus status = xl.xlDeactivateChannel(m_port.load(), m_accessMask);
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        return false;
    }
    return true;
}

bool XlCANChannel::setBusParameters(int bitRate, int, int)
{
    if (!m_fdMode.load()) {
        const XlLibrary& xl = m_driver->library();
        const XLstatus status = xl.xlCanSetChannelBitrate(m_port.load(), m_accessMask, uint32_t(bitRate));
        if (status != XL_SUCCESS) {
            setError(xl.errorText(status));
            return false;
        }
    }
    m_arbitrationBitRate.store(bitRate);
    return true;
}

bool XlCANChannel::searchBitTiming(int bitRate, int samplePoint, int& tseg1, int& tseg2)
{
    struct Timing
    {
        int tseg1, tseg2, prescaler, samplePoint;
    };
    QVector<Timing> timings;
    if (bitRate <= 0)
        return false;
    const qint64 b = bitRate;
    for (qint64 n = 1; n * b <= ClockHz && n < 512; ++n) {
        for (qint64 p = 1; p <= 32 && n * b * p <= ClockHz; ++p) {
            if (n * b * p != ClockHz)
                continue;
            for (int t1 = 1; t1 + 1 + 1 <= n; ++t1) {
                const int t2 = int(n) - 1 - t1;
                if (t2 < 1)
                    continue;
                const int sp = int(float(t1 + 1) / float(n) * 100.0f);
                timings.append(Timing{t1, t2, int(p), sp});
            }
        }
    }
    if (timings.isEmpty())
        return false;
    Timing chosen = timings.first();
    int distance = 100;
    for (const Timing& t : qAsConst(timings)) {
        const int d = qAbs(t.samplePoint - samplePoint);
        if (d < distance) {
            distance = d;
            chosen = t;
        }
    }
    qCDebug(lcVectorXl) << "selected BTR conf - tseg1" << chosen.tseg1 << "tseg2" << chosen.tseg2 << "prescaler"
                        << chosen.prescaler << "sample-point" << chosen.samplePoint;
    tseg1 = chosen.tseg1;
    tseg2 = chosen.tseg2;
    return true;
}

bool XlCANChannel::setBusParametersFd(int dataBitRate, int samplePoint, int sjw)
{
    const int arbitrationBitRate = m_arbitrationBitRate.load();
    qCDebug(lcVectorXl) << "Bitrate:" << dataBitRate << arbitrationBitRate;
    XLcanFdConf conf;
    std::memset(&conf, 0, sizeof(conf));
    int tseg1 = 0, tseg2 = 0;
    if (!searchBitTiming(arbitrationBitRate, samplePoint, tseg1, tseg2))
        return false;
    conf.arbitrationBitRate = uint32_t(arbitrationBitRate);
    conf.sjwAbr = uint32_t(sjw);
    conf.tseg1Abr = uint32_t(tseg1);
    conf.tseg2Abr = uint32_t(tseg2);
    if (!searchBitTiming(dataBitRate, samplePoint, tseg1, tseg2))
        return false;
    conf.dataBitRate = uint32_t(dataBitRate);
    conf.sjwDbr = uint32_t(sjw);
    conf.tseg1Dbr = uint32_t(tseg1);
    conf.tseg2Dbr = uint32_t(tseg2);
    conf.options = m_fdNonIso ? uint8_t(CANFD_CONFOPT_NO_ISO) : uint8_t(0);
    const XlLibrary& xl = m_driver->library();
    const XLstatus status = xl.xlCanFdSetConfiguration(m_port.load(), m_accessMask, &conf);
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        return false;
    }
    m_dataBitRate = dataBitRate;
    return true;
}

bool XlCANChannel::setDriverMode(int mode)
{
    const XlLibrary& xl = m_driver->library();
    int output;
    switch (mode) {
    case ModeOff:
        output = XL_OUTPUT_MODE_TX_OFF;
        break;
    case ModeSilent:
        output = XL_OUTPUT_MODE_SILENT;
        break;
    case ModeNormal:
        output = XL_OUTPUT_MODE_NORMAL;
        break;
    case ModeSelfReception:
        setError(xl.errorText(XL_ERR_WRONG_COMMAND));
        return false;
    default:
        setError(QStringLiteral("Invalid driver mode value %1").arg(mode));
        return false;
    }
    const XLstatus status = xl.xlCanSetChannelOutput(m_port.load(), m_accessMask, output);
    if (status != XL_SUCCESS) {
        setError(xl.errorText(status));
        return false;
    }
    return true;
}

bool XlCANChannel::waitForNotification(int timeoutInMs)
{
    const int fd = m_notifyFd.load();
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutInMs);
    } while (r < 0 && errno == EINTR);
    // The descriptor is left as it is: the library clears it when its
    // queues have nothing to report, and a reader and a writer of this
    // channel may wait on it at the same time.
    return r > 0;
}

template <typename Receive>
KyCANFlags::ReadResult XlCANChannel::receiveEvent(const Receive& receive, int timeoutInMs, QElapsedTimer* waited)
{
    XLstatus status = receive();
    if (status == XL_ERR_QUEUE_IS_EMPTY) {
        int waitInMs = timeoutInMs;
        if (waited) {
            if (!waited->isValid())
                waited->start();
            waitInMs = remainingMs(timeoutInMs, *waited);
        }
        if (!waitForNotification(waitInMs))
            return ReadTimeout;
        status = receive();
        if (status == XL_ERR_QUEUE_IS_EMPTY)
            return ReadTimeout;
    }
    if (status != XL_SUCCESS) {
        const XlLibrary& xl = m_driver->library();
        setError(QStringLiteral("XL error %1 - '%2'").arg(status).arg(xl.errorText(status)));
        return ReadError;
    }
    return ReadOk;
}

KyCANFlags::ReadResult XlCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                          qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    if (m_fdMode.load())
        return readFd(id, data, length, flags, deviceTimeInUs, timeInUs, timeoutInMs);
    return readClassic(id, data, length, flags, deviceTimeInUs, timeInUs, timeoutInMs);
}

KyCANFlags::ReadResult XlCANChannel::readFd(quint32& id, quint8* data, quint32& length, quint32& flags,
                                            qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    const XlLibrary& xl = m_driver->library();
    const XLportHandle port = m_port.load();
    XLcanRxEvent event;
    const ReadResult received = receiveEvent([&] { return xl.xlCanReceive(port, &event); }, timeoutInMs, nullptr);
    if (received != ReadOk)
        return received;
    deviceTimeInUs = qint64(event.timeStamp / 1000);
    timeInUs = deviceTimeInUs - m_timeBase.load();
    switch (event.tag) {
    case XL_CAN_EV_TAG_RX_OK:
    case XL_CAN_EV_TAG_TX_OK: {
        const s_xl_can_ev_rx_msg& msg = event.tagData.canRxOkMsg;
        if (msg.dlc > 15) {
            setError(QStringLiteral("XL read error, invalid DLC '%1'").arg(msg.dlc));
            return ReadError;
        }
        id = msg.canId & ~XL_CAN_EXT_MSG_ID;
        flags = (msg.canId & XL_CAN_EXT_MSG_ID) ? FlagExtended : FlagStandard;
        length = FdLengths[msg.dlc];
        std::memcpy(data, msg.data, XL_CAN_MAX_DATA_LEN);
        m_loadBits.fetch_add(msg.totalBitCnt, std::memory_order_relaxed);
        if (event.tag == XL_CAN_EV_TAG_TX_OK)
            flags |= FlagTransmitAck;
        if (msg.msgFlags & XL_CAN_RXMSG_FLAG_EDL)
            flags |= FlagCanFd;
        if (msg.msgFlags & XL_CAN_RXMSG_FLAG_BRS)
            flags |= FlagBitRateSwitch;
        if (msg.msgFlags & XL_CAN_RXMSG_FLAG_ESI)
            flags |= FlagErrorStateIndicator;
        if (msg.msgFlags & XL_CAN_RXMSG_FLAG_RTR)
            flags |= FlagRemote;
        if (msg.msgFlags & XL_CAN_RXMSG_FLAG_WAKEUP)
            flags |= FlagWakeUp;
        if (msg.msgFlags & XL_CAN_RXMSG_FLAG_EF)
            flags |= FlagErrorFrame;
        return ReadOk;
    }
    case XL_CAN_EV_TAG_RX_ERROR:
    case XL_CAN_EV_TAG_TX_ERROR:
        id = 0;
        length = 1;
        data[0] = event.tagData.canError.errorCode;
        flags = FlagErrorFrame;
        return ReadOk;
    case XL_CAN_EV_TAG_CHIP_STATE:
        id = ChipStateId;
        length = 3;
        data[0] = event.tagData.canChipState.busStatus;
        data[1] = event.tagData.canChipState.rxErrorCounter;
        data[2] = event.tagData.canChipState.txErrorCounter;
        flags = FlagErrorFrame;
        return ReadOk;
    default:
        setError(QStringLiteral("XL read error, unknown tag '%1'").arg(event.tag));
        return ReadError;
    }
}

KyCANFlags::ReadResult XlCANChannel::readClassic(quint32& id, quint8* data, quint32& length, quint32& flags,
                                                 qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    const XlLibrary& xl = m_driver->library();
    const XLportHandle port = m_port.load();
    // Skipped events do not extend the wait: it counts from the first
    // empty queue.
    QElapsedTimer waited;
    for (;;) {
        XLevent event;
        unsigned count;
        const ReadResult received = receiveEvent(
            [&] {
                count = 1;
                return xl.xlReceive(port, &count, &event);
            },
            timeoutInMs, &waited);
        if (received != ReadOk)
            return received;
        deviceTimeInUs = qint64(event.timeStamp / 1000);
        timeInUs = deviceTimeInUs - m_timeBase.load();
        if (event.tag == XL_CHIP_STATE) {
            id = ChipStateId;
            length = 3;
            data[0] = event.tagData.chipState.busStatus;
            data[1] = event.tagData.chipState.rxErrorCounter;
            data[2] = event.tagData.chipState.txErrorCounter;
            flags = FlagErrorFrame;
            return ReadOk;
        }
        if (event.tag != XL_RECEIVE_MSG)
            continue; // timer, sync and other events carry no frame
        const s_xl_can_msg& msg = event.tagData.msg;
        id = msg.id & ~XL_CAN_EXT_MSG_ID;
        qint64 bits;
        if (msg.id & XL_CAN_EXT_MSG_ID) {
            flags = FlagExtended;
            bits = 63;
        } else {
            flags = FlagStandard;
            bits = 44;
        }
        length = qMin<quint32>(msg.dlc, 8);
        std::memcpy(data, msg.data, MAX_MSG_LEN);
        m_loadBits.fetch_add(bits + 8 * qint64(length), std::memory_order_relaxed);
        if (msg.flags & XL_CAN_MSG_FLAG_ERROR_FRAME) {
            length = 0;
            id = 0;
            flags |= FlagErrorFrame;
        }
        if (msg.flags & XL_CAN_MSG_FLAG_OVERRUN)
            flags |= FlagHardwareOverrun;
        if (msg.flags & XL_CAN_MSG_FLAG_NERR)
            flags |= FlagFormError;
        if (msg.flags & XL_CAN_MSG_FLAG_WAKEUP)
            flags |= FlagWakeUp;
        if (msg.flags & XL_CAN_MSG_FLAG_REMOTE_FRAME)
            flags |= FlagRemote;
        if (msg.flags & XL_CAN_MSG_FLAG_TX_COMPLETED)
            flags |= FlagTransmitAck;
        if (msg.flags & XL_CAN_MSG_FLAG_TX_REQUEST)
            flags |= FlagTransmitRequest;
        return ReadOk;
    }
}

quint32 XlCANChannel::getSendableFrameKinds()
{
    return FrameRemote | FrameWakeUp;
}

KyCANFlags::SendResult XlCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                           int timeoutInMs)
{
    QMutexLocker lock(&m_mutex);
    const XLportHandle port = m_port.load();
    if (port == XL_INVALID_PORTHANDLE) {
        setError(QStringLiteral("CAN channel is not open"));
        return SendNotOnBus;
    }
    // Bit 31 is the extended mark of the XL id, not part of the identifier:
    // it is cleared, and what is left must fit the frame.
    id &= ~XL_CAN_EXT_MSG_ID;
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    const bool remote = (flags & FlagRemote) != 0;
    const bool wakeUp = (flags & FlagWakeUp) != 0;
    quint32 xlId = id;
    if (extended)
        xlId |= XL_CAN_EXT_MSG_ID;
    const XlLibrary& xl = m_driver->library();
    XLcanTxEvent fdEvent;
    const bool fd = m_fdMode.load();
    if (fd) {
        const int code = fdDlcCode(length);
        if ((length > 8 && !(flags & FlagCanFd)) || code < 0) {
            setError(QStringLiteral("XL send: Invalid DLC '%1'").arg(length));
            return SendInvalidParameter;
        }
        std::memset(&fdEvent, 0, sizeof(fdEvent));
        fdEvent.tag = XL_CAN_EV_TAG_TX_MSG;
        fdEvent.transId = 0xFFFF;
        s_xl_can_tx_msg& msg = fdEvent.tagData.canMsg;
        msg.canId = xlId;
        if (flags & FlagCanFd)
            msg.msgFlags |= XL_CAN_TXMSG_FLAG_EDL;
        if (flags & FlagBitRateSwitch)
            msg.msgFlags |= XL_CAN_TXMSG_FLAG_BRS;
        // A remote request carries its DLC and no data.
        if (remote)
            msg.msgFlags |= XL_CAN_TXMSG_FLAG_RTR;
        if (wakeUp)
            msg.msgFlags |= XL_CAN_TXMSG_FLAG_WAKEUP;
        msg.dlc = uint8_t(code);
        if (length && !remote)
            std::memcpy(msg.data, data, length);
    } else {
        // A classic channel sends classic frames only: nothing is cut to fit.
        if (flags & FlagCanFd) {
            setError(QStringLiteral("XL send: CAN FD frame on a channel not open in CAN FD mode"));
            return SendInvalidParameter;
        }
        if (length > 8) {
            setError(QStringLiteral("XL send: Invalid DLC '%1'").arg(length));
            return SendInvalidParameter;
        }
        m_txEvent.tag = XL_TRANSMIT_MSG;
        s_xl_can_msg& msg = m_txEvent.tagData.msg;
        msg.id = xlId;
        msg.dlc = uint16_t(length);
        msg.flags = 0;
        if (flags & FlagTransmitAck)
            msg.flags |= XL_CAN_MSG_FLAG_TX_COMPLETED;
        if (flags & FlagTransmitRequest)
            msg.flags |= XL_CAN_MSG_FLAG_TX_REQUEST;
        if (remote)
            msg.flags |= XL_CAN_MSG_FLAG_REMOTE_FRAME;
        if (wakeUp)
            msg.flags |= XL_CAN_MSG_FLAG_WAKEUP;
        std::memset(msg.data, 0, sizeof(msg.data));
        if (length && !remote)
            std::memcpy(msg.data, data, length);
    }
    const auto transmit = [&]() -> XLstatus {
        if (fd) {
            unsigned sent = 0;
            return xl.xlCanTransmitEx(port, m_accessMask, 1, &sent, &fdEvent);
        }
        unsigned count = 1;
        return xl.xlCanTransmit(port, m_accessMask, &count, &m_txEvent);
    };
    XLstatus status = transmit();
    if (status == XL_ERR_QUEUE_IS_FULL) {
        if (timeoutInMs == 0)
            return SendQueueFull;
        // The notification also stays raised while received events wait in
        // the port's queue, so a wake does not mean room: try again after
        // every wake (at most 1 ms apart) until the time-out.
        QElapsedTimer waited;
        waited.start();
        while (status == XL_ERR_QUEUE_IS_FULL) {
            const qint64 left = timeoutInMs < 0 ? 1 : timeoutInMs - waited.elapsed();
            if (left <= 0)
                return SendTimeout;
            if (waitForNotification(int(qMin<qint64>(left, 1))))
                QThread::usleep(100); // raised for received events: let the bus move
            status = transmit();
        }
    }
    if (status != XL_SUCCESS) {
        const QString text = QStringLiteral("XL send error %1 - '%2'").arg(status).arg(xl.errorText(status));
        setError(text);
        qCDebug(lcVectorXl) << "XL tx error:" << text;
        return SendNotOnBus;
    }
    return SendOk;
}

bool XlCANChannel::readSyncTimeInUs(qint64& timeInUs)
{
    const XlLibrary& xl = m_driver->library();
    XLuint64 ns = 0;
    const XLstatus status = xl.xlGetSyncTime(m_port.load(), &ns);
    if (status != XL_SUCCESS) {
        setError(QStringLiteral("XL get sync time failed %1 - '%2'").arg(status).arg(xl.errorText(status)));
        return false;
    }
    timeInUs = qint64(ns / 1000) - m_timeBase.load();
    return true;
}

bool XlCANChannel::adjustTimeDrift(bool reset)
{
    if (!reset)
        return true;
    m_timeBase.store(0);
    qint64 now = 0;
    if (!readSyncTimeInUs(now))
        return false;
    m_timeBase.store(now);
    return true;
}

void XlCANChannel::synchToTimer(KyTimerBase* timer)
{
    if (!timer)
        return;
    // The sync time since the base, between two readings of the clock: the
    // base moves by its difference to their middle, so that from now on the
    // channel's time is the clock's (off by half the read at most).
    const qint64 clockBefore = timer->elapsedInUs();
    qint64 sinceBase = 0;
    if (!readSyncTimeInUs(sinceBase))
        return;
    const qint64 clockNow = clockBefore + (timer->elapsedInUs() - clockBefore) / 2;
    m_timeBase.store(m_timeBase.load() + sinceBase - clockNow);
}

qint64 XlCANChannel::getCurrentTimeInUs()
{
    qint64 now = 0;
    return readSyncTimeInUs(now) ? now : -1;
}

int XlCANChannel::getBusLoad()
{
    QMutexLocker lock(&m_mutex);
    const int bitRate = m_arbitrationBitRate.load();
    if (!m_clock || bitRate <= 0)
        return 0;
    const qint64 t = m_clock->elapsedInMs();
    const qint64 bits = m_loadBits.exchange(0);
    const qint64 load = (bits * 100000) / (qint64(bitRate) * qMax<qint64>(t - m_loadTimeInMs, 1));
    m_loadTimeInMs = t;
    return int(qMin<qint64>(load, 100));
}

KyCANDriver* XlCANChannel::getDriver()
{
    return m_driver;
}
