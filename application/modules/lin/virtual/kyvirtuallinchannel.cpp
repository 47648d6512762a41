#include "kyvirtuallinchannel.h"

#include "kytimerbase.h"
#include "kyvirtuallindriver.h"
#include "linmessage.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <cstring>

namespace {
// The texts of the refusals by mode; the others come from KyLINChannel.
const QString NotMasterText = QStringLiteral("LIN channel not open as master");
const QString NotOnBusText = QStringLiteral("LIN channel not on bus");
const QString MasterResponsesText = QStringLiteral("A LIN master keeps no slave responses");
} // namespace

KyVirtualLINChannel::KyVirtualLINChannel(int number, KyVirtualLINDriver* driver)
    : m_driver(driver)
    , m_number(number)
    , m_queue(new KyQueue(QueueCapacity))
{
}

KyVirtualLINChannel::~KyVirtualLINChannel()
{
    if (isOpen()) {
        qCDebug(lcVirtualLin) << " open in destructor: " << m_number;
        busOff();
    }
}

const QString KyVirtualLINChannel::getObjectText()
{
    return QStringLiteral("Virtual LIN channel %1").arg(m_number);
}

void KyVirtualLINChannel::setLastError(const QString& text)
{
    QMutexLocker lock(&m_lock);
    m_lastErrors.insert(QThread::currentThreadId(), text);
}

QString KyVirtualLINChannel::getLastErrorString()
{
    QMutexLocker lock(&m_lock);
    return m_lastErrors.value(QThread::currentThreadId());
}

bool KyVirtualLINChannel::isOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_open;
}

bool KyVirtualLINChannel::isOpenMaster() const
{
    QMutexLocker lock(&m_lock);
    return m_open && m_master;
}

int KyVirtualLINChannel::masterRefusal()
{
    int refused = Ok;
    {
        QMutexLocker lock(&m_lock);
        refused = !m_master ? NotMaster : !m_onBus ? NotOnBus : Ok;
    }
    if (refused != Ok)
        setLastError(refused == NotMaster ? NotMasterText : NotOnBusText);
    return refused;
}

bool KyVirtualLINChannel::open(bool master)
{
    QMutexLocker openLock(m_driver->openMutex());
    if (isOpen()) {
        setLastError(QStringLiteral("LIN channel already open"));
        return false;
    }
    if (master && m_driver->hasOtherMaster(this)) {
        setLastError(QStringLiteral("Another virtual LIN channel is open as master"));
        return false;
    }
    QMutexLocker lock(&m_lock);
    m_master = master;
    m_open = true;
    return true;
}

bool KyVirtualLINChannel::close()
{
    QMutexLocker openLock(m_driver->openMutex());
    if (!isOpen()) {
        setLastError(QStringLiteral("LIN channel not open"));
        return false;
    }
    busOff();
    QMutexLocker lock(&m_lock);
    m_open = false;
    m_master = false;
    return true;
}

int KyVirtualLINChannel::getCapabilities()
{
    return 0;
}

bool KyVirtualLINChannel::busOn()
{
    QMutexLocker lock(&m_lock);
    m_onBus = true;
    return true;
}

bool KyVirtualLINChannel::busOff()
{
    QMutexLocker lock(&m_lock);
    m_onBus = false;
    return true;
}

bool KyVirtualLINChannel::setBitRate(int)
{
    return true;
}

bool KyVirtualLINChannel::setResponse(quint32 id, const quint8* data, quint32 length, quint32 flags)
{
    if (length > quint32(MaxDataLength) || !isValidId(id)) {
        setLastError(isValidId(id) ? invalidLengthText(length) : invalidIdText(id));
        return false;
    }
    KyReference<LinMessage> entry(new LinMessage(quint8(id), data, length, flags, 0));
    bool master;
    {
        QMutexLocker lock(&m_lock);
        master = m_open && m_master;
        // The previous entry is released after the lock: a copy another
        // thread took under the lock keeps it alive.
        if (!master)
            std::swap(m_responses[id], entry);
    }
    if (master)
        setLastError(MasterResponsesText);
    return !master;
}

bool KyVirtualLINChannel::clearResponse(quint32 id)
{
    if (!isValidId(id)) {
        setLastError(invalidIdText(id));
        return false;
    }
    KyReference<LinMessage> old;
    bool master;
    {
        QMutexLocker lock(&m_lock);
        master = m_open && m_master;
        if (!master)
            std::swap(m_responses[id], old);
    }
    if (master)
        setLastError(MasterResponsesText);
    return !master;
}

bool KyVirtualLINChannel::clearAllResponses()
{
    KyReference<LinMessage> old[64];
    bool master;
    {
        QMutexLocker lock(&m_lock);
        master = m_open && m_master;
        for (int i = 0; i < 64 && !master; ++i)
            std::swap(m_responses[i], old[i]);
    }
    if (master)
        setLastError(MasterResponsesText);
    return !master;
}

KyReference<LinMessage> KyVirtualLINChannel::responseFor(quint32 id) const
{
    QMutexLocker lock(&m_lock);
    if (!m_open || m_master)
        return KyReference<LinMessage>();
    return m_responses[id & 0x3F];
}

void KyVirtualLINChannel::deliver(LinMessage* message)
{
    if (message)
        m_queue->put(message, 0);
}

int KyVirtualLINChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& timeInUs,
                              int timeoutInMs)
{
    const KyReference<LinMessage> message =
        KyReference<LinMessage>::adopt(static_cast<LinMessage*>(m_queue->get(timeoutInMs)));
    if (!message)
        return Timeout;
    id = message->id();
    length = message->length();
    flags = message->flags();
    timeInUs = message->time();
    std::memcpy(data, message->data(), message->length());
    return Ok;
}

int KyVirtualLINChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags, int)
{
    if (length > quint32(MaxDataLength) || !isValidId(id)) {
        setLastError(isValidId(id) ? invalidLengthText(length) : invalidIdText(id));
        return InvalidLength;
    }
    if (const int refused = masterRefusal())
        return refused;
    const KyReference<LinMessage> message(
        new LinMessage(quint8(id), data, length, flags, KyTimerBase::getCurrentTimeInUs()));
    m_driver->deliverWrite(this, message);
    return Ok;
}

int KyVirtualLINChannel::requestFrame(quint32 id)
{
    if (!isValidId(id)) {
        setLastError(invalidIdText(id));
        return InvalidLength;
    }
    if (const int refused = masterRefusal())
        return refused;
    m_driver->answerHeader(id);
    return Ok;
}

int KyVirtualLINChannel::sendWakeUp(int)
{
    return Ok;
}

quint64 KyVirtualLINChannel::getSerialNumber()
{
    return 1;
}

KyLINDriver* KyVirtualLINChannel::getDriver()
{
    return m_driver;
}
