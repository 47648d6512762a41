#include "kykvasercandriver.h"

#include "kycandriverfactory.h"
#include "kydrivernotices.h"
#include "kykvasercanchannel.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>

namespace {
const char* const EnumerateWhere = "KyKvaserCANDriver::enumerateDevicesUnlocked";
} // namespace

KyKvaserCANDriver::KyKvaserCANDriver()
    : KyCANDriver(QStringLiteral("kvaser-can-driver"), QStringLiteral("Kvaser CAN driver via canlib"))
{
    setDriverPriorityOrder(40);
    if (!m_canlib.load()) {
        // Said once: the driver stays empty for the whole run.
        KyDriverNotices::post(m_canlib.errorText());
    } else {
        QMutexLocker lock(&m_mutex);
        enumerateDevicesUnlocked();
    }
    emit channelsEnumerated();
}

KyKvaserCANDriver::~KyKvaserCANDriver()
{
    // A channel still open closes in its destructor and calls driverUnref:
    // release the list while every member exists, outside the mutex.
    QList<KyReference<KyKvaserCANChannel>> channels;
    {
        QMutexLocker lock(&m_mutex);
        channels.swap(m_channels);
        m_reenumeratePending = false;
    }
    channels.clear();
}

QString KyKvaserCANDriver::getDriverDescription()
{
    return QStringLiteral("KVaser CAN interface driver");
}

int KyKvaserCANDriver::getChannelCount()
{
    QMutexLocker lock(&m_mutex);
    return m_channels.size();
}

QString KyKvaserCANDriver::getChannelName(int index)
{
    QMutexLocker lock(&m_mutex);
    if (index < 0 || index >= m_channels.size())
        return QStringLiteral("Kvaser: Unknown CAN channel - index %1").arg(index);
    return channelNameUnlocked(m_channels.at(index)->getKvaserChannel());
}

KyCANChannel* KyKvaserCANDriver::getChannel(int index)
{
    QMutexLocker lock(&m_mutex);
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

bool KyKvaserCANDriver::enumerateDevices()
{
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        changed = enumerateDevicesUnlocked();
    }
    emit channelsEnumerated();
    return changed;
}

bool KyKvaserCANDriver::enumerateDevicesUnlocked()
{
    if (!m_canlib.isLoaded())
        return false;
    if (m_refCount > 0) {
        // CANlib is never unloaded under an open channel.
        qWarning().noquote() << QLatin1String(EnumerateWhere)
                + QStringLiteral(": can't enumerate CAN devices now, driver is busy");
        m_reenumeratePending = true;
        return false;
    }
    if (m_initialised) {
        const int status = m_canlib.canUnloadLibrary();
        if (status < 0)
            qWarning().noquote() << QLatin1String(EnumerateWhere) + QStringLiteral(": canUnloadLibrary failed: ")
                    + m_canlib.statusText(status);
    }
    m_canlib.canInitializeLibrary();
    m_initialised = true;
    int count = 0;
    const int status = m_canlib.canGetNumberOfChannels(&count);
    if (status < 0) {
        qWarning().noquote() << QLatin1String(EnumerateWhere) + QStringLiteral(": canGetNumberOfChannels failed: ")
                + m_canlib.statusText(status);
        return false;
    }
    m_reenumeratePending = false;
    QList<KyReference<KyKvaserCANChannel>> fresh;
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        qint32 type = 0;
        const int st = m_canlib.canGetChannelData(i, KyKvaserCanlib::DataTransceiverType, &type, sizeof(type));
        if (st == KyKvaserCanlib::NotImplemented) {
            quint64 upc = 0;
            if (m_canlib.canGetChannelData(i, KyKvaserCanlib::DataCardUpcNo, &upc, sizeof(upc)) == 0
                && upc == KyKvaserCanlib::LinUpc)
                continue;
            qWarning() << "canGetChannelData - CHANNELDATA_TRANS_TYPE not implemented, assuming it's a CAN channel";
        } else if (st < 0) {
            qWarning().noquote() << QStringLiteral("canGetChannelData - CHANNELDATA_TRANS_TYPE failed: ")
                    + m_canlib.statusText(st);
            continue;
        } else if (type == KyKvaserCanlib::TransceiverLin) {
            continue;
        }
        KyReference<KyKvaserCANChannel> channel(new KyKvaserCANChannel(i, this));
        const int position = fresh.size();
        // Both objects would read the same CANlib number now: the old one is
        // compared by the number it read when it was made. The channels of
        // one interface share a serial, so the CANlib number must match too
        // (a channel added ahead shifts the numbering).
        if (position < m_channels.size()
            && m_channels.at(position)->getIdentitySerial() == channel->getIdentitySerial()
            && m_channels.at(position)->getKvaserChannel() == i) {
            // The same interface: holders of the old object keep a live channel.
            channel = m_channels.at(position);
        } else {
            changed = true;
        }
        fresh.append(channel);
    }
    changed = changed || fresh.size() != m_channels.size();
    m_channels.swap(fresh);
    return changed;
}

