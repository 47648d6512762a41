// Kelo CAN channel: commands and reads/writes on the callers' threads,
// record handlers on the interface's USB event thread.
#include "kykelocanchannel.h"

#include "kykelobittiming.h"
#include "kykelocandriver.h"
#include "kykelolog.h"
#include "kykelorecord.h"
#include "kykelousbdevice.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cstring>

using namespace KyKelo;

namespace {

const char* const InvalidFdLengthText =
    "Invalid parameter, allowed data length can be one of the following 0-8, 12, 16, 20, 24, 32, 48, 64.";

constexpr quint32 FlagStd = 0x2, FlagExt = 0x4, FlagErrorFrame = 0x10020, FlagEcho = 0x40, FlagHwOverrun = 0x200,
                  FlagSwOverrun = 0x400, FlagFd = 0x80000, FlagBrs = 0x100000, FlagNonIso = 0x100000,
                  FlagShared = 0x80000000u;
constexpr quint32 OverrunMark = 0x100;
} // namespace

KyKeloCANChannel::KyKeloCANChannel(int index, KyKeloUSBDevice* interface)
    : m_index(index),
      m_interface(interface),
      m_name(interface->getObjectText()),
      m_serial(interface->getSerialNumber())
{
    std::memset(m_fdStage, 0, sizeof(m_fdStage));
}

KyKeloCANChannel::~KyKeloCANChannel()
{
    if (m_openCount.load() > 0)
        close();
}

void KyKeloCANChannel::forgetInterface()
{
    m_interface = nullptr;
}

const QString KyKeloCANChannel::getObjectText()
{
    return QStringLiteral("%1 Ch%2 (%3)").arg(m_name).arg(m_index + 1).arg(m_serial);
}

bool KyKeloCANChannel::isOpen()
{
    if (m_openCount.load() <= 0 || !m_interface) {
        setError(QStringLiteral("CAN Channel %1 is not open").arg(m_index));
        return false;
    }
    return true;
}

bool KyKeloCANChannel::command(const Record& record, Record& reply, const char* failure)
{
    if (!m_interface) {
        setError(QStringLiteral("CAN Channel %1 has no interface").arg(m_index));
        return false;
    }
    if (m_interface->request(record, reply))
        return true;
    setError(m_interface->getLastErrorString());
    qCCritical(kyKelo).noquote() << QStringLiteral("ERROR(KeloUSB) Ch") + QString::number(m_index)
                    + QString::fromLatin1(failure) + getLastErrorString();
    return false;
}

quint32 KyKeloCANChannel::getCapabilities()
{
    return m_index <= 3 ? 0x1800D7u : 0xD7u;
}

quint64 KyKeloCANChannel::getSerialNumber()
{
    return quint64(m_index) + quint64(m_serial) * 256u;
}

KyCANDriver* KyKeloCANChannel::getDriver()
{
    return m_interface ? static_cast<KyCANDriver*>(m_interface->getDriver()) : nullptr;
}

void KyKeloCANChannel::clearPendingTx()
{
    QMutexLocker lock(&m_txLock);
    std::memset(m_tx, 0, sizeof(m_tx));
    m_txRead = m_txWrite = 0;
    m_outstanding = 0;
    m_transactionCounter = 0;
    m_txCondition.wakeAll();
}

