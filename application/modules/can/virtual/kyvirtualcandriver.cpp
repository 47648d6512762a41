#include "kyvirtualcandriver.h"

#include "kycandriverfactory.h"
#include "kyglobalsettings.h"
#include "kyvirtualcanchannel.h"
#include "kyvirtualnetworkthread.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>

Q_LOGGING_CATEGORY(lcVirtualCan, "pelkora.can.virtual", QtWarningMsg)

namespace {
const QString KeyCount = QStringLiteral("numberOfVirtualCANChannels");
const QString KeyEnabled = QStringLiteral("virtualCANEnabled");
const QString KeyForward = QStringLiteral("virtualCANForwardOnNetworkEnabled");
const QString KeyPort = QStringLiteral("virtualCANForwardUDPPort");
const QString KeyAddress = QStringLiteral("virtualCANForwardAddress");
const QString DefaultAddress = QStringLiteral("255.255.255.255");

// Writes a setting at once (nothing without a settings object).
void saveString(const QString& key, const QString& value)
{
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setString(key, value, true);
}

void saveSwitch(const QString& key, bool value)
{
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setSwitch(key, value, true);
}
} // namespace

KyVirtualCANDriver::KyVirtualCANDriver()
    : KyCANDriver(QStringLiteral("virtual-can-driver"), QStringLiteral("Pelkora Virtual CAN driver"))
{
    setDriverPriorityOrder(1);
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance()) {
        m_configuredCount = settings->getString(KeyCount, QString::number(DefaultChannelCount)).toInt(nullptr, 10);
        m_enabled = settings->getSwitch(KeyEnabled, true);
        m_forwarding.store(settings->getSwitch(KeyForward, false));
        m_port = settings->getString(KeyPort, QString::number(DefaultPort)).toInt(nullptr, 10);
    }
    readForwardAddress();
    if (m_enabled)
        rebuildChannelsUnlocked();
}

KyVirtualCANDriver::~KyVirtualCANDriver()
{
    KyVirtualNetworkThread* thread;
    {
        QMutexLocker lock(&m_mutex);
        thread = takeNetworkThreadUnlocked();
    }
    stopNetworkThread(thread);
    // Release the channels while every member still exists: a channel still
    // open closes in its destructor and calls back into the driver.
    QList<KyReference<KyVirtualCANChannel>> channels;
    {
        QWriteLocker lock(&m_listLock);
        channels.swap(m_channels);
    }
    channels.clear();
}

QString KyVirtualCANDriver::getDriverDescription()
{
    return QStringLiteral("Virtual CAN interface driver");
}

int KyVirtualCANDriver::getChannelCount()
{
    QReadLocker lock(&m_listLock);
    return m_channels.size();
}

QString KyVirtualCANDriver::getChannelName(int index)
{
    return QStringLiteral("Virtual CAN channel %1").arg(index);
}

// The driver keeps its reference; the channel stays valid on the driver's
// thread until control returns to its event loop (rebuilds run only there).
KyCANChannel* KyVirtualCANDriver::getChannel(int index)
{
    QReadLocker lock(&m_listLock);
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

QList<KyReference<KyVirtualCANChannel>> KyVirtualCANDriver::channelSnapshot() const
{
    QReadLocker lock(&m_listLock);
    return m_channels;
}

bool KyVirtualCANDriver::enumerateDevices()
{
    QMutexLocker lock(&m_mutex);
    return enumerateDevicesUnlocked();
}

bool KyVirtualCANDriver::enumerateDevicesUnlocked()
{
    if (m_refCount > 0) {
        // The channel set must not change under an open channel.
        m_reenumeratePending = true;
        return false;
    }
    int size;
    {
        QReadLocker lock(&m_listLock);
        size = m_channels.size();
    }
    const bool stale = m_enabled ? size != m_configuredCount : size != 0;
    if (!stale)
        return false;
    rebuildChannelsUnlocked();
    return true;
}

void KyVirtualCANDriver::rebuildChannelsUnlocked()
{
    // Only here may getChannel's callers be handed a channel, and only here
    // are the settings read.
    Q_ASSERT(QThread::currentThread() == thread());
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    // New channel objects: a holder of an old one keeps a detached channel.
    QList<KyReference<KyVirtualCANChannel>> fresh;
    if (m_enabled) {
        for (int i = 0; i < m_configuredCount; ++i) {
            const QString network = settings
                ? settings->getString(QStringLiteral("VirtualCAN%1Network").arg(i))
                : QString();
            fresh.append(KyReference<KyVirtualCANChannel>(new KyVirtualCANChannel(i, network, this)));
        }
    }
    QList<KyReference<KyVirtualCANChannel>> old;
    {
        QWriteLocker lock(&m_listLock);
        old.swap(m_channels);
        m_channels = fresh;
    }
}

void KyVirtualCANDriver::setVirtualCANEnabled(bool enabled)
{
    {
        QMutexLocker lock(&m_mutex);
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
    }
    saveSwitch(KeyEnabled, enabled);
    enumerateAndAnnounce();
}

void KyVirtualCANDriver::setForwardOnNetworkEnabked(bool enabled)
{
    KyVirtualNetworkThread* stopping;
    {
        QMutexLocker lock(&m_mutex);
        if (enabled == m_forwarding.load())
            return;
        m_forwarding.store(enabled);
        if (enabled)
            readForwardAddress();
        stopping = updateNetworkThreadUnlocked();
    }
    stopNetworkThread(stopping);
    saveSwitch(KeyForward, enabled);
}

void KyVirtualCANDriver::readForwardAddress()
{
    m_forwardAddress = DefaultAddress;
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        m_forwardAddress = settings->getString(KeyAddress, DefaultAddress).trimmed();
}

void KyVirtualCANDriver::setForwardNetworkPort(int port)
{
    {
        QMutexLocker lock(&m_mutex);
        if (port == m_port)
            return;
        m_port = port; // a running thread keeps its port until its next start
    }
    saveString(KeyPort, QString::number(port));
}

void KyVirtualCANDriver::setNumberOfChannels(int number_of_channels)
{
    {
        QMutexLocker lock(&m_mutex);
        if (number_of_channels == m_configuredCount)
            return;
        m_configuredCount = number_of_channels;
    }
    saveString(KeyCount, QString::number(number_of_channels));
    enumerateAndAnnounce();
}

void KyVirtualCANDriver::enumerateAndAnnounce()
{
    // Announced even when the enumeration was deferred: the settings changed.
    enumerateDevices();
    KyCANDriverFactory::instance()->dispatchChannelListUpdated();
}

void KyVirtualCANDriver::driverRef()
{
    KyVirtualNetworkThread* stopping = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        ++m_refCount;
        if (m_refCount == 1)
            stopping = updateNetworkThreadUnlocked();
    }
    stopNetworkThread(stopping);
}