void KyKvaserCANDriver::driverRef()
{
    QMutexLocker lock(&m_mutex);
    ++m_refCount;
}

void KyKvaserCANDriver::driverUnref()
{
    bool enumerated = false;
    bool post = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_refCount == 0)
            return;
        --m_refCount;
        if (m_refCount > 0 || !m_reenumeratePending)
            return;
        if (QThread::currentThread() == thread()) {
            m_reenumeratePending = false;
            enumerateDevicesUnlocked();
            enumerated = true;
        } else {
            // A last close on a source worker: the list is replaced on the
            // driver's thread, where getChannel's callers are.
            post = true;
        }
    }
    if (enumerated) {
        emit channelsEnumerated();
        KyCANDriverFactory::instance()->dispatchChannelListUpdated();
    } else if (post) {
        QMetaObject::invokeMethod(this, [this] { runPendingEnumeration(); }, Qt::QueuedConnection);
    }
}

void KyKvaserCANDriver::runPendingEnumeration()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_reenumeratePending || m_refCount > 0)
            return; // done already, or opened again meanwhile
        m_reenumeratePending = false;
        enumerateDevicesUnlocked();
    }
    emit channelsEnumerated();
    KyCANDriverFactory::instance()->dispatchChannelListUpdated();
}

int KyKvaserCANDriver::getKvaserTransceiverType(int kv_device_index)
{
    QMutexLocker lock(&m_mutex);
    if (!m_canlib.isLoaded())
        return -1;
    qint32 type = 0;
    const int st =
        m_canlib.canGetChannelData(kv_device_index, KyKvaserCanlib::DataTransceiverType, &type, sizeof(type));
    if (st == KyKvaserCanlib::NotImplemented) {
        quint64 upc = 0;
        if (m_canlib.canGetChannelData(kv_device_index, KyKvaserCanlib::DataCardUpcNo, &upc, sizeof(upc)) == 0
            && upc == KyKvaserCanlib::LinUpc)
            return KyKvaserCanlib::TransceiverLin;
        return 0;
    }
    if (st < 0) {
        qWarning().noquote() << QStringLiteral("canGetChannelData - CHANNELDATA_TRANS_TYPE failed: ")
                + m_canlib.statusText(st);
        return -1;
    }
    return type;
}

QString KyKvaserCANDriver::getKvaserChannelName(int kv_device_index)
{
    QMutexLocker lock(&m_mutex);
    return channelNameUnlocked(kv_device_index);
}

QString KyKvaserCANDriver::channelNameUnlocked(int kv_device_index)
{
    char name[257] = {};
    const int st = m_canlib.isLoaded()
        ? m_canlib.canGetChannelData(kv_device_index, KyKvaserCanlib::DataChannelName, name, 256)
        : -1;
    if (st < 0) {
        qWarning().noquote() << QStringLiteral("canGetChannelData - CHANNEL_NAME failed: ") + m_canlib.statusText(st);
        return QStringLiteral("Kvaser: Unknown CAN channel - index %1").arg(kv_device_index);
    }
    QString text = QString::fromLatin1(name);
    if (!text.startsWith(QLatin1String("Kvaser")))
        text = QStringLiteral("Kvaser %1").arg(text);
    return text.replace(QStringLiteral("Channel %1").arg(kv_device_index), QStringLiteral("Ch%1").arg(kv_device_index));
}

int KyKvaserCANDriver::getKvaserChannelCount()
{
    QMutexLocker lock(&m_mutex);
    if (!m_canlib.isLoaded())
        return 0;
    int count = 0;
    const int st = m_canlib.canGetNumberOfChannels(&count);
    if (st < 0) {
        qWarning().noquote() << QStringLiteral("KyKvaserCANDriver::getKvaserChannelCount")
                + QStringLiteral(": canGetNumberOfChannels failed: ") + m_canlib.statusText(st);
        return 0;
    }
    return count;
}
