// Kelo LIN channel: commands, reads and writes on the callers' threads,
// record handlers on the interface's USB event thread.
#include "kykelolinchannel.h"

#include "kykelocandriver.h"
#include "kykelolindriver.h"
#include "kykelolog.h"
#include "kykelousbdevice.h"


#include <algorithm>
#include <cstring>

using namespace KyKelo;

namespace {
constexpr quint32 FlagParity = 0x21, FlagChecksum = 0x22, FlagClassic = 0x2000, FlagNoData = 0x04,
                  LinFlagSwOverrun = 0x400;
const char* const ChPrefix = "ERROR(KeloUSB) Ch";
const char* const LinPrefix = "ERROR(KeloUSB) LIN-Ch";
} // namespace

KyKeloLINChannel::KyKeloLINChannel(int hwChannel, int number, KyKeloUSBDevice* interface)
    : m_hwChannel(hwChannel),
      m_number(number),
      m_interface(interface),
      m_name(interface->getObjectText()),
      m_serial(interface->getSerialNumber())
{
    std::memset(m_rx, 0, sizeof(m_rx));
}

KyKeloLINChannel::~KyKeloLINChannel()
{
    if (m_openCount.load() > 0)
        close();
}

void KyKeloLINChannel::forgetInterface()
{
    m_interface = nullptr;
}

void KyKeloLINChannel::setError(const QString& text)
{
    m_lastError.set(text);
}

QString KyKeloLINChannel::getLastErrorString()
{
    return m_lastError.text();
}

const QString KyKeloLINChannel::getObjectText()
{
    return QStringLiteral("%1 LIN%2 (%3)").arg(m_name).arg(m_number).arg(m_serial);
}

quint64 KyKeloLINChannel::getSerialNumber()
{
    return m_serial;
}

KyLINDriver* KyKeloLINChannel::getDriver()
{
    return m_interface && m_interface->getDriver() ? m_interface->getDriver()->linDriver() : nullptr;
}

bool KyKeloLINChannel::isOpen()
{
    if (m_openCount.load() <= 0 || !m_interface) {
        setError(QStringLiteral("LIN Channel %1 is not open").arg(m_hwChannel));
        return false;
    }
    return true;
}

bool KyKeloLINChannel::command(const Record& record, const char* prefix, const char* failure)
{
    if (!m_interface) {
        setError(QStringLiteral("LIN Channel %1 has no interface").arg(m_hwChannel));
        return false;
    }
    Record reply;
    if (m_interface->request(record, reply))
        return true;
    setError(m_interface->getLastErrorString());
    qCCritical(kyKelo).noquote() << QString::fromLatin1(prefix) + QString::number(m_hwChannel)
                    + QString::fromLatin1(failure) + getLastErrorString();
    return false;
}

bool KyKeloLINChannel::open(bool master)
{
    if (m_openCount.fetch_add(1) + 1 >= 2) {
        m_openCount.fetch_sub(1);
        setError(QStringLiteral("LIN Channel %1 is already open").arg(m_hwChannel));
        return false;
    }
    if (!m_interface || !m_interface->open()) {
        m_openCount.fetch_sub(1);
        setError(m_interface ? m_interface->getLastErrorString() : QStringLiteral("Kelo interface is gone"));
        return false;
    }
    {
        QMutexLocker lock(&m_rxLock);
        m_rxRead = m_rxWrite = 0;
        m_dropped = false;
    }
    if (!command(linOpen(uint8_t(m_hwChannel), uint8_t(m_interface->getClockKHz() / 1000), master), ChPrefix,
                 " failed to open Kelo LIN channel: ")) {
        close();
        return false;
    }
    m_master.store(master);
    QMutexLocker lock(&m_txLock);
    m_pending = false;
    return true;
}

bool KyKeloLINChannel::close()
{
    if (m_openCount.load() <= 0) {
        setError(QStringLiteral("LIN Channel %1 is not open").arg(m_hwChannel));
        return true;
    }
    busOff();
    m_onBus.store(false);
    command(channelCommand(CmdLinClose, uint8_t(m_hwChannel)), ChPrefix, " failed to close Kelo LIN channel: ");
    m_master.store(false);
    m_autoBaud.store(false);
    if (m_interface)
        m_interface->close();
    m_openCount.fetch_sub(1);
    QMutexLocker lock(&m_txLock);
    m_pending = false;
    m_txCondition.wakeAll();
    return true;
}

