// Phone discovery: the broadcast cycle and the reading of replies.
// GUI thread only.
#include "kybroadcastdiscoverer.h"

#include "kysyncnetwork.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

Q_LOGGING_CATEGORY(lcDiscovery, "pelkora.app.sync.discovery", QtWarningMsg)

namespace {
const char Request[] = "peLKOra,respond";

// IPv4 senders reach a dual-stack socket as IPv4-mapped IPv6 addresses.
QHostAddress plain(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}
} // namespace

KyBroadcastDiscoverer::KyBroadcastDiscoverer()
{
    m_sendSocket = new QUdpSocket(this);
    m_receiveSocket = new QUdpSocket(this);
    m_timer = new QTimer(this);
    connect(m_receiveSocket, &QUdpSocket::readyRead, this, &KyBroadcastDiscoverer::processPendingResponse);
    connect(m_timer, &QTimer::timeout, this, &KyBroadcastDiscoverer::sendBroadcast);
    bindReceiver();
}

KyBroadcastDiscoverer::~KyBroadcastDiscoverer() = default;

const QString KyBroadcastDiscoverer::getObjectText()
{
    return QStringLiteral("Android device discoverer");
}

bool KyBroadcastDiscoverer::bindReceiver()
{
    if (m_receiveSocket->state() == QAbstractSocket::BoundState)
        return true;
    const quint16 port = KySyncNetwork::current().discoveryReplyPort;
    if (m_receiveSocket->bind(port))
        return true;
    m_bindError = QStringLiteral("ERROR: cannot receive device replies on UDP port %1: %2")
                      .arg(port)
                      .arg(m_receiveSocket->errorString());
    qCWarning(lcDiscovery) << m_bindError;
    return false;
}

void KyBroadcastDiscoverer::startDiscovery()
{
    if (!bindReceiver())
        emit newStatusMessage(m_bindError);
    m_timer->setInterval(BroadcastIntervalMs);
    m_timer->start();
}

void KyBroadcastDiscoverer::stopDiscovery()
{
    m_timer->stop();
}

bool KyBroadcastDiscoverer::isDiscovering() const
{
    return m_timer->isActive();
}

bool KyBroadcastDiscoverer::isListening() const
{
    return m_receiveSocket->state() == QAbstractSocket::BoundState;
}

QList<KyDiscoveredDevice> KyBroadcastDiscoverer::getDeviceList() const
{
    return m_devices.values();
}

void KyBroadcastDiscoverer::sendBroadcast()
{
    const KySyncNetwork& net = KySyncNetwork::current();
    int sent = 0;
    for (const QHostAddress& target : net.targets()) {
        // A failed write still counts: the next cycle tries again.
        m_sendSocket->writeDatagram(Request, sizeof Request - 1, target, net.discoveryRequestPort);
        ++sent;
    }
    if (sent == 0)
        emit newStatusMessage(QStringLiteral("No broadcast interface found"));
}

void KyBroadcastDiscoverer::processPendingResponse()
{
    bool changed = false;
    do {
        const QNetworkDatagram datagram = m_receiveSocket->receiveDatagram();
        if (!datagram.isValid())
            break;
        const QStringList fields = QString::fromUtf8(datagram.data()).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (fields.size() < 4)
            continue;
        QString announcedText = fields.at(1);
        announcedText.remove(QLatin1Char('/'));
        const QHostAddress announced(announcedText);
        KyDiscoveredDevice device;
        device.name = fields.at(2);
        device.key = fields.at(3);
        device.address = plain(datagram.senderAddress());
        const auto it = m_devices.constFind(device.key);
        if (it != m_devices.constEnd() && it->address == device.address)
            continue; // known, same address: nothing changes, not even the name
        // One phone per address: a host that answers under another key
        // stands for one phone all the same (it replaces its entry), so no
        // host can make the list grow.
        for (auto other = m_devices.begin(); other != m_devices.end();) {
            if (other->address == device.address && other->key != device.key)
                other = m_devices.erase(other);
            else
                ++other;
        }
        if (it == m_devices.constEnd() && m_devices.size() >= MaxDevices) {
            if (!m_deviceBoundSaid) {
                m_deviceBoundSaid = true;
                emit newStatusMessage(
                    QStringLiteral("More than %1 devices answered; the others are not listed").arg(MaxDevices));
            }
            continue;
        }
        m_devices.insert(device.key, device);
        // Said once per sender.
        if (announced != device.address && !m_mismatchSaid.contains(device.address.toString())
            && m_mismatchSaid.size() < MaxDevices) {
            m_mismatchSaid.insert(device.address.toString());
            emit newStatusMessage(QStringLiteral("Device %1 (%2) answered from %3 but names the address %4; %3 is used")
                                      .arg(device.name, device.key, device.address.toString(), announcedText));
        }
        changed = true;
    } while (m_receiveSocket->hasPendingDatagrams());
    // Once for the replies read together.
    if (changed)
        emit deviceListUpdated();
}
