#include "kytestcandriver.h"

#include <cstring>

namespace {
// Queued loopback frame.
class Frame : public KyObject
{
public:
    const QString getObjectText() override { return QStringLiteral("frame"); }
    quint32 id = 0;
    quint32 flags = 0;
    QByteArray data;
};
} // namespace

KyTestCANChannel::KyTestCANChannel(KyTestCANDriver* driver, const QString& text, quint32 capabilities)
    : m_driver(driver), m_text(text), m_capabilities(capabilities), m_queue(new KyQueue(64))
{
}

bool KyTestCANChannel::open(quint32)
{
    if (m_open) {
        m_error = QStringLiteral("already open");
        return false;
    }
    m_open = true;
    return true;
}

bool KyTestCANChannel::close()
{
    m_open = false;
    m_onBus = false;
    m_queue->clear();
    return true;
}

bool KyTestCANChannel::busOn()
{
    m_onBus = m_open;
    return m_onBus;
}

bool KyTestCANChannel::busOff()
{
    m_onBus = false;
    return true;
}

KyCANFlags::ReadResult KyTestCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                              qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    if (!m_open)
        return ReadError;
    KyReference<Frame> frame = KyReference<Frame>::adopt(static_cast<Frame*>(m_queue->get(timeoutInMs)));
    if (!frame)
        return ReadTimeout;
    id = frame->id;
    flags = frame->flags;
    length = quint32(frame->data.size());
    std::memcpy(data, frame->data.constData(), length);
    deviceTimeInUs = timeInUs = 0;
    return ReadOk;
}

KyCANFlags::SendResult KyTestCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags, int)
{
    if (!m_onBus)
        return SendNotOnBus;
    auto* frame = new Frame;
    frame->id = id;
    frame->flags = flags;
    frame->data = QByteArray(reinterpret_cast<const char*>(data), int(length));
    m_queue->put(frame, 0);
    return SendOk;
}

KyCANDriver* KyTestCANChannel::getDriver()
{
    return m_driver;
}

KyTestCANDriver::KyTestCANDriver() : KyCANDriver(QStringLiteral(KYTEST_DRIVER_NAME), QStringLiteral("test")) {}

QString KyTestCANDriver::getChannelName(int index)
{
    return QStringLiteral(KYTEST_DRIVER_TAG) + QString::number(index);
}

KyCANChannel* KyTestCANDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size() || index == m_nullIndex)
        return nullptr;
    return m_channels.at(index).data();
}

bool KyTestCANDriver::enumerateDevices()
{
    ++m_enumerationCalls;
    return m_enumerationResult;
}

void KyTestCANDriver::configure(int priority, const QVariantList& capabilities)
{
    setDriverPriorityOrder(priority);
    m_channels.clear();
    for (int i = 0; i < capabilities.size(); ++i)
        m_channels.append(KyReference<KyTestCANChannel>(
            new KyTestCANChannel(this, getChannelName(i), capabilities.at(i).toUInt())));
    m_nullIndex = -1;
    m_enumerationResult = false;
    m_enumerationCalls = 0;
}
