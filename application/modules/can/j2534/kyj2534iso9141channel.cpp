// KyJ2534ISO9141Channel: the K-line connection of a PassThru device and the
// hand-over of the device between CAN and K-line. Any thread; library calls
// under the device mutex.
#include "kyj2534iso9141channel.h"

#include "kyj2534canchannel.h"
#include "kyj2534loader.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcJ2534)

namespace {
constexpr quint32 FlagOddParity = 0x1;
constexpr quint32 FlagEvenParity = 0x2;
} // namespace

KyJ2534ISO9141Channel::KyJ2534ISO9141Channel(KyJ2534CANChannel* canChannel)
    : m_can(canChannel), m_clock(new KyTimer)
{
}

KyJ2534ISO9141Channel::~KyJ2534ISO9141Channel()
{
    QMutexLocker lock(m_can->loader()->deviceMutex());
    closeUnlocked();
}

const QString KyJ2534ISO9141Channel::getObjectText()
{
    return QStringLiteral("J2534 ISO1941 channel");
}

QString KyJ2534ISO9141Channel::getLastErrorString()
{
    return m_error.text();
}

void KyJ2534ISO9141Channel::setErrorFromLibrary()
{
    m_error.set(m_can->loader()->passThruLastError());
}

bool KyJ2534ISO9141Channel::open(quint32 baudRate, quint32 flags)
{
    KyJ2534Loader* loader = m_can->loader();
    QMutexLocker lock(loader->deviceMutex());
    if (m_kLineId >= 0) {
        m_error.set(QStringLiteral("ISO9141 channel already open"));
        return false;
    }
    if (!loader->isLoaded()) {
        m_error.set(QStringLiteral("Failed to load the library!"));
        return false;
    }
    m_can->stopPassFilters();
    m_can->disconnectChannel();
    const KyPassThru::Api& api = loader->api();
    quint32 kLineId = 0;
    if (api.connect(quint32(m_can->m_deviceId), KyPassThru::ProtocolIso9141, flags & KyPassThru::Iso9141NoChecksum,
                    baudRate, &kLineId)
        != KyPassThru::NoError) {
        setErrorFromLibrary();
        // The CAN channel is not left on bus without its connection.
        const QString failure = m_error.text();
        reconnectCan();
        m_error.set(failure);
        return false;
    }
    m_kLineId = kLineId;
    qCDebug(lcJ2534) << " K-line device_id " << m_kLineId;

    const quint32 parity = (flags & FlagOddParity) ? KyPassThru::ParityOdd
        : (flags & FlagEvenParity)                 ? KyPassThru::ParityEven
                                                   : KyPassThru::ParityNone;
    KyPassThru::Config parityConfig{KyPassThru::ParamParity, parity};
    KyPassThru::ConfigList parityList{1, &parityConfig};
    KyPassThru::Config rateConfig{KyPassThru::ParamDataRate, baudRate};
    KyPassThru::ConfigList rateList{1, &rateConfig};
    bool ok = api.ioctl(kLineId, KyPassThru::IoctlSetConfig, &parityList, nullptr) == KyPassThru::NoError
        && api.ioctl(kLineId, KyPassThru::IoctlSetConfig, &rateList, nullptr) == KyPassThru::NoError;
    if (ok) {
        // Two zero bytes of mask and pattern: every message passes.
        KyPassThru::Message mask;
        memset(&mask, 0, offsetof(KyPassThru::Message, data) + 2);
        mask.protocolId = KyPassThru::ProtocolIso9141;
        mask.dataSize = 2;
        KyPassThru::Message pattern;
        memcpy(&pattern, &mask, offsetof(KyPassThru::Message, data) + 2);
        quint32 filterId = 0;
        ok = api.startMsgFilter(kLineId, KyPassThru::PassFilter, &mask, &pattern, nullptr, &filterId)
            == KyPassThru::NoError;
        if (ok)
            m_filterId = filterId;
    }
    if (!ok) {
        setErrorFromLibrary();
        const QString failure = m_error.text();
        closeUnlocked();
        m_error.set(failure);
        return false;
    }
    return true;
}

