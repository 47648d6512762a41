// KyKvaserLINChannel: LIN calls mapped onto LINlib. Any thread (see the
// header).
#include "kykvaserlinchannel.h"

#include "kykvaserlindriver.h"
#include "kykvaserlinlib.h"
#include "kyreference.h"


#include <climits>

namespace {

constexpr int ReadFailed = -2;
constexpr int WriteFailed = -4;

// The system's LIN frame flags for LINlib's message flags.
quint32 frameFlags(unsigned int linFlags, bool master)
{
    quint32 flags = 0;
    if (linFlags & KyKvaserLinlib::MsgRx)
        flags |= 0x2000;
    if (linFlags & KyKvaserLinlib::MsgTx) {
        flags |= 0x2000 | 0x40;
        if (!master)
            flags |= 0x10; // the response this slave sent
    }
    if (linFlags & KyKvaserLinlib::MsgWakeUp)
        flags |= 0x1000;
    if (linFlags & KyKvaserLinlib::MsgNoData)
        flags |= 0x04;
    if (linFlags & KyKvaserLinlib::MsgChecksumError)
        flags |= 0x02 | 0x20;
    if (linFlags & KyKvaserLinlib::MsgParityError)
        flags |= 0x01 | 0x20;
    if (linFlags & KyKvaserLinlib::MsgSynchError)
        flags |= 0x800 | 0x20;
    if (linFlags & KyKvaserLinlib::MsgBitError)
        flags |= 0x08 | 0x20;
    return flags;
}

} // namespace

const char* const KyKvaserLINChannel::NotOpenText = "LIN channel is not open";

KyKvaserLINChannel::KyKvaserLINChannel(KyKvaserLINDriver* driver, int kvChannel, const QString& name)
    : m_driver(driver),
      m_linlib(driver->linlib()),
      m_kvChannel(kvChannel),
      m_name(name)
{
}

KyKvaserLINChannel::~KyKvaserLINChannel()
{
    QMutexLocker lock(&m_openMutex);
    if (m_handle.load() >= 0) {
        qCDebug(lcKvaserLin) << " open in destructor: " << m_kvChannel;
        closeUnlocked();
    }
}

const QString KyKvaserLINChannel::getObjectText()
{
    return m_name;
}

void KyKvaserLINChannel::setError(const QString& text)
{
    m_lastError.set(text);
}

void KyKvaserLINChannel::setStatusError(int status)
{
    setError(KyKvaserLinlib::statusText(status));
}

QString KyKvaserLINChannel::getLastErrorString()
{
    return m_lastError.text();
}

int KyKvaserLINChannel::openHandle()
{
    const int handle = m_handle.load();
    if (handle < 0)
        setError(QLatin1String(NotOpenText));
    return handle;
}

bool KyKvaserLINChannel::open(bool master)
{
    // A failed open gives back its reference, which may rebuild the
    // driver's list: keep this object alive until the lock is released.
    const KyReference<KyKvaserLINChannel> self(this);
    QMutexLocker lock(&m_openMutex);
    if (m_handle.load() >= 0) {
        setError(QStringLiteral("LIN channel is already open"));
        return false;
    }
    m_driver->driverRef();
    setError(QString());
    const int handle =
        m_linlib.linOpenChannel(m_kvChannel, master ? KyKvaserLinlib::Master : KyKvaserLinlib::Slave);
    if (handle < 0) {
        setStatusError(handle);
        m_driver->driverUnref();
        return false;
    }
    m_master = master;
    m_handle = handle;
    return true;
}

void KyKvaserLINChannel::closeUnlocked()
{
    m_linlib.linClose(m_handle.load());
    m_handle = -1;
    m_master = false;
    {
        QMutexLocker lock(&m_responseMutex);
        m_responseIds.clear();
    }
    m_driver->driverUnref();
}

bool KyKvaserLINChannel::close()
{
    const KyReference<KyKvaserLINChannel> self(this); // see open
    QMutexLocker lock(&m_openMutex);
    if (m_handle.load() < 0) {
        setError(QLatin1String(NotOpenText));
        return false;
    }
    closeUnlocked();
    return true;
}

int KyKvaserLINChannel::getCapabilities()
{
    return 128;
}

template <typename Call>
bool KyKvaserLINChannel::simpleCall(Call call)
{
    const int handle = openHandle();
    if (handle < 0)
        return false;
    setError(QString());
    const int status = call(handle);
    if (status < 0) {
        setStatusError(status);
        return false;
    }
    return true;
}

bool KyKvaserLINChannel::busOn()
{
    return simpleCall([this](int handle) { return m_linlib.linBusOn(handle); });
}

bool KyKvaserLINChannel::busOff()
{
    return simpleCall([this](int handle) { return m_linlib.linBusOff(handle); });
}