bool KyKeloLINChannel::busOn()
{
    if (!isOpen()
        || !command(channelCommand(CmdLinBusOn, uint8_t(m_hwChannel)), LinPrefix, " failed to go bus on: "))
        return false;
    m_onBus.store(true);
    return true;
}

bool KyKeloLINChannel::busOff()
{
    if (!isOpen())
        return false;
    // Off the bus even when the interface did not answer: nothing is sent
    // until the next bus-on.
    m_onBus.store(false);
    return command(channelCommand(CmdLinBusOff, uint8_t(m_hwChannel)), LinPrefix, " failed to go bus off: ");
}

int KyKeloLINChannel::checkCanSend()
{
    if (m_openCount.load() <= 0 || !m_interface) {
        setError(QStringLiteral("LIN Channel %1 is not open").arg(m_hwChannel));
        return NotOnBus;
    }
    // The interface drops what an off-bus channel sends, without a
    // transmit-done record.
    if (!m_onBus.load()) {
        setError(QStringLiteral("LIN Channel %1 is not on bus").arg(m_hwChannel));
        return NotOnBus;
    }
    return Ok;
}

bool KyKeloLINChannel::setBitRate(int bitsPerSecond)
{
    if (!isOpen())
        return false;
    if (bitsPerSecond == 0 && m_master.load()) {
        setError(QStringLiteral("ERROR: Lin-Ch ") + QString::number(m_hwChannel)
                 + QStringLiteral(" auto-baud is only supported for LIN slaves"));
        return false;
    }
    if (!command(linBitRate(uint8_t(m_hwChannel), uint16_t(bitsPerSecond)), LinPrefix, " failed to set bitrate "))
        return false;
    m_autoBaud.store(bitsPerSecond == 0);
    return true;
}

bool KyKeloLINChannel::checkFrame(quint32 id, quint32 length)
{
    // The records carry 6 identifier bits and 8 data bytes: anything more
    // would be answered or sent cut to fit.
    if (!isValidId(id)) {
        setError(invalidIdText(id));
        return false;
    }
    if (length > quint32(MaxDataLength)) {
        setError(invalidLengthText(length));
        return false;
    }
    return true;
}

bool KyKeloLINChannel::setResponse(quint32 id, const quint8* data, quint32 length, quint32 flags)
{
    return checkFrame(id, length) && isOpen()
            && command(linResponse(uint8_t(m_hwChannel), uint8_t(id), flags, data, length), LinPrefix,
                       " failed to update slave response ");
}

bool KyKeloLINChannel::clearResponse(quint32 id)
{
    return checkFrame(id, 0) && isOpen()
            && command(linClearResponse(uint8_t(m_hwChannel), uint8_t(id)), LinPrefix,
                       " failed to clear slave response ");
}

bool KyKeloLINChannel::clearAllResponses()
{
    return isOpen()
            && command(channelCommand(CmdLinClearAll, uint8_t(m_hwChannel)), LinPrefix,
                       " failed to clear slave responses ");
}

int KyKeloLINChannel::transmit(const Record& record, int timeoutInMs, bool logTimeout, bool header)
{
    {
        QMutexLocker lock(&m_txLock);
        if (m_pending)
            m_txCondition.wait(&m_txLock, quint64(std::max(0, timeoutInMs)));
        if (m_pending) {
            if (logTimeout)
                qCDebug(kyKelo) << "LIN send timeout";
            return Timeout;
        }
        m_pending = true;
        m_staged = record;
        if (header)
            std::memset(m_staged.b + 16, 0, 16);
    }
    if (header)
        qCDebug(kyKelo) << "Send master request" << m_hwChannel;
    if (command(record, LinPrefix, " failed transmit "))
        return Ok;
    QMutexLocker lock(&m_txLock);
    m_pending = false;
    m_txCondition.wakeOne();
    return NotOnBus;
}

int KyKeloLINChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs)
{
    if (!checkFrame(id, length))
        return InvalidLength;
    if (const int refused = checkCanSend())
        return refused;
    return transmit(linMasterFrame(uint8_t(m_hwChannel), uint8_t(id), flags, data, length), timeoutInMs, true,
                    false);
}

