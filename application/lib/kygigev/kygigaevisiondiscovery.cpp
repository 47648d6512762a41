/*
 * Turns broadcast discovery answers into listed cameras. sendDiscovery records a request id and
 * sends it through every socket; handleDatagram matches an answer to that id, builds a device and
 * hands it to setup, which by default runs setupDevice on the pool. The result returns through a
 * queued call to finishSetup on the owning thread, which lists the device or says why it failed,
 * then gives the free slot to the oldest waiting camera. Only the device hash is shared between
 * threads and locked; request, waiting and set-up bookkeeping stays on the owning thread.
 */
#include "kygigaevisiondiscovery.h"
#include "kygigaevisiondiscoveryprivate.h"

#include "kydrivernotices.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QUdpSocket>

namespace {

constexpr quint16 DiscoveryCmd = 0x0002;
constexpr quint16 DiscoveryAck = 0x0003;
// Least size that holds the fields read below: the last one starts at 240 and is 16 bytes wide, so
// it ends at 256.
constexpr int DiscoveryAckSize = 256;

// Latin-1 text of a field, ending at its first zero byte (if any).
QString fieldText(const QByteArray& datagram, int offset, int width)
{
    const QByteArray field = datagram.mid(offset, width);
    const int zero = field.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? field : field.left(zero));
}

} // namespace

// Both constructors call this before adding sockets, so setup and say are callable before a
// datagram can arrive.
void KyGigaEVisionDiscoveryPrivate::init()
{
    setupPool.setMaxThreadCount(MaxSetups);
    // Ids another host cannot guess before it sees a request: 1 to 0xFFFF.
    nextRequestId = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    setup = [this](const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device) {
        startSetup(uniqueId, device);
    };
    say = [](const QString& text) { KyDriverNotices::post(text); };
    listUpdate.setSingleShot(true);
    // The timer is not restarted while it runs, so a steady trickle of cameras cannot put the
    // signal off: devices listed at 0, 60 and 120 ms are announced at about 100 and 220 ms.
    listUpdate.setInterval(ListUpdateDelayMs);
    connect(&listUpdate, &QTimer::timeout, this, &KyGigaEVisionDiscoveryPrivate::deviceListUpdated);
}

KyGigaEVisionDiscoveryPrivate::KyGigaEVisionDiscoveryPrivate()
{
    init();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::CanBroadcast))
            continue;
        qCDebug(kyGigEV) << "Socket for " << interface;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (!entry.ip().isNull())
                addSocket(entry.ip(), &interface);
        }
    }
}

KyGigaEVisionDiscoveryPrivate::KyGigaEVisionDiscoveryPrivate(const QList<QHostAddress>& localAddresses,
                                                             const QHostAddress& target_)
    : target(target_)
{
    init();
    for (const QHostAddress& address : localAddresses)
        addSocket(address, nullptr);
}

void KyGigaEVisionDiscoveryPrivate::addSocket(const QHostAddress& address, const QNetworkInterface* interface)
{
    // Owned by this object as its QObject parent; the list holds plain pointers.
    auto* socket = new QUdpSocket(this);
    qCDebug(kyGigEV) << "Bind:" << address;
    if (!socket->bind(address, KyGigaEVisionDevice::ControlPort,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        // Kept all the same: sending still works from an unbound socket.
        qCWarning(kyGigEV).noquote() << "ERROR: bind failed" << socket->errorString();
    }
    if (interface)
        socket->setMulticastInterface(*interface);
    connect(socket, &QUdpSocket::readyRead, this, &KyGigaEVisionDiscoveryPrivate::onDiscoveryReceive);
    sockets.append(socket);
}

void KyGigaEVisionDiscoveryPrivate::sendDiscovery()
{
    const quint16 id = nextRequestId;
    nextRequestId = nextRequestId == 0xFFFF ? 1 : quint16(nextRequestId + 1);
    // Remembered before anything is sent, so that an answer always finds its request. The 17th
    // request pushes out the first, whose late answers then no longer count.
    requests.append(Request{id, {}});
    while (requests.size() > RememberedRequests)
        requests.removeFirst();
    // The id goes out high byte first, as handleDatagram reads it back: 0x1234 is sent as 0x12,
    // 0x34.
    const char command[8] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, char(id >> 8), char(id & 0xFF)};
    const QByteArray datagram(command, sizeof command);
    // The same id leaves through each socket, so a camera reached over two interfaces is counted
    // once, with the local address its first answer came in on.
    for (QUdpSocket* socket : qAsConst(sockets))
        socket->writeDatagram(datagram, target, KyGigaEVisionDevice::ControlPort);
}

