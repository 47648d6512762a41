// KyFCAirDevice: open and close, the command table and the frame queues.
// Any thread.
#include "kyfcairdevice.h"

#include "kyfcaireventthread.h"
#include "kytimerbase.h"

#include <QtCore/QMutexLocker>

KyFCAirDevice::KyFCAirDevice() = default;

KyFCAirDevice::~KyFCAirDevice()
{
    // Released while still open: stopping the thread closes its port (the
    // thread owns it).
    QMutexLocker lock(&m_deviceMutex);
    stopEventThread();
}

int KyFCAirDevice::useCount() const
{
    QMutexLocker lock(const_cast<QMutex*>(&m_deviceMutex));
    return m_useCount;
}

bool KyFCAirDevice::open(QString& errorText)
{
    QMutexLocker lock(&m_deviceMutex);
    if (m_useCount == 0) {
        KyFCAirEventThread* thread = createEventThread();
        {
            QMutexLocker threadLock(&m_threadMutex);
            m_eventThread = thread;
        }
        if (thread->errorState() == KyFCAirEventThread::Failed) {
            errorText = thread->portErrorString();
            stopEventThread();
            return false;
        }
        if (!runCommand(QByteArray("\xF0\x00", 2), 0xF1, "PROT_INIT command failed", errorText)
            || !runCommand(QByteArray("\xF2\x10", 2), 0xF3, "PROT_SELECT command failed", errorText)) {
            stopEventThread();
            return false;
        }
    }
    ++m_useCount;
    return true;
}

bool KyFCAirDevice::close(QString& errorText)
{
    Q_UNUSED(errorText)
    QMutexLocker lock(&m_deviceMutex);
    if (m_useCount == 0)
        return true;
    if (--m_useCount == 0) {
        disconnectSocket();
        stopEventThread();
        dropQueues();
    }
    return true;
}

void KyFCAirDevice::stopEventThread()
{
    // Waits for a command of another thread to end first.
    QMutexLocker threadLock(&m_threadMutex);
    KyFCAirEventThread* thread = m_eventThread;
    m_eventThread = nullptr;
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}

void KyFCAirDevice::dropQueues()
{
    {
        QMutexLocker lock(&m_canMutex);
        m_canQueues.clear();
        m_canOverrun[0] = m_canOverrun[1] = false;
    }
    QMutexLocker lock(&m_linMutex);
    m_linQueue.clear();
    m_linOverrun = false;
}

bool KyFCAirDevice::runCommand(const QByteArray& bytes, int acknowledgement, const char* failText,
                               QString& errorText)
{
    QMutexLocker threadLock(&m_threadMutex);
    if (m_eventThread && m_eventThread->sendCommand(bytes, acknowledgement))
        return true;
    errorText = QString::fromLatin1(failText);
    return false;
}

namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

} // namespace

bool KyFCAirDevice::setCANBitrate(int channel, BitrateCode code, QString& errorText)
{
    return runCommand(bytesOf({0x11, ((channel + 1) << 4) | (code & 0x0F)}), 0x81,
                      "CAN_SET_BITRATE command failed", errorText);
}

bool KyFCAirDevice::enableCANChannel(int channel, bool on, QString& errorText)
{
    return runCommand(bytesOf({0x16, ((channel + 1) << 4) | (on ? 1 : 0)}), 0x86,
                      "CAN_SET_ENABLE command failed", errorText);
}

bool KyFCAirDevice::setCANListenOnly(int channel, bool on, QString& errorText)
{
    return runCommand(bytesOf({0x18, ((channel + 1) << 4) | (on ? 1 : 0)}), 0x88,
                      "CAN_SET_LISTEN_ONLY_ACK command failed", errorText);
}

bool KyFCAirDevice::iniLIN(int channel, bool master, LINBaudRate baudRate, QString& errorText)
{
    return runCommand(bytesOf({0x41, ((channel + 3) << 4) | (master ? 1 : 2), (baudRate << 4) & 0xFF}), 0xB1,
                      "LIN_INIT command failed", errorText);
}

