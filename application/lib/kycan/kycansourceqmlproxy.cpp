#include "kycansourceqmlproxy.h"

#include "kycandbc.h"
#include "kycanchannel.h"
#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kygenericpacketdatasource.h"
#include "kytimerbase.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of data (element i → byte i, low 8 bits; a non-number is 0) into
// buffer, zeros after; the length sent.
quint32 fillBuffer(const QVariantList& data, quint8* buffer, int size)
{
    std::memset(buffer, 0, size_t(size));
    const int length = std::min(int(data.size()), size);
    for (int i = 0; i < length; ++i)
        buffer[i] = quint8(data.at(i).toInt());
    return quint32(length);
}

// The frames at offsets 0, -1, ... of the source's replay position, oldest
// first: [time, id, flags, bytes...] each.
template <class Frame>
QVariantList rawFrames(KyGenericPacketDataSource* source, int count)
{
    QVariantList result;
    for (int offset = 0; result.size() < count; --offset) {
        const KyReference<KyData> data = source->getData(offset);
        if (!data)
            break;
        auto* frame = static_cast<Frame*>(data.data());
        QVariantList entry;
        entry << QVariant(qint64(frame->getTimeStampInUs())) << QVariant(uint(frame->getId()))
              << QVariant(uint(frame->getFlags()));
        const uchar* bytes = frame->getMsg();
        for (uint i = 0; i < frame->size(); ++i)
            entry << QVariant(uint(bytes[i]));
        result.prepend(QVariant(entry));
    }
    return result;
}

QVariantList decodedFrames(KyGenericPacketDataSource* source, int count, int maxDeep, QObject* dbcObject,
                           const QStringList& filter)
{
    auto* component = qobject_cast<KyDBCComponent*>(dbcObject);
    if (!component) {
        source->logMessage(QStringLiteral("getData: second parameter must be a DBC component"));
        return {};
    }
    auto* dbc = qobject_cast<KyCANDBC*>(component->getDBC());
    if (!dbc) {
        source->logMessage(QStringLiteral("getData: second parameter must be a CAN DBC component"));
        return {};
    }
    QVariantList result;
    for (int offset = 0, fetched = 0; result.size() < count; --offset) {
        if (++fetched > maxDeep)
            break;
        const KyReference<KyData> data = source->getData(offset);
        if (!data)
            break;
        auto* frame = static_cast<KySAEData*>(data.data());
        const KyReference<KyDBCMessage> message = dbc->getMessage(frame);
        if (!message)
            continue;
        const QString name = message->getName();
        const bool taken = std::any_of(filter.cbegin(), filter.cend(),
                                       [&name](const QString& f) { return name.contains(f); });
        if (!taken)
            continue;
        KyDBCSignalValueList values = message->createValueList();
        message->parse(values, frame);
        QVariantMap map;
        map.insert(QStringLiteral("__name"), name);
        map.insert(QStringLiteral("__src"), message->getSender());
        map.insert(QStringLiteral("__dst"), message->getReceiver());
        for (int i = 0; i < message->getSignalCount() && i < values.size(); ++i)
            map.insert(message->getSignal(i)->getName(), values.at(i)->getValue());
        result.prepend(QVariant(map));
    }
    return result;
}

} // namespace

// --- CAN ------------------------------------------------------------------------------

KyCANSourceQMLProxy::KyCANSourceQMLProxy(KyCANSource* source) : m_source(source) {}

KyCANSourceQMLProxy::~KyCANSourceQMLProxy() = default;

const QString KyCANSourceQMLProxy::getObjectText()
{
    return QStringLiteral("CAN Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyCANSourceQMLProxy::getSource()
{
    return m_source;
}

QStringList KyCANSourceQMLProxy::getDeviceList() const
{
    return m_source->getDeviceList();
}

QString KyCANSourceQMLProxy::getDeviceName() const
{
    return m_source->getDeviceName();
}

int KyCANSourceQMLProxy::getBitrate() const
{
    return m_source->getBitRate();
}

void KyCANSourceQMLProxy::setBitrate(int bitrate)
{
    m_source->setBitRate(bitrate);
}

qlonglong KyCANSourceQMLProxy::getDeviceClock()
{
    const KyReference<KyTimerBase> timer = m_source->getCaptureTimer();
    if (!timer)
        return 0;
    const qint64 t0 = timer->elapsedInUs();
    m_systemClock = t0;
    const qint64 device = m_source->getDeviceClock();
    const qint64 t1 = timer->elapsedInUs();
    return device - (t1 - t0);
}

void KyCANSourceQMLProxy::log(const QString& message)
{
    m_source->logMessage(message);
}

void KyCANSourceQMLProxy::logMessage(const QString& message)
{
    m_source->logMessage(message);
}

void KyCANSourceQMLProxy::sendFrame(uint id, const QVariantList& data, uint flags)
{
    const KyReference<KyCANChannel> channel = m_source->getChannel();
    if (!channel) {
        m_source->logMessage(QStringLiteral("No CAN channel"));
        return;
    }
    quint8 buffer[8];
    const quint32 length = fillBuffer(data, buffer, sizeof(buffer));
    if (channel->write(id, buffer, length, flags, 0) != 0)
        m_source->logMessage(QStringLiteral("Send CAN frame failed: ") + channel->getLastErrorString());
}

void KyCANSourceQMLProxy::send(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANSource::FlagExtended);
}

void KyCANSourceQMLProxy::sendExtended(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANSource::FlagExtended);
}