void KyGigaEVisionDiscoveryPrivate::onDiscoveryReceive()
{
    auto* socket = qobject_cast<QUdpSocket*>(sender());
    if (!socket)
        return;
    // Drains the socket: QUdpSocket does not emit readyRead again while a datagram is left unread.
    while (socket->hasPendingDatagrams()) {
        // Both sizes can be -1 on an error; clamped to 0 they give an empty datagram, which
        // handleDatagram drops as too short.
        QByteArray datagram(int(qMax<qint64>(socket->pendingDatagramSize(), 0)), Qt::Uninitialized);
        QHostAddress from;
        const qint64 size = socket->readDatagram(datagram.data(), datagram.size(), &from);
        datagram.resize(int(qMax<qint64>(size, 0)));
        handleDatagram(datagram, from, socket->localAddress());
    }
}

void KyGigaEVisionDiscoveryPrivate::handleDatagram(const QByteArray& datagram, const QHostAddress& from,
                                                   const QHostAddress& localAddress)
{
    // The type at offset 2 and the id at offset 6 are read only after this check.
    if (datagram.size() < 8) {
        qCDebug(kyGigEV) << "Unexpected size of received GVCP packet" << datagram.size();
        return;
    }
    if (qFromBigEndian<quint16>(datagram.constData() + 2) != DiscoveryAck)
        return; // other traffic on port 3956, our own command among it
    // Only an answer to one of our requests counts, and only the first one
    // from each sender: a camera answers a request once, and a host that
    // sends acknowledges of its own accord (or many at once) lists nothing.
    const quint16 id = qFromBigEndian<quint16>(datagram.constData() + 6);
    Request* request = nullptr;
    for (Request& r : requests) {
        if (r.id == id)
            request = &r;
    }
    if (!request)
        return;
    const QString addressKey = from.toString();
    if (request->answered.contains(addressKey) || request->answered.size() >= MaxAnswersPerRequest)
        return;
    // Noted before the size check below, so an answer that is too short also uses up its sender's
    // turn for this request; the next discovery command gives it another.
    request->answered.insert(addressKey);
    qCDebug(kyGigEV) << "Discovery ACK received from" << from;
    if (datagram.size() < DiscoveryAckSize) {
        qCDebug(kyGigEV) << "Unexpected size of received GVCP discovery packet" << datagram.size();
        return;
    }
    // Read as unsigned bytes: a signed 0xAB would be widened to a negative int and printed as
    // ffffffab instead of ab.
    const auto* mac = reinterpret_cast<const uchar*>(datagram.constData() + 18);
    const QString macText =
        QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    const QString vendor = fieldText(datagram, 80, 32);
    const QString model = fieldText(datagram, 112, 32);
    const QString serial = fieldText(datagram, 224, 16);
    const QString userName = fieldText(datagram, 240, 16);
    // The address is no part of the id, so a listed camera that answers from another address is
    // not set up again, while a changed user name makes a new id.
    const QString uniqueId = QStringList{vendor, model, serial, userName, macText}.join(QLatin1Char('-'));
    qCDebug(kyGigEV).noquote() << "Unique-ID" << uniqueId;
    int listed = 0;
    {
        // The count stays true after the lock is released, because devices are inserted only on
        // this same thread, in finishSetup.
        QMutexLocker locker(&lock);
        if (devices.contains(uniqueId))
            return;
        listed = devices.size();
    }
    if (settingUp.contains(addressKey)) {
        qCDebug(kyGigEV).noquote() << "Set-up of" << addressKey << "still running";
        return;
    }
    // Set-ups under way count as if they will succeed: with 250 listed and 6 running or waiting,
    // the next camera is turned away. A failed set-up frees its place.
    if (listed + settingUp.size() >= MaxDevices) {
        if (!deviceBoundSaid) {
            deviceBoundSaid = true;
            say(QStringLiteral("WARNING: more than %1 GigE vision cameras answered; the others are "
                                                 "not listed")
                                      .arg(MaxDevices));
        }
        return;
    }
    KyReference<KyGigaEVisionDevice> device(
        new KyGigaEVisionDevice(localAddress, from, vendor, model, serial, userName, macText));
    settingUp.insert(addressKey, device);
    if (running >= MaxSetups) {
        qCDebug(kyGigEV).noquote() << "Set-up of" << addressKey << "waits:" << running << "set-ups running";
        waiting.append(qMakePair(uniqueId, device));
        return;
    }
    // Counted, and entered in settingUp, before the call: a replaced setup may finish at once and
    // reach finishSetup before it returns.
    ++running;
    setup(uniqueId, device);
}

void KyGigaEVisionDiscoveryPrivate::startSetup(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device)
{
    // The task holds its own reference to the device and touches no bookkeeping; the queued call
    // carries the result to the owning thread, so that state needs no lock.
    setupPool.start([this, uniqueId, device]() {
        const bool loaded = device->setupDevice();
        // Dropped unrun when this object is gone (abortSetups waits for
        // the pool first, so `this` is alive while the task runs).
        QMetaObject::invokeMethod(
            this, [this, uniqueId, device, loaded]() { finishSetup(uniqueId, device, loaded); }, Qt::QueuedConnection);
    });
}