bool KyKeloCANChannel::open(quint32 flags)
{
    if (m_openCount.fetch_add(1) + 1 >= 2) {
        m_openCount.fetch_sub(1);
        setError(QStringLiteral("CAN Channel %1 is already open").arg(m_index));
        return false;
    }
    if (flags & FlagShared) {
        m_openCount.fetch_sub(1);
        setError(QStringLiteral("Shared mode not supported on this CAN channel"));
        return false;
    }
    {
        QMutexLocker lock(&m_rxLock);
        m_rxRead = m_rxWrite = 0;
    }
    clearPendingTx();
    if (!m_interface || !m_interface->open()) {
        m_openCount.fetch_sub(1);
        setError(m_interface ? m_interface->getLastErrorString() : QStringLiteral("Kelo interface is gone"));
        return false;
    }
    m_fdMode.store((flags & FlagFd) != 0);
    Record reply;
    if (!command(canOpen(uint8_t(m_index), uint8_t(m_interface->getClockKHz() / 1000), flags & FlagFd,
                         flags & FlagNonIso),
                 reply, " failed to open Kelo CAN channel: ")) {
        close();
        return false;
    }
    const CanOpenReply o = readCanOpenReply(reply);
    m_startTimeUs = o.startTimeUs;
    m_maxOutstanding = o.maxOutstanding;
    m_divisor = o.divisor;
    m_driftTracked.store(0);
    m_lastDeviceTimeInUs = 0;
    qCDebug(kyKelo) << "Kelo - max outstanding TX:" << m_maxOutstanding;
    qCDebug(kyKelo) << "Base clock divisor:" << m_divisor;
    const quint32 fw = m_interface->getFirmwareVersion();
    if (fw >= 0x10024)
        return true;
    const QString text = QStringLiteral("Firmware version (%1.%2.%3) not supported, please update the Kelo Tetrado "
                                        "firmware version 1.0.24 or later")
                                 .arg((fw >> 16) & 0xFF, 0, 16)
                                 .arg((fw >> 8) & 0xFF, 0, 16)
                                 .arg(fw & 0xFF, 0, 16);
    close();
    setError(text);
    return false;
}

bool KyKeloCANChannel::close()
{
    if (m_openCount.load() <= 0) {
        setError(QStringLiteral("CAN Channel %1 is not open").arg(m_index));
        return true;
    }
    if (m_interface) {
        Record reply;
        qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "Bus Off";
        command(channelCommand(CmdCanBusOff, uint8_t(m_index)), reply, " failed to go bus off: ");
        command(channelCommand(CmdCanClose, uint8_t(m_index)), reply, " failed to close Kelo CAN channel: ");
    }
    m_onBus.store(false);
    m_fdMode.store(false);
    m_bitRate.store(0);
    if (m_interface)
        m_interface->close();
    m_openCount.fetch_sub(1);
    {
        QMutexLocker lock(&m_txLock);
        m_txCondition.wakeAll();
    }
    return true;
}

bool KyKeloCANChannel::busOn()
{
    if (!isOpen())
        return false;
    qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "Bus On";
    Record reply;
    if (!command(channelCommand(CmdCanBusOn, uint8_t(m_index)), reply, " failed to go bus on: "))
        return false;
    m_busLoadBase = KyTimerBase::getCurrentTimeInUs();
    m_busLoadBits.store(0);
    m_onBus.store(true);
    return true;
}

bool KyKeloCANChannel::busOff()
{
    if (!isOpen())
        return false;
    qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "Bus Off";
    // Off the bus even when the interface did not answer: nothing is sent
    // until the next bus-on.
    m_onBus.store(false);
    Record reply;
    return command(channelCommand(CmdCanBusOff, uint8_t(m_index)), reply, " failed to go bus off: ");
}

