#include "kypeakcanchannel.h"

#include "kypeakcandriver.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcPeakCan)

namespace {
constexpr quint32 FlagRemote = 0x1;
constexpr quint32 FlagStandard = 0x2;
constexpr quint32 FlagExtended = 0x4;
constexpr quint32 FlagTransmitAck = 0x40;
constexpr quint32 FlagHardwareOverrun = 0x200;
constexpr quint32 FlagSoftwareOverrun = 0x400;
constexpr quint32 FlagCanFd = 0x80000;

qint64 now()
{
    return KyTimerBase::getCurrentTimeInUs();
}
} // namespace

KyPeakCANChannel::KyPeakCANChannel(int index, quint16 handle, KyPeakCANDriver* driver)
    : m_index(index),
      m_handle(handle),
      m_driver(driver),
      m_api(KyPCANBasic::api()),
      m_timer(new KyTimer),
      m_sent(SentQueueLimit + 1)
{
    // The library signals reception on this descriptor; reading it resets it
    // (an auto-reset event).
    m_eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_eventFd < 0)
        qCWarning(lcPeakCan) << "FATAL: PCAN failed to create notification event";
}

KyPeakCANChannel::~KyPeakCANChannel()
{
    // A channel dropped while on bus releases the interface, so the library
    // does not keep signalling a closed descriptor. Nothing is reported: the
    // channel may go at process exit, with the plug-in, after the per-thread
    // error texts and the log categories are gone.
    if (m_onBus.load()) {
        m_api->uninitialize(m_handle);
        leaveBus();
    }
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

const QString KyPeakCANChannel::getObjectText()
{
    return QStringLiteral("PCAN Channel") + QString::number(m_index);
}

void KyPeakCANChannel::setError(const QString& text)
{
    m_lastError.set(text);
}

QString KyPeakCANChannel::getLastErrorString()
{
    return m_lastError.text();
}

void KyPeakCANChannel::setErrorFromStatus(quint32 status)
{
    char text[256];
    memset(text, 0, sizeof(text));
    if (m_api && m_api->getErrorText(status, 0, text) == KyPCANBasic::Ok) {
        text[sizeof(text) - 1] = '\0';
        setError(QString::fromLocal8Bit(text));
    } else {
        setError(QStringLiteral("An error ocurred. Error-code's text (%1) couldn't be retrieved").arg(status));
    }
}

bool KyPeakCANChannel::open(quint32 flags)
{
    if (m_open.load()) {
        setError(QStringLiteral("Already opened"));
        return false;
    }
    if (flags & OpenShared) {
        setError(QStringLiteral("Shared mode not supported on this CAN channel"));
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_sentHead = 0;
        m_sentCount.store(0);
        m_timer->restart();
    }
    m_open.store(true);
    return true;
}

bool KyPeakCANChannel::close()
{
    if (!busOff() && m_onBus.load()) {
        // The interface did not take the release (an adapter pulled while on
        // bus): the channel leaves the bus all the same, and its next bus-on
        // releases what the library may still hold before it initialises
        // the interface again.
        qCWarning(lcPeakCan).noquote() << getObjectText() + QStringLiteral(": release at close failed: ")
                + getLastErrorString();
        m_releasePending.store(true);
        leaveBus();
    }
    m_open.store(false);
    return true;
}

quint32 KyPeakCANChannel::getCapabilities()
{
    return CapExtendedId | CapTransmitAck;
}

bool KyPeakCANChannel::busOn()
{
    if (!m_open.load()) {
        setError(QStringLiteral("Channel not open"));
        return false;
    }
    if (m_onBus.load())
        return true;
    if (m_releasePending.load()) {
        // What a failed release left: released now, or the library never
        // held it ("not initialised"). While the library keeps refusing,
        // every bus-on tries again and fails with its reason.
        const quint32 released = m_api->uninitialize(m_handle);
        if (released != KyPCANBasic::Ok && released != KyPCANBasic::NotInitialized) {
            setErrorFromStatus(released);
            setError(QStringLiteral("The interface is still held after a failed release (%1); bus-on tries the "
                                    "release again")
                         .arg(getLastErrorString()));
            return false;
        }
        m_releasePending.store(false);
    }
    quint32 status = m_api->initialize(m_handle, m_bitRateCode.load(), 0, 0, 0);
    if (status != KyPCANBasic::Ok) {
        setErrorFromStatus(status);
        return false;
    }
    int waitFd = -1;
    if (m_eventFd >= 0) {
        // A signal left from an earlier bus-on means nothing now.
        quint64 stale;
        while (::read(m_eventFd, &stale, sizeof(stale)) == ssize_t(sizeof(stale))) {
        }
        qint64 descriptor = m_eventFd;
        status = m_api->setValue(m_handle, KyPCANBasic::ParamReceiveEvent, &descriptor, sizeof(descriptor));
        if (status == KyPCANBasic::Ok)
            waitFd = m_eventFd;
        else
            qCDebug(lcPeakCan) << "receive descriptor refused, status" << Qt::hex << status;
    }
    if (waitFd < 0) {
        // A library that keeps the notification to itself hands out its own
        // descriptor (readable while messages are queued) instead; without
        // one, reads look at the queue every millisecond.
        qint32 descriptor = -1;
        if (m_api->getValue(m_handle, KyPCANBasic::ParamReceiveEvent, &descriptor, sizeof(descriptor))
                == KyPCANBasic::Ok
            && descriptor >= 0)
            waitFd = descriptor;
        else
            qCDebug(lcPeakCan) << "no receive descriptor, reads poll the queue";
    }
    m_waitFd.store(waitFd);
    m_onBus.store(true);
    return true;
}

bool KyPeakCANChannel::busOff()
{
    if (!m_open.load()) {
        setError(QStringLiteral("Channel not open"));
        return false;
    }
    if (!m_onBus.load())
        return true;
    const quint32 status = m_api->uninitialize(m_handle);
    if (status != KyPCANBasic::Ok) {
        setErrorFromStatus(status);
        return false;
    }
    leaveBus();
    return true;
}

void KyPeakCANChannel::leaveBus()
{
    m_onBus.store(false);
    m_waitFd.store(-1);
    // Wake a reader waiting on the receive event: its next read meets the
    // released interface and ends with an error instead of waiting on.
    if (m_eventFd >= 0) {
        const quint64 one = 1;
        ssize_t put = ::write(m_eventFd, &one, sizeof(one));
        Q_UNUSED(put)
    }
}

bool KyPeakCANChannel::setBusParameters(int bitRate, int samplePoint, int sjw)
{
    Q_UNUSED(samplePoint)
    Q_UNUSED(sjw)
    const quint16 code = KyPeakCANDriver::bitRateCode(bitRate);
    if (code == 0) {
        setError(QStringLiteral("Unsupported bitrate %1").arg(bitRate));
        return false;
    }
    m_bitRateCode.store(code);
    return true;
}

bool KyPeakCANChannel::setDriverMode(int mode)
{
    qint32 listenOnly;
    if (mode == ModeSilent)
        listenOnly = 1;
    else if (mode == ModeNormal)
        listenOnly = 0;
    else
        return true;
    const quint32 status = m_api->setValue(m_handle, KyPCANBasic::ParamListenOnly, &listenOnly, sizeof(listenOnly));
    if (status != KyPCANBasic::Ok) {
        setErrorFromStatus(status);
        return false;
    }
    return true;
}

bool KyPeakCANChannel::waitForReception(qint64 deadlineInUs)
{
    for (;;) {
        int waitInMs = -1;
        if (deadlineInUs >= 0) {
            // Whole milliseconds, rounded up: the wait never ends early.
            const qint64 left = (deadlineInUs - now() + 999) / 1000;
            if (left <= 0)
                return false;
            waitInMs = int(qMin<qint64>(left, 1000 * 1000));
        }
        const int waitFd = m_waitFd.load(std::memory_order_relaxed);
        if (waitFd < 0) {
            // No descriptor: look again every millisecond.
            QThread::msleep(waitInMs < 0 ? 1 : ulong(qMin(waitInMs, 1)));
            return true;
        }
        // The library's own descriptor is only watched; the receive
        // descriptor beside it still brings bus-off's wake-up.
        pollfd descriptors[2] = {{waitFd, POLLIN, 0}, {m_eventFd, POLLIN, 0}};
        const nfds_t count = (waitFd == m_eventFd || m_eventFd < 0) ? 1 : 2;
        const int ready = ::poll(descriptors, count, waitInMs);
        if (ready > 0) {
            if (m_eventFd >= 0 && ((waitFd == m_eventFd && descriptors[0].revents) || (count == 2 && descriptors[1].revents))) {
                quint64 value;
                ssize_t got = ::read(m_eventFd, &value, sizeof(value)); // resets the event
                Q_UNUSED(got)
            }
            return true;
        }
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

KyCANFlags::ReadResult KyPeakCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                              qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    flags = 0;
    KyPCANBasic::Message message;
    bool haveSent = false;
    if (m_sentCount.load(std::memory_order_acquire) > 0) {
        QMutexLocker lock(&m_mutex);
        const int count = m_sentCount.load(std::memory_order_relaxed);
        if (count > 0) {
            const SentFrame& sent = m_sent[size_t(m_sentHead)];
            message = sent.message;
            deviceTimeInUs = sent.sendTimeInUs;
            m_sentHead = (m_sentHead + 1) % int(m_sent.size());
            m_sentCount.store(count - 1, std::memory_order_release);
            haveSent = true;
        }
    }
    if (haveSent) {
        timeInUs = now() - m_timeBaseInUs.load(std::memory_order_relaxed);
        flags |= FlagTransmitAck;
    } else {
        KyPCANBasic::TimeStamp stamp{};
        quint32 status = m_api->read(m_handle, &message, &stamp);
        if (status == KyPCANBasic::ReceiveEmpty) {
            if (timeoutInMs == 0)
                return ReadTimeout;
            // Frames may be taken by an earlier read without waiting, so a
            // signalled descriptor can find the queue empty: wait again
            // while time is left, so -1 really means nothing came in time.
            const qint64 deadline = timeoutInMs < 0 ? -1 : now() + 1000 * qint64(timeoutInMs);
            do {
                if (!waitForReception(deadline))
                    return ReadTimeout;
                status = m_api->read(m_handle, &message, &stamp);
            } while (status == KyPCANBasic::ReceiveEmpty);
        }
        deviceTimeInUs = qint64(stamp.micros) + 1000 * qint64(stamp.millis)
            + 1000 * (qint64(stamp.millisOverflow) << 32);
        timeInUs = now() - m_timeBaseInUs.load(std::memory_order_relaxed);
        if (status == KyPCANBasic::ControllerOverrun) {
            flags |= FlagHardwareOverrun;
        } else if (status == KyPCANBasic::QueueOverrun) {
            flags |= FlagSoftwareOverrun;
        } else if (status != KyPCANBasic::Ok) {
            setErrorFromStatus(status);
            return ReadError;
        }
    }
    if (message.length > 8) {
        setError(QStringLiteral("Invalid DLC on CAN msg"));
        return ReadError;
    }
    id = message.id;
    length = message.length;
    memcpy(data, message.data, length);
    flags |= (message.type & KyPCANBasic::TypeExtended) ? FlagExtended : FlagStandard;
    if (message.type & KyPCANBasic::TypeRemote)
        flags |= FlagRemote;
    return ReadOk;
}

quint32 KyPeakCANChannel::getSendableFrameKinds()
{
    return FrameRemote;
}

KyCANFlags::SendResult KyPeakCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                               int timeoutInMs)
{
    if (length > 8) {
        setError(QStringLiteral("Invalid DLC"));
        return SendInvalidParameter;
    }
    // Classic CAN only: a CAN FD frame is refused, not sent as a classic one.
    if (flags & FlagCanFd) {
        setError(QStringLiteral("Invalid parameter, CAN FD is not supported on this channel"));
        return SendInvalidParameter;
    }
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    // A channel off the bus sends nothing, even while the library still
    // holds the interface (a release it refused).
    if (!m_open.load()) {
        setError(QStringLiteral("Channel not open"));
        return SendNotOnBus;
    }
    if (!m_onBus.load()) {
        setError(QStringLiteral("Channel not on bus"));
        return SendNotOnBus;
    }
    SentFrame sent;
    KyPCANBasic::Message& message = sent.message;
    memset(&message, 0, sizeof(message));
    message.id = id;
    message.length = quint8(length);
    if (flags & FlagRemote)
        message.type |= KyPCANBasic::TypeRemote;
    else if (length > 0)
        memcpy(message.data, data, length); // a remote request has its DLC only
    if (extended)
        message.type |= KyPCANBasic::TypeExtended;

    QMutexLocker lock(&m_mutex);
    const int count = m_sentCount.load(std::memory_order_relaxed);
    if (count > SentQueueLimit) {
        setError(QStringLiteral("Sent queue is full"));
        return SendNotOnBus;
    }
    // The time-out counts from the first try; the clock is read only once
    // the transmit queue turns out full (a frame every few hundred
    // nanoseconds needs no clock).
    bool timing = false;
    for (;;) {
        const quint32 status = m_api->write(m_handle, &message);
        if (status == KyPCANBasic::Ok)
            break;
        if (status != KyPCANBasic::TransmitFull) {
            setErrorFromStatus(status);
            return SendNotOnBus;
        }
        if (timeoutInMs == 0) {
            // Nothing to wait for: the queue is full now.
            setErrorFromStatus(status);
            return SendQueueFull;
        }
        if (!timing) {
            m_timer->restart();
            timing = true;
        }
        if (timeoutInMs > 0 && m_timer->elapsedInMs() >= timeoutInMs) {
            setErrorFromStatus(status);
            return SendTimeout;
        }
        QThread::msleep(TransmitRetryInMs);
    }
    sent.sendTimeInUs = now();
    m_sent[size_t((m_sentHead + count) % int(m_sent.size()))] = sent;
    m_sentCount.store(count + 1, std::memory_order_release);
    return SendOk;
}

bool KyPeakCANChannel::adjustTimeDrift(bool reset)
{
    if (reset)
        m_timeBaseInUs.store(now());
    return true;
}

void KyPeakCANChannel::synchToTimer(KyTimerBase* timer)
{
    // Both read the host's monotonic clock: the clock's start is the base
    // at which it reads 0.
    if (timer)
        m_timeBaseInUs.store(timer->getStartTimeOffset());
}

qint64 KyPeakCANChannel::getCurrentTimeInUs()
{
    return now() - m_timeBaseInUs.load(std::memory_order_relaxed);
}

quint64 KyPeakCANChannel::getSerialNumber()
{
    return ~quint64(0);
}

int KyPeakCANChannel::getBusLoad()
{
    return 0;
}

KyCANDriver* KyPeakCANChannel::getDriver()
{
    return m_driver;
}