bool KyKvaserLINChannel::setBitRate(int bitsPerSecond)
{
    return simpleCall(
        [this, bitsPerSecond](int handle) { return m_linlib.linSetBitrate(handle, unsigned(bitsPerSecond)); });
}

bool KyKvaserLINChannel::setResponse(quint32 id, const quint8* data, quint32 length, quint32 /*flags*/)
{
    const int handle = openHandle();
    if (handle < 0)
        return false;
    if (length > quint32(MaxDataLength)) {
        // LINlib would read that many bytes from the caller's buffer.
        setStatusError(KyKvaserLinlib::Param);
        return false;
    }
    if (!isValidId(id)) {
        setError(invalidIdText(id));
        return false;
    }
    const int status = m_linlib.linUpdateMessage(handle, id & 0xFF, data, length & 0xFF);
    if (status < 0) {
        setStatusError(status);
        return false;
    }
    QMutexLocker lock(&m_responseMutex);
    m_responseIds.insert(quint8(id & 0xFF));
    return true;
}

bool KyKvaserLINChannel::clearResponse(quint32 id)
{
    const int handle = openHandle();
    if (handle < 0)
        return false;
    if (!isValidId(id)) {
        setError(invalidIdText(id));
        return false;
    }
    const int status = m_linlib.linClearMessage(handle, id & 0xFF);
    if (status < 0) {
        setStatusError(status);
        return false;
    }
    QMutexLocker lock(&m_responseMutex);
    m_responseIds.remove(quint8(id & 0xFF));
    return true;
}

bool KyKvaserLINChannel::clearAllResponses()
{
    const int handle = openHandle();
    if (handle < 0)
        return false;
    QSet<quint8> ids;
    {
        QMutexLocker lock(&m_responseMutex);
        ids.swap(m_responseIds);
    }
    for (quint8 id : qAsConst(ids))
        m_linlib.linClearMessage(handle, id); // results ignored
    return true;
}

int KyKvaserLINChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& timeInUs,
                             int timeoutInMs)
{
    const int handle = openHandle();
    if (handle < 0)
        return ReadFailed;
    unsigned int linId = 0;
    unsigned int linLength = 0;
    unsigned int linFlags = 0;
    KyKvaserLinlib::MessageInfo info;
    // A negative time-out waits without end.
    const unsigned long timeout = timeoutInMs < 0 ? ULONG_MAX : static_cast<unsigned long>(timeoutInMs);
    const int status = m_linlib.linReadMessageWait(handle, &linId, data, &linLength, &linFlags, &info, timeout);
    if (status < 0) {
        setStatusError(status);
        return status == KyKvaserLinlib::NoMsg || status == KyKvaserLinlib::Timeout ? Timeout : ReadFailed;
    }
    flags = frameFlags(linFlags, m_master.load());
    // The interface's millisecond timer now, not the record's own stamp.
    timeInUs = qint64(quint64(m_linlib.linReadTimer(handle)) * 1000u);
    id = linId;
    length = linLength;
    return Ok;
}

int KyKvaserLINChannel::write(quint32 id, const quint8* data, quint32 length, quint32 /*flags*/, int timeoutInMs)
{
    const int handle = openHandle();
    if (handle < 0)
        return WriteFailed;
    if (length > quint32(MaxDataLength)) {
        // LINlib would read that many bytes from the caller's buffer.
        setStatusError(KyKvaserLinlib::Param);
        return InvalidLength;
    }
    if (!isValidId(id)) {
        setError(invalidIdText(id));
        return InvalidLength;
    }
    int status = m_linlib.linWriteMessage(handle, id & 0xFF, data, length & 0xFF);
    if (status < 0) {
        setStatusError(status);
        return WriteFailed;
    }
    status = m_linlib.linWriteSync(handle, static_cast<unsigned long>(qMax(timeoutInMs, 0)));
    if (status < 0) {
        setStatusError(status);
        return status == KyKvaserLinlib::Timeout ? Timeout : WriteFailed;
    }
    return Ok;
}

int KyKvaserLINChannel::requestFrame(quint32 id)
{
    const int handle = openHandle();
    if (handle < 0)
        return WriteFailed;
    if (!isValidId(id)) {
        setError(invalidIdText(id));
        return InvalidLength;
    }
    const int status = m_linlib.linRequestMessage(handle, id & 0xFF);
    if (status < 0) {
        setStatusError(status);
        return WriteFailed;
    }
    return Ok;
}

int KyKvaserLINChannel::sendWakeUp(int /*count*/)
{
    const int handle = openHandle();
    if (handle < 0)
        return WriteFailed;
    // One wake-up signal (count 0), interval 1.
    const int status = m_linlib.linWriteWakeup(handle, 0, 1);
    if (status < 0) {
        setStatusError(status);
        return WriteFailed;
    }
    return Ok;
}

quint64 KyKvaserLINChannel::getSerialNumber()
{
    return 1;
}

KyLINDriver* KyKvaserLINChannel::getDriver()
{
    return m_driver;
}