void KyGigaEVisionDiscoveryPrivate::finishSetup(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device,
                                                bool loaded)
{
    // Must give the same text as the sender address used as key in handleDatagram, or that address
    // would stay blocked.
    settingUp.remove(device->getDeviceAddress().toString());
    --running;
    // The slot passes on whether or not this set-up succeeded: 16 running drops to 15, and the
    // oldest waiting camera makes it 16 again.
    if (!waiting.isEmpty()) {
        const QPair<QString, KyReference<KyGigaEVisionDevice>> next = waiting.takeFirst();
        ++running;
        setup(next.first, next.second);
    }
    if (!loaded) {
        // Tried again on its next acknowledge; why it is not listed is said
        // once per camera (an aborted set-up says nothing).
        const QString why = device->getLastError();
        if (!why.isEmpty() && !refusalsSaid.contains(uniqueId) && refusalsSaid.size() < MaxDevices) {
            refusalsSaid.insert(uniqueId);
            // All texts go into one arg call, which replaces the markers in a single pass, so a
            // "%1" inside a camera's name is not taken for a marker.
            QString line = QStringLiteral("ERROR: GigE vision camera %1 %2 %3 (%4, %5) is not listed: %6")
                               .arg(device->getVendor(), device->getModel(), device->getSerial(),
                                    device->getMacAddress(), device->getDeviceAddress().toString(), why);
            // The texts are the camera's: one line in the console, whatever
            // they hold.
            for (QChar& c : line) {
                if (c.category() == QChar::Other_Control)
                    c = QLatin1Char(' ');
            }
            say(line);
        }
        return;
    }
    {
        QMutexLocker locker(&lock);
        // Checked again because set-ups are kept apart by address, not by id: two addresses giving
        // the same id can both be set up, and the second to finish is dropped here.
        if (devices.contains(uniqueId) || devices.size() >= MaxDevices)
            return;
        devices.insert(uniqueId, device);
    }
    // Devices listed close together are announced once.
    if (!listUpdate.isActive())
        listUpdate.start();
}

void KyGigaEVisionDiscoveryPrivate::abortSetups()
{
    // Emptied first so that no waiting camera can be started any more; then the running ones are
    // told to stop, and only then is it worth waiting for them.
    waiting.clear();
    for (const KyReference<KyGigaEVisionDevice>& device : qAsConst(settingUp))
        device->abort();
    setupPool.waitForDone();
    settingUp.clear();
    running = 0;
}

// The pool must be idle while the members still exist, since its tasks use this object. Results
// still queued by then are discarded by the QObject destructor.
KyGigaEVisionDiscoveryPrivate::~KyGigaEVisionDiscoveryPrivate()
{
    abortSetups();
}

KyGigaEVisionDiscovery::KyGigaEVisionDiscovery() : d(new KyGigaEVisionDiscoveryPrivate)
{
    connect(d, &KyGigaEVisionDiscoveryPrivate::deviceListUpdated, this, &KyGigaEVisionDiscovery::deviceListUpdated);
}

KyGigaEVisionDiscovery::KyGigaEVisionDiscovery(const QList<QHostAddress>& localAddresses, const QHostAddress& target)
    : d(new KyGigaEVisionDiscoveryPrivate(localAddresses, target))
{
    connect(d, &KyGigaEVisionDiscoveryPrivate::deviceListUpdated, this, &KyGigaEVisionDiscovery::deviceListUpdated);
}

KyGigaEVisionDiscovery::~KyGigaEVisionDiscovery()
{
    // Blocks until the aborted set-ups have ended.
    delete d;
}

const QString KyGigaEVisionDiscovery::getObjectText()
{
    return QStringLiteral("GigE vision discovery");
}

void KyGigaEVisionDiscovery::update()
{
    d->sendDiscovery();
}

// Returns a copy taken under the lock, in the hash's arbitrary order.
QList<KyReference<KyGigaEVisionDevice>> KyGigaEVisionDiscovery::getDeviceList() const
{
    QMutexLocker locker(&d->lock);
    return d->devices.values();
}

KyReference<KyGigaEVisionDevice> KyGigaEVisionDiscovery::getDeviceMathcingMac(const QString& mac) const
{
    // Searches a snapshot, so the lock is not held during the comparisons. A null reference means
    // no match; "AB:..." does not match a device stored as "ab:...".
    const auto list = getDeviceList();
    for (const auto& device : list) {
        if (device->getMacAddress() == mac)
            return device;
    }
    return nullptr;
}