bool KyKeloCANChannel::setBusParameters(int bitRate, int samplePoint, int sjw)
{
    if (!isOpen())
        return false;
    Record r;
    if (m_index <= 3) {
        if (sjw < 1 || sjw > 128) {
            setError(QStringLiteral("ERROR: Invalid SJW %1, must be >= 1 and <= 128").arg(sjw));
            return false;
        }
        BitTiming t;
        if (!computeBitTiming(quint32(bitRate), samplePoint, TimingNominal, t)) {
            setError(QStringLiteral("Unsupported bitrate: %1 SP: %2").arg(bitRate).arg(samplePoint));
            return false;
        }
        r = canBitTiming(uint8_t(m_index), t.prescaler, t.tseg1, t.tseg2, sjw);
    } else {
        if (bitRate == 1000000) {
            setError(QStringLiteral("1Mbit bitrate is not supported on this channel"));
            return false;
        }
        if (bitRate == 10000) {
            setError(QStringLiteral("10kps bitrate is not supported on this channel"));
            return false;
        }
        if (sjw < 1 || sjw > 4) {
            setError(QStringLiteral("ERROR: Invalid SJW, must be >= 1 and <= 4"));
            return false;
        }
        BitTiming t;
        bool clock35 = true;
        if (!computeBitTiming(quint32(bitRate), samplePoint, TimingEcan35, t)) {
            clock35 = false;
            if (!computeBitTiming(quint32(bitRate), samplePoint, TimingEcan17_5, t)) {
                setError(QStringLiteral("[ECAN] Unsupported bitrate: %1 SP: %2").arg(bitRate).arg(samplePoint));
                return false;
            }
        }
        r = canBitTimingEcan(uint8_t(m_index), clock35, t.prescaler, t.tseg1, t.tseg2, sjw);
    }
    qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "Bus params" << r.b[3] << r.b[4] << r.b[5] << r.b[6];
    Record reply;
    if (!command(r, reply, " failed set bit timings: "))
        return false;
    m_bitRate.store(bitRate);
    return true;
}

bool KyKeloCANChannel::setBusParametersFd(int dataBitRate, int samplePoint, int sjw)
{
    if (!isOpen())
        return false;
    if (sjw < 1 || sjw > 16) {
        setError(QStringLiteral("ERROR: Invalid SJW %1, must be >= 1 and <= 16").arg(sjw));
        return false;
    }
    BitTiming t;
    if (!computeBitTiming(quint32(dataBitRate), samplePoint, TimingData, t)) {
        setError(QStringLiteral("Unsupported data-bitrate: %1 SP: %2").arg(dataBitRate).arg(samplePoint));
        return false;
    }
    Record r;
    if (!canDataBitTiming(r, uint8_t(m_index), quint32(dataBitRate), t.prescaler, t.tseg1, t.tseg2, sjw)) {
        setError(QStringLiteral("Unsupported data-bitrate %1").arg(dataBitRate));
        return false;
    }
    qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "Bus params" << r.b[3] << r.b[4] << r.b[5] << r.b[6];
    Record reply;
    return command(r, reply, " failed set data bit timings: ");
}

bool KyKeloCANChannel::setDriverMode(int mode)
{
    if (!isOpen())
        return false;
    if (mode == 0 || mode == 8) {
        setError(QStringLiteral("Unsupported OP-mode %1").arg(mode));
        return false;
    }
    uint8_t b3 = 0;
    if (mode == 1)
        b3 = 2;
    else if (mode == 4)
        b3 = m_fdMode.load() ? 1 : 0;
    Record reply;
    return command(canDriverMode(uint8_t(m_index), b3), reply, "");
}

// ---- receive ------------------------------------------------------------------------

void KyKeloCANChannel::storeFrame(uint64_t ticks, quint32 id, quint32 flags, quint32 length, const uint8_t* data)
{
    QMutexLocker lock(&m_rxLock);
    const int next = (m_rxWrite + 1) % RxSlots;
    if (next == m_rxRead) {
        // Full: the frame is dropped and the next one the reader takes says so.
        m_rx[m_rxRead].flags |= OverrunMark;
        return;
    }
    RxEntry& e = m_rx[m_rxWrite];
    e.ticks = ticks;
    e.id = id;
    e.flags = flags;
    e.length = std::min<quint32>(length, 64);
    std::memcpy(e.data, data, e.length);
    m_rxWrite = next;
    if (m_rxWaiters > 0)
        m_rxCondition.wakeOne();
}

void KyKeloCANChannel::onClassicFrame(const uint8_t* r)
{
    const uint64_t ticks = (uint64_t(get32(r + 22)) << 32) | get32(r + 8);
    storeFrame(ticks, get32(r + 4), r[3], std::min<quint32>(r[20], 8), r + 12);
}