void KyVirtualCANDriver::driverUnref()
{
    KyVirtualNetworkThread* stopping;
    bool enumerated = false;
    bool post = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_refCount == 0)
            return;
        --m_refCount;
        if (m_refCount > 0)
            return;
        stopping = takeNetworkThreadUnlocked();
        if (m_reenumeratePending) {
            if (QThread::currentThread() == thread()) {
                // The enumeration refused while channels were open runs now, once.
                m_reenumeratePending = false;
                enumerateDevicesUnlocked();
                enumerated = true;
            } else {
                post = true;
            }
        }
    }
    stopNetworkThread(stopping);
    if (enumerated) {
        KyCANDriverFactory::instance()->dispatchChannelListUpdated();
    } else if (post) {
        // A last close on a source worker: the channels are rebuilt on the
        // driver's thread, where getChannel's callers are.
        QMetaObject::invokeMethod(this, [this] { runPendingEnumeration(); }, Qt::QueuedConnection);
    }
}

void KyVirtualCANDriver::runPendingEnumeration()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_reenumeratePending || m_refCount > 0)
            return; // done already, or a channel was opened again meanwhile
        m_reenumeratePending = false;
        enumerateDevicesUnlocked();
    }
    KyCANDriverFactory::instance()->dispatchChannelListUpdated();
}

bool KyVirtualCANDriver::isNetworkThreadRunning()
{
    QReadLocker lock(&m_threadLock);
    return m_thread != nullptr;
}

KyVirtualNetworkThread* KyVirtualCANDriver::updateNetworkThreadUnlocked()
{
    const bool wanted = m_refCount > 0 && m_forwarding.load();
    {
        QReadLocker lock(&m_threadLock);
        if (wanted == (m_thread != nullptr))
            return nullptr;
    }
    if (!wanted)
        return takeNetworkThreadUnlocked();
    const QHostAddress destination(m_forwardAddress);
    if (destination.protocol() != QAbstractSocket::IPv4Protocol) {
        qWarning().noquote() << QStringLiteral("ERROR: virtual CAN forwarding address is not an IPv4 address: ")
                + m_forwardAddress;
        return nullptr;
    }
    if (m_port <= 0 || m_port > 65535) {
        qWarning() << "ERROR: virtual CAN forwarding port out of range:" << m_port;
        return nullptr;
    }
    auto* thread = new KyVirtualNetworkThread(quint16(m_port), destination, this);
    if (!thread->bindSocket()) {
        delete thread;
        return nullptr;
    }
    qCDebug(lcVirtualCan) << "Starting network thread";
    thread->start();
    QWriteLocker lock(&m_threadLock);
    m_thread = thread;
    return nullptr;
}

KyVirtualNetworkThread* KyVirtualCANDriver::takeNetworkThreadUnlocked()
{
    KyVirtualNetworkThread* thread;
    {
        // No sender reaches the thread after this.
        QWriteLocker lock(&m_threadLock);
        thread = m_thread;
        m_thread = nullptr;
    }
    if (thread) {
        qCDebug(lcVirtualCan) << "Stopping network thread";
        // It delivers nothing more; the join follows outside m_mutex.
        thread->requestStop();
    }
    return thread;
}

void KyVirtualCANDriver::stopNetworkThread(KyVirtualNetworkThread* thread)
{
    if (!thread)
        return;
    thread->stopThread();
    delete thread;
}

void KyVirtualCANDriver::forwardToNetwork(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                          const QString& network)
{
    if (!m_forwarding.load())
        return;
    QReadLocker lock(&m_threadLock);
    if (m_thread)
        m_thread->broadcastFrame(id, data, length, flags, network);
}

void KyVirtualCANDriver::deliverFromNetwork(qint64 receptionTimeInUs, quint32 id, const quint8* data, quint32 length,
                                            quint32 flags, const QString& network)
{
    if (!m_forwarding.load())
        return;
    for (const KyReference<KyVirtualCANChannel>& channel : channelSnapshot()) {
        if (channel->getNetwork() == network)
            channel->putNetworkFrame(receptionTimeInUs, id, data, length, flags);
    }
}