void KyCANSourceQMLProxy::sendStandard(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANSource::FlagStandard);
}

// A remote frame is flagged 0x1 on the driver channel, as the source's own
// script sends do; the data elements give its length.
void KyCANSourceQMLProxy::sendRemote(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANSource::FlagExtended | KyCANSource::FlagRemote);
}

void KyCANSourceQMLProxy::sendStandardRemote(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANSource::FlagStandard | KyCANSource::FlagRemote);
}

void KyCANSourceQMLProxy::sendExtendedRemote(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANSource::FlagExtended | KyCANSource::FlagRemote);
}

QVariantList KyCANSourceQMLProxy::getData(int count, int max_deep, QObject* __dbc, const QStringList& filter)
{
    return decodedFrames(m_source, count, max_deep, __dbc, filter);
}

QVariantList KyCANSourceQMLProxy::getRAWData(int count)
{
    return rawFrames<KyCANFrameData>(m_source, count);
}

// --- CAN FD ---------------------------------------------------------------------------

KyCANFDSourceQMLProxy::KyCANFDSourceQMLProxy(KyCANFDSource* source) : m_source(source) {}

KyCANFDSourceQMLProxy::~KyCANFDSourceQMLProxy() = default;

const QString KyCANFDSourceQMLProxy::getObjectText()
{
    return QStringLiteral("CAN FD Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyCANFDSourceQMLProxy::getSource()
{
    return m_source;
}

QStringList KyCANFDSourceQMLProxy::getDeviceList() const
{
    return m_source->getDeviceList();
}

QString KyCANFDSourceQMLProxy::getDeviceName() const
{
    return m_source->getDeviceName();
}

int KyCANFDSourceQMLProxy::getArbitrationBitrate() const
{
    return m_source->getArbitrationBitRate();
}

void KyCANFDSourceQMLProxy::setArbitrationBitrate(int bitrate)
{
    m_source->setArbitrationBitRate(bitrate);
}

int KyCANFDSourceQMLProxy::getDataBitrate() const
{
    return m_source->getDataBitRate();
}

void KyCANFDSourceQMLProxy::setDataBitrate(int bitrate)
{
    m_source->setDataBitRate(bitrate);
}

void KyCANFDSourceQMLProxy::log(const QString& message)
{
    m_source->logMessage(message);
}

void KyCANFDSourceQMLProxy::logMessage(const QString& message)
{
    m_source->logMessage(message);
}

void KyCANFDSourceQMLProxy::sendFrame(uint id, const QVariantList& data, uint flags)
{
    const KyReference<KyCANChannel> channel = m_source->getChannel();
    if (!channel) {
        m_source->logMessage(QStringLiteral("No CAN FD channel"));
        return;
    }
    if (!KyCANFDSource::isDlcSupportedByCanFD(data.size())) {
        m_source->logMessage(QStringLiteral("Incorrect CAN FD message data length. Allowed data length can be one of "
                                            "the following 0-8,12, 16, 20, 24, 32, 48, 64."));
        return;
    }
    quint8 buffer[64];
    const quint32 length = fillBuffer(data, buffer, sizeof(buffer));
    if (channel->write(id, buffer, length, flags | KyCANFDSource::FlagCanFd, 0) != 0)
        m_source->logMessage(QStringLiteral("Send CAN FD frame failed: ") + channel->getLastErrorString());
}

void KyCANFDSourceQMLProxy::send(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANFDSource::FlagExtended);
}

void KyCANFDSourceQMLProxy::sendExtended(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANFDSource::FlagExtended);
}

void KyCANFDSourceQMLProxy::sendStandard(uint id, const QVariantList& data)
{
    sendFrame(id, data, KyCANFDSource::FlagStandard);
}

QVariantList KyCANFDSourceQMLProxy::getData(int count, int max_deep, QObject* __dbc, const QStringList& filter)
{
    return decodedFrames(m_source, count, max_deep, __dbc, filter);
}

QVariantList KyCANFDSourceQMLProxy::getRAWData(int count)
{
    return rawFrames<KyCANFDFrameData>(m_source, count);
}