void KyKeloCANChannel::onFDFramePart1(const uint8_t* r)
{
    if (r[30] <= 18) {
        storeFrame(get32(r + 8), get32(r + 4), r[3], r[30], r + 12);
        return;
    }
    std::memcpy(m_fdStage[0], r, 32);
}

void KyKeloCANChannel::onFDFramePart2(const uint8_t* r)
{
    const uint8_t* p1 = m_fdStage[0];
    const quint32 length = std::min<quint32>(p1[30], 64);
    if (length > 46) {
        std::memcpy(m_fdStage[1], r, 32);
        return;
    }
    uint8_t data[64] = {};
    std::memcpy(data, p1 + 12, 18);
    if (length > 18)
        std::memcpy(data + 18, r + 4, length - 18);
    storeFrame(get32(p1 + 8), get32(p1 + 4), p1[3], length, data);
}

void KyKeloCANChannel::onFDFramePart3(const uint8_t* r)
{
    const uint8_t* p1 = m_fdStage[0];
    const quint32 length = std::min<quint32>(p1[30], 64);
    if (length >= 46) {
        uint8_t data[64] = {};
        std::memcpy(data, p1 + 12, 18);
        std::memcpy(data + 18, m_fdStage[1] + 4, 28);
        std::memcpy(data + 46, r + 4, length - 46);
        storeFrame(get32(p1 + 8), get32(p1 + 4), p1[3], length, data);
    }
    std::memset(m_fdStage, 0, sizeof(m_fdStage));
}

KyCANFlags::ReadResult KyKeloCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                              qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    RxEntry e;
    {
        QMutexLocker lock(&m_rxLock);
        if (m_rxRead == m_rxWrite && timeoutInMs > 0) {
            ++m_rxWaiters;
            m_rxCondition.wait(&m_rxLock, quint64(timeoutInMs));
            --m_rxWaiters;
        }
        if (m_rxRead == m_rxWrite) {
            lock.unlock();
            onReadTimeoutCheck();
            return ReadTimeout;
        }
        e = m_rx[m_rxRead];
        m_rx[m_rxRead].flags = 0;
        m_rxRead = (m_rxRead + 1) % RxSlots;
    }
    quint32 out = 0;
    int overhead = 44;
    if (e.flags & RecExtended) {
        out |= FlagExt;
        overhead = 63;
    } else if (e.flags & RecStandard) {
        out |= FlagStd;
    }
    if (e.flags & RecError)
        out |= FlagErrorFrame | (e.flags & 0xFF00);
    if (e.flags & RecOverrun)
        out |= FlagHwOverrun;
    if (e.flags & OverrunMark)
        out |= FlagSwOverrun;
    if (e.flags & RecEcho)
        out |= FlagEcho;
    if (e.flags & RecRemote)
        out |= FrameRemote;
    const bool fd = m_fdMode.load();
    if (fd && (e.flags & RecFd))
        out |= FlagFd;
    if (fd && (e.flags & RecBrs))
        out |= FlagBrs;
    const quint32 n = std::min<quint32>(e.length, fd ? 64 : 8);
    m_busLoadBits.fetch_add(qint64(n) * 8 + overhead);
    // Every frame, error frames included, carries the time of its record.
    const qint64 deviceTime = qint64(e.ticks / m_divisor);
    id = e.id;
    length = n;
    flags = out;
    std::memcpy(data, e.data, n);
    deviceTimeInUs = deviceTime;
    timeInUs = caluclateTimeStamp(deviceTime);
    return ReadOk;
}

// ---- transmit ---------------------------------------------------------------------------

bool KyKeloCANChannel::waitForTxSpace(int& timeoutInMs)
{
    QElapsedTimer timer;
    timer.start();
    auto pending = [this] { return (m_txWrite - m_txRead + TxSlots) % TxSlots; };
    while (pending() >= m_maxOutstanding) {
        const qint64 left = timeoutInMs - timer.elapsed();
        if (left <= 0 || !m_txCondition.wait(&m_txLock, quint64(left)))
            break;
        if (m_openCount.load() <= 0)
            break;
    }
    timeoutInMs = int(std::max<qint64>(0, timeoutInMs - timer.elapsed()));
    return pending() < m_maxOutstanding;
}