int KyKeloLINChannel::requestFrame(quint32 id)
{
    return requestFrame(id, 0);
}

int KyKeloLINChannel::requestFrame(quint32 id, quint32 value)
{
    if (!checkFrame(id, 0))
        return InvalidLength;
    if (const int refused = checkCanSend())
        return refused;
    return transmit(linHeader(uint8_t(m_hwChannel), uint8_t(id), value), 100, false, true);
}

int KyKeloLINChannel::sendWakeUp(int)
{
    return NotOnBus;
}

void KyKeloLINChannel::storeFrame(const uint8_t* r)
{
    QMutexLocker lock(&m_rxLock);
    const int waiting = (m_rxWrite - m_rxRead + RxSlots) % RxSlots;
    if (waiting >= RxSlots - 1) {
        qCDebug(kyKelo) << "KeloLIN-Ch" << m_hwChannel << "Kelo: RX buffer overflow" << waiting;
        m_dropped = true;
        return;
    }
    std::memcpy(m_rx[m_rxWrite], r, 32);
    m_rxWrite = (m_rxWrite + 1) % RxSlots;
    m_rxCondition.wakeOne();
}

void KyKeloLINChannel::onFrame(const uint8_t* r)
{
    storeFrame(r);
}

void KyKeloLINChannel::onTransmitDone(const uint8_t* r)
{
    QMutexLocker lock(&m_txLock);
    if (!m_pending)
        return;
    if (m_staged.b[3] == 0) {
        const int n = std::min<int>(m_staged.b[8], 8);
        uint8_t echo[32] = {};
        echo[0] = r[0];
        echo[1] = r[1];
        echo[3] = r[3] | 0x40;
        echo[4] = linProtectedId(m_staged.b[2]);
        echo[5] = linClassicChecksum(m_staged.b + 10, n);
        std::memcpy(echo + 6, r + 4, 8);
        std::memcpy(echo + 14, r + 12, 8);
        std::memcpy(echo + 22, m_staged.b + 10, 8);
        echo[30] = m_staged.b[8];
        lock.unlock();
        storeFrame(echo);
        lock.relock();
    }
    m_pending = false;
    m_txCondition.wakeOne();
}

void KyKeloLINChannel::restart()
{
    command(channelCommand(CmdLinRestart, uint8_t(m_hwChannel)), LinPrefix, " failed to go bus on: ");
}

int KyKeloLINChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& timeInUs,
                           int timeoutInMs)
{
    if (m_openCount.load() <= 0)
        return NotOpen;
    uint8_t r[32];
    bool dropped;
    {
        QMutexLocker lock(&m_rxLock);
        if (m_rxRead == m_rxWrite)
            m_rxCondition.wait(&m_rxLock, quint64(std::max(0, timeoutInMs)));
        if (m_rxRead == m_rxWrite)
            return Timeout;
        std::memcpy(r, m_rx[m_rxRead], 32);
        std::memset(m_rx[m_rxRead], 0, 32);
        m_rxRead = (m_rxRead + 1) % RxSlots;
        dropped = m_dropped;
        m_dropped = false;
    }
    const quint32 frameId = r[4] & 0x3F;
    quint32 f = r[3];
    if (dropped)
        f |= LinFlagSwOverrun; // frames were lost before this one
    if (r[4] != linProtectedId(uint8_t(frameId))) {
        f |= FlagParity;
        if (m_autoBaud.load())
            restart();
    }
    const quint32 n = std::min<quint32>(r[30], 8);
    id = frameId;
    length = n;
    timeInUs = qint64(get64(r + 14) / 70u);
    std::memcpy(data, r + 22, 8);
    if (r[3] & FlagNoData) {
        flags = f;
        return Ok;
    }
    if (linEnhancedChecksum(r[4], r + 22, int(n)) == r[5]) {
        flags = f;
        return Ok;
    }
    if (linClassicChecksum(r + 22, int(n)) == r[5]) {
        flags = f | FlagClassic;
        return Ok;
    }
    flags = f | FlagChecksum;
    if (m_autoBaud.load())
        restart();
    return Ok;
}