bool KyFCAirDevice::linMasterRequest(int channel, quint8 id, QString& errorText)
{
    return runCommand(bytesOf({0x42, channel + 3, id}), 0xB2, "LIN_MASTER_REQUEST command failed", errorText);
}

bool KyFCAirDevice::linSetSlaveResponse(int channel, quint8 id, quint8 length, const quint8* data, quint8 option,
                                        QString& errorText)
{
    QByteArray bytes = bytesOf({0x43, channel + 3, id, length, option});
    bytes.append(reinterpret_cast<const char*>(data), length);
    return runCommand(bytes, 0xB3, "LIN_SLAVE_RESPONSE command failed", errorText);
}

bool KyFCAirDevice::linClearSlaveResponse(int channel, quint8 id, QString& errorText)
{
    return runCommand(bytesOf({0x44, channel + 3, id}), 0xB4, "LIN_SLAVE_PASSIVE command failed", errorText);
}

void KyFCAirDevice::queueCANEvent(int channel, const CANEvent& event)
{
    QMutexLocker lock(&m_canMutex);
    std::deque<CANEvent>& queue = m_canQueues[channel];
    const bool marked = channel == 0 || channel == 1;
    if (queue.size() > size_t(MaxQueuedEvents)) {
        if (marked)
            m_canOverrun[channel] = true;
        return;
    }
    queue.push_back(event);
    if (marked && m_canOverrun[channel]) {
        queue.back().flags |= FlagSoftwareOverrun;
        m_canOverrun[channel] = false;
    }
    qCDebug(kyFCAir) << "q " << channel;
    m_canCondition.wakeAll();
}

void KyFCAirDevice::queueLINEvent(int channel, const LINEvent& event)
{
    QMutexLocker lock(&m_linMutex);
    if (m_linQueue.size() > size_t(MaxQueuedEvents)) {
        m_linOverrun = true;
        return;
    }
    m_linQueue.push_back(event);
    if (m_linOverrun) {
        m_linQueue.back().flags |= FlagSoftwareOverrun;
        m_linOverrun = false;
    }
    qCDebug(kyFCAir) << "q " << channel;
    m_linCondition.wakeAll();
}

namespace {

// Waits on condition (its mutex held) while empty() holds and time is left
// of timeoutInMs, counted from startInUs.
template <class Empty>
void waitWhileEmpty(QWaitCondition& condition, QMutex& mutex, qint64 startInUs, int timeoutInMs, Empty empty)
{
    while (empty()) {
        const qint64 leftInUs = qint64(timeoutInMs) * 1000 - (KyTimerBase::getCurrentTimeInUs() - startInUs);
        if (leftInUs <= 0)
            return;
        condition.wait(&mutex, (unsigned long)((leftInUs + 999) / 1000));
    }
}

} // namespace

bool KyFCAirDevice::readCANEvent(int channel, CANEvent& event, int timeoutInMs)
{
    const qint64 start = KyTimerBase::getCurrentTimeInUs();
    QMutexLocker lock(&m_canMutex);
    // Looked up afresh after each wait: the last close drops the queues.
    waitWhileEmpty(m_canCondition, m_canMutex, start, timeoutInMs,
                   [&] { return m_canQueues[channel].empty(); });
    std::deque<CANEvent>& queue = m_canQueues[channel];
    if (queue.empty())
        return false;
    event = queue.front();
    queue.pop_front();
    return true;
}

bool KyFCAirDevice::readLINEvent(int channel, LINEvent& event, int timeoutInMs)
{
    Q_UNUSED(channel)
    const qint64 start = KyTimerBase::getCurrentTimeInUs();
    QMutexLocker lock(&m_linMutex);
    waitWhileEmpty(m_linCondition, m_linMutex, start, timeoutInMs, [&] { return m_linQueue.empty(); });
    if (m_linQueue.empty())
        return false;
    event = m_linQueue.front();
    m_linQueue.pop_front();
    return true;
}