KyCANFlags::SendResult KyKeloCANChannel::sendRecords(const Record* records, int count, const TxEntry& entry,
                                                     int timeoutInMs)
{
    // Under the TX lock.
    m_outstanding += 1;
    if (m_outstanding >= m_maxOutstanding) {
        if (timeoutInMs < 1) {
            setError(QStringLiteral("Transmit request buffer overflow"));
            m_outstanding -= 1;
            return SendQueueFull;
        }
        if (!waitForTxSpace(timeoutInMs)) {
            setError(QStringLiteral("Timeout request waiting for space in transmit buffer"));
            m_outstanding -= 1;
            return SendTimeout;
        }
    }
    KyKeloUSBDevice* interface = m_interface;
    for (int i = 0; i < count; ++i) {
        if (!interface || !interface->sendFrameRecord(records[i], timeoutInMs)) {
            setError(interface ? interface->getLastErrorString() : QStringLiteral("Kelo interface is gone"));
            m_outstanding -= 1;
            return SendNotOnBus;
        }
    }
    m_tx[m_txWrite] = entry;
    m_txWrite = (m_txWrite + 1) % TxSlots;
    if (m_txWrite == m_txRead)
        m_txRead = (m_txRead + 1) % TxSlots; // full: the oldest entry goes
    return SendOk;
}

quint32 KyKeloCANChannel::getSendableFrameKinds()
{
    return FrameRemote;
}

KyCANFlags::SendResult KyKeloCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                               int timeoutInMs)
{
    if (m_openCount.load() <= 0 || !m_interface) {
        setError(QStringLiteral("CAN Channel %1 is not open").arg(m_index));
        return SendNotOnBus;
    }
    if (flags & FlagFd) {
        if (!m_fdMode.load()) {
            setError(QStringLiteral("Invalid parameter, CAN Channel %1 is not open in CAN FD mode").arg(m_index));
            return SendInvalidParameter;
        }
        if (!isValidCanFdLength(length)) {
            setError(QLatin1String(InvalidFdLengthText));
            return SendInvalidParameter;
        }
    } else if (length > 8) {
        setError(QStringLiteral("Invalid parameter, a classic CAN frame holds at most 8 bytes"));
        return SendInvalidParameter;
    }
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    // The interface drops what an off-bus channel sends, without an
    // acknowledgement.
    if (!m_onBus.load()) {
        setError(QStringLiteral("CAN Channel %1 is not on bus").arg(m_index));
        return SendNotOnBus;
    }
    if (flags & FlagFd)
        return writeFD(id, data, length, extended, flags, timeoutInMs);
    quint32 recordFlags = extended ? RecExtended : RecStandard;
    // A remote request goes out with its DLC and no data; its echo too.
    static const quint8 noData[8] = {};
    if (flags & FrameRemote) {
        recordFlags |= RecRemote;
        data = noData;
    }
    QMutexLocker lock(&m_txLock);
    const quint8 tid = quint8(m_transactionCounter & 0x7F);
    m_transactionCounter += 1;
    const Record r = classicTx(tid, id, recordFlags, length, uint8_t(m_index), data);
    TxEntry entry;
    entry.id = id;
    entry.recordFlags = recordFlags;
    entry.transactionId = tid;
    entry.length = length;
    std::memset(entry.data, 0, sizeof(entry.data));
    std::memcpy(entry.data, data, entry.length);
    return sendRecords(&r, 1, entry, timeoutInMs);
}