bool KyJ2534ISO9141Channel::close()
{
    QMutexLocker lock(m_can->loader()->deviceMutex());
    return closeUnlocked();
}

bool KyJ2534ISO9141Channel::closeUnlocked()
{
    if (m_kLineId < 0)
        return false;
    KyJ2534Loader* loader = m_can->loader();
    const KyPassThru::Api& api = loader->api();
    if (m_filterId >= 0) {
        if (api.stopMsgFilter(quint32(m_kLineId), quint32(m_filterId)) != KyPassThru::NoError)
            qCWarning(lcJ2534).noquote() << QStringLiteral("ISO9141 - failed to stop pass filter: ")
                    + loader->passThruLastError();
        m_filterId = -1;
    }
    if (api.disconnect(quint32(m_kLineId)) != KyPassThru::NoError) {
        setErrorFromLibrary();
        return false;
    }
    m_kLineId = -1;
    reconnectCan();
    return true;
}

void KyJ2534ISO9141Channel::reconnectCan()
{
    if (!m_can->m_onBus)
        return;
    if (!m_can->connectChannel())
        qCDebug(lcJ2534).noquote() << QStringLiteral("ISO9141 - failed to reconnect to CAN bus ")
                + m_can->getLastErrorString();
    if (!m_can->startPassFilters())
        qCDebug(lcJ2534).noquote() << QStringLiteral("ISO9141 - failed start CAN pass filter after close: ")
                + m_can->getLastErrorString();
}

int KyJ2534ISO9141Channel::read(QByteArray& data, qint64& timeInUs, int timeoutInMs)
{
    KyJ2534Loader* loader = m_can->loader();
    QMutexLocker lock(loader->deviceMutex());
    if (m_kLineId < 0) {
        m_error.set(QStringLiteral("ISO9141 channel is not open"));
        return -2;
    }
    KyPassThru::Message message;
    quint32 count = 1;
    const int status = loader->api().readMsgs(quint32(m_kLineId), &message, &count, quint32(timeoutInMs));
    if (status == KyPassThru::ErrTimeout || status == KyPassThru::ErrBufferEmpty)
        return -1;
    // A receive buffer overflow lost earlier messages; the one read is good.
    if (status == KyPassThru::ErrBufferOverflow) {
        qCWarning(lcJ2534).noquote() << QStringLiteral("K-line: receive buffer overflow, messages were lost");
    } else if (status != KyPassThru::NoError) {
        setErrorFromLibrary();
        return -2;
    }
    if (count == 0)
        return -1;
    data = QByteArray(reinterpret_cast<const char*>(message.data),
                      int(qMin<quint32>(message.dataSize, KyPassThru::MaxDataSize)));
    timeInUs = m_clock->elapsedInUs();
    return 0;
}

int KyJ2534ISO9141Channel::write(const QByteArray& data, int timeoutInMs)
{
    KyJ2534Loader* loader = m_can->loader();
    QMutexLocker lock(loader->deviceMutex());
    if (m_kLineId < 0) {
        m_error.set(QStringLiteral("ISO9141 channel is not open"));
        return -4;
    }
    if (data.size() > MaxMessageSize) {
        m_error.set(QStringLiteral("ISO9141 message exceeds maximum allowed transmit size"));
        return -3;
    }
    KyPassThru::Message message;
    memset(&message, 0, offsetof(KyPassThru::Message, data));
    message.protocolId = KyPassThru::ProtocolIso9141;
    message.dataSize = quint32(data.size());
    memcpy(message.data, data.constData(), size_t(data.size()));
    quint32 count = 1;
    const int status = loader->api().writeMsgs(quint32(m_kLineId), &message, &count, quint32(timeoutInMs));
    if (status == KyPassThru::NoError)
        return 0;
    setErrorFromLibrary();
    if (status == KyPassThru::ErrBufferFull)
        return timeoutInMs != 0 ? -1 : -2;
    return -4;
}

void KyJ2534ISO9141Channel::restartFilters()
{
    QMutexLocker lock(m_can->loader()->deviceMutex());
    if (!m_can->loader()->isLoaded())
        return;
    m_can->stopPassFilters();
    m_can->disconnectChannel();
    m_can->connectChannel();
    m_can->startPassFilters();
}