KyCANFlags::SendResult KyKeloCANChannel::writeFD(quint32 id, const quint8* data, quint32 length, bool extended,
                                                 quint32 flags, int timeoutInMs)
{
    quint32 recordFlags = RecFd | (extended ? RecExtended : RecStandard);
    if (flags & FlagBrs)
        recordFlags |= RecBrs;
    QMutexLocker lock(&m_txLock);
    const quint8 tid = quint8(m_transactionCounter & 0x7F);
    m_transactionCounter += 1;
    Record parts[3];
    const int count = fdTx(parts, tid, id, recordFlags, length, uint8_t(m_index), data);
    TxEntry entry;
    entry.id = id;
    entry.recordFlags = recordFlags;
    entry.transactionId = tid;
    entry.length = length;
    std::memset(entry.data, 0, sizeof(entry.data));
    std::memcpy(entry.data, data, length);
    return sendRecords(parts, count, entry, timeoutInMs);
}

void KyKeloCANChannel::onTxAck(const uint8_t* r)
{
    TxEntry echo;
    bool matched = false;
    {
        QMutexLocker lock(&m_txLock);
        m_txCondition.wakeOne();
        const int n = (m_txWrite - m_txRead + TxSlots) % TxSlots;
        for (int i = 0; i < n; ++i) {
            TxEntry e = m_tx[m_txRead];
            m_txRead = (m_txRead + 1) % TxSlots;
            if (e.transactionId == r[2]) {
                echo = e;
                matched = true;
                m_outstanding -= 1;
                break;
            }
            qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "*** Writing back to TX fifo" << e.transactionId << r[2]
                            << Qt::hex << e.id;
            m_tx[m_txWrite] = e;
            m_txWrite = (m_txWrite + 1) % TxSlots;
        }
    }
    if (!matched) {
        qCCritical(kyKelo) << "KeloCAN-Ch" << m_index << "-- TX ack with transId: " << r[2] << " not queued";
        return;
    }
    if (r[3] & 0x20) {
        qCDebug(kyKelo) << "KeloCAN-Ch" << m_index << "TX failed, remove pending TX";
        clearPendingTx();
        return;
    }
    const uint64_t ticks = (uint64_t(get32(r + 14)) << 32) | get32(r + 8);
    storeFrame(ticks, echo.id, (echo.recordFlags & 0xFF) | RecEcho, echo.length, echo.data);
}

// ---- clock and bus load ----------------------------------------------------------------------

int KyKeloCANChannel::getBusLoad()
{
    const int bitRate = m_bitRate.load();
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    const qint64 elapsed = std::max<qint64>(1, now - m_busLoadBase);
    m_busLoadBase = now;
    const qint64 bits = m_busLoadBits.exchange(0);
    if (bitRate <= 0)
        return 0;
    return int(std::min<qint64>(100, bits * 100000000 / (qint64(bitRate) * elapsed)));
}

bool KyKeloCANChannel::getDeviceTimeInUs(qint64& time)
{
    if (!isOpen())
        return false;
    Record reply;
    if (!command(channelCommand(CmdReadClock, uint8_t(m_index)), reply, " failed to read Kelo device clock: "))
        return false;
    time = readChannelClockUs(reply);
    adjustDeviceTimerWrapAround(time);
    return true;
}

qint64 KyKeloCANChannel::getCurrentTimeInUs()
{
    if (!isOpen())
        return 0;
    qint64 t = 0;
    if (!getDeviceTimeInUs(t))
        return 0;
    return deviceClockTimeStamp(t);
}

bool KyKeloCANChannel::adjustTimeDrift(bool enable)
{
    if (!enable && m_interface && m_interface->clockAveraged())
        return false;
    if (!adjustDeviceTimeDrift(enable))
        return false;
    if (enable)
        m_driftTracked.fetch_add(1);
    return true;
}

void KyKeloCANChannel::onClockRecord(qint64 deviceUs, qint64 measuredDrift)
{
    if (m_openCount.load() <= 0 || m_driftTracked.load() <= 0)
        return;
    ajdustDeviceTimeDrift(deviceUs - qint64(m_startTimeUs) - getInitialTimeAdjustInUs(), measuredDrift);
    m_driftUpdates.fetch_add(1);
}
