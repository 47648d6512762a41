// The transports of the test XCP slave: UDP, TCP and (virtual) CAN. The
// sockets, the CAN reads and all sends run on the server's own thread.

#include "kytestxcpslaveserver.h"

#include "kycanchannel.h"
#include "kytestxcpslave.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>

#include <memory>

namespace {

// Valid CAN FD data lengths above 8.
int fdLength(int size)
{
    for (int n : {8, 12, 16, 20, 24, 32, 48, 64}) {
        if (size <= n)
            return n;
    }
    return size;
}

// Takes every whole frame (LEN, CTR little-endian, packet) off the buffer.
QVector<QByteArray> takeFrames(QByteArray& buffer)
{
    QVector<QByteArray> packets;
    while (buffer.size() >= 4) {
        const int len = quint8(buffer[0]) | (quint8(buffer[1]) << 8);
        if (buffer.size() < 4 + len)
            break;
        packets << buffer.mid(4, len);
        buffer.remove(0, 4 + len);
    }
    return packets;
}

} // namespace

KyTestXcpSlaveServer::KyTestXcpSlaveServer(KyTestXcpSlave* slave) : m_slave(slave)
{
}

KyTestXcpSlaveServer::~KyTestXcpSlaveServer()
{
    stopServing();
    delete m_context;
}

quint16 KyTestXcpSlaveServer::startUdp()
{
    return startAs(Udp) ? m_port : 0;
}

quint16 KyTestXcpSlaveServer::startTcp()
{
    return startAs(Tcp) ? m_port : 0;
}

bool KyTestXcpSlaveServer::startCan(KyCANChannel* channel, quint32 masterId, quint32 slaveId, bool fd, int padTo)
{
    m_channel = channel;
    m_masterId = masterId;
    m_slaveId = slaveId;
    m_fd = fd;
    m_padTo = padTo;
    return channel && startAs(Can);
}

bool KyTestXcpSlaveServer::startAs(Kind kind)
{
    if (m_started)
        return false;
    m_started = true;
    m_kind = kind;
    m_context = new QObject;
    m_context->moveToThread(this);
    start();
    m_ready.acquire();
    return kind == Can || m_port != 0;
}

void KyTestXcpSlaveServer::stopServing()
{
    m_stop = 1;
    quit();
    wait();
}

void KyTestXcpSlaveServer::triggerEvent(quint16 eventChannel)
{
    post([this, eventChannel] { sample(eventChannel); });
}

void KyTestXcpSlaveServer::setEventCycle(quint16 eventChannel, int periodInMs)
{
    // A stop waits for the server's thread, which may lag behind on a loaded
    // machine and fire the timer meanwhile; 30 s only against a hang.
    auto stopped = std::make_shared<QSemaphore>();
    post([this, eventChannel, periodInMs, stopped] {
        const QString name = QStringLiteral("event%1").arg(eventChannel);
        delete m_context->findChild<QTimer*>(name);
        if (periodInMs <= 0) {
            stopped->release();
            return;
        }
        QTimer* timer = new QTimer(m_context);
        timer->setObjectName(name);
        QObject::connect(timer, &QTimer::timeout, m_context, [this, eventChannel] { sample(eventChannel); });
        timer->start(periodInMs);
    });
    if (periodInMs <= 0 && isRunning())
        stopped->tryAcquire(1, 30000);
}

void KyTestXcpSlaveServer::sendPacket(const QByteArray& packet)
{
    post([this, packet] { send(packet); });
}

void KyTestXcpSlaveServer::sendRaw(const QByteArray& bytes)
{
    post([this, bytes] {
        if (m_kind == Udp && m_udp && m_peerPort)
            m_udp->writeDatagram(bytes, m_peer, m_peerPort);
        else if (m_kind == Tcp && m_tcp)
            m_tcp->write(bytes);
    });
}

void KyTestXcpSlaveServer::sendBadFrame(quint16 declaredLength, const QByteArray& packet, int counterStep)
{
    post([this, declaredLength, packet, counterStep] {
        m_txCounter = quint16(m_txCounter + counterStep);
        sendFrame(declaredLength, packet);
    });
}

void KyTestXcpSlaveServer::delayNextAnswer(quint8 command, int delayInMs)
{
    post([this, command, delayInMs] { m_answerDelays.insert(command, delayInMs); });
}

void KyTestXcpSlaveServer::dropTcpClient()
{
    post([this] {
        if (m_tcp)
            m_tcp->abort();
    });
}

void KyTestXcpSlaveServer::post(std::function<void()> f)
{
    if (m_context)
        QMetaObject::invokeMethod(m_context, std::move(f), Qt::QueuedConnection);
}

void KyTestXcpSlaveServer::run()
{
    m_clock.start();
    if (m_kind == Can) {
        m_ready.release();
        runCan();
        deleteEventTimers();
        return;
    }
    QUdpSocket udp;
    QTcpServer tcpServer;
    if (m_kind == Udp) {
        m_udp = &udp;
        if (udp.bind(QHostAddress(QHostAddress::LocalHost), 0))
            m_port = udp.localPort();
        QObject::connect(&udp, &QUdpSocket::readyRead, &udp, [this] {
            while (m_udp->hasPendingDatagrams()) {
                const QNetworkDatagram d = m_udp->receiveDatagram();
                if (d.senderAddress() != m_peer || quint16(d.senderPort()) != m_peerPort) {
                    m_peer = d.senderAddress();
                    m_peerPort = quint16(d.senderPort());
                    m_txCounter = 0;
                }
                QByteArray buffer = d.data();
                for (const QByteArray& packet : takeFrames(buffer))
                    handle(packet);
            }
        });
    } else {
        m_tcpServer = &tcpServer;
        if (tcpServer.listen(QHostAddress::LocalHost, 0))
            m_port = tcpServer.serverPort();
        QObject::connect(&tcpServer, &QTcpServer::newConnection, &tcpServer, [this] {
            // The newest connection is the master; an older one is dropped.
            delete m_tcp;
            m_tcp = m_tcpServer->nextPendingConnection();
            m_rxBuffer.clear();
            m_txCounter = 0;
            QObject::connect(m_tcp, &QTcpSocket::readyRead, m_tcp, [this] {
                m_rxBuffer += m_tcp->readAll();
                for (const QByteArray& packet : takeFrames(m_rxBuffer))
                    handle(packet);
            });
        });
    }
    m_ready.release();
    exec();
    delete m_tcp;
    m_tcp = nullptr;
    m_udp = nullptr;
    m_tcpServer = nullptr;
    deleteEventTimers();
}

void KyTestXcpSlaveServer::deleteEventTimers()
{
    // Timers can only be stopped by their own thread: this one, before it ends.
    qDeleteAll(m_context->findChildren<QTimer*>());
}

void KyTestXcpSlaveServer::runCan()
{
    const quint32 masterId = m_masterId & 0x7FFFFFFF;
    const bool masterExtended = m_masterId & 0x80000000u;
    while (!m_stop.loadAcquire()) {
        quint32 id = 0, length = 0, flags = 0;
        quint8 data[64];
        qint64 deviceTime = 0, time = 0;
        // Short reads so posted work and event timers run in between.
        if (m_channel->read(id, data, length, flags, deviceTime, time, 2) == 0 && !(flags & 0x40)
            && id == masterId && bool(flags & 0x4) == masterExtended)
            handle(QByteArray(reinterpret_cast<const char*>(data), int(length)));
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
    }
}

void KyTestXcpSlaveServer::handle(const QByteArray& packet)
{
    const QVector<QByteArray> answers = m_slave->handleCommand(packet);
    const int delay = packet.isEmpty() ? -1 : m_answerDelays.take(quint8(packet.at(0)));
    if (delay > 0 && !m_holdingAnswers) {
        m_holdingAnswers = true;
        QTimer::singleShot(delay, m_context, [this] {
            m_holdingAnswers = false;
            for (const QByteArray& out : qAsConst(m_heldAnswers))
                send(out);
            m_heldAnswers.clear();
        });
    }
    if (m_holdingAnswers) {
        m_heldAnswers += answers;
        return;
    }
    for (const QByteArray& out : answers)
        send(out);
}

void KyTestXcpSlaveServer::sample(quint16 eventChannel)
{
    for (const QByteArray& dto : m_slave->sampleEvent(eventChannel, quint64(m_clock.nsecsElapsed() / 1000)))
        send(dto);
}

void KyTestXcpSlaveServer::send(const QByteArray& packet)
{
    if (m_kind == Can) {
        QByteArray data = packet;
        if (m_padTo > data.size())
            data.append(QByteArray(m_padTo - data.size(), 0));
        else if (m_fd && data.size() > 8)
            data.append(QByteArray(fdLength(data.size()) - data.size(), 0));
        const quint32 flags = ((m_slaveId & 0x80000000u) ? 0x4 : 0x2) | (m_fd ? 0x80000 : 0);
        if (m_channel->write(m_slaveId & 0x7FFFFFFF, reinterpret_cast<const quint8*>(data.constData()),
                             quint32(data.size()), flags, 100)
            == 0)
            ++m_sentFrames;
        return;
    }
    ++m_txCounter;
    const bool dto = !packet.isEmpty() && quint8(packet[0]) < 0xFC;
    const int len = packet.size() + (dto && m_lengthCountsHeader.loadAcquire() ? 4 : 0);
    if (sendFrame(quint16(len), packet))
        ++m_sentFrames;
}

bool KyTestXcpSlaveServer::sendFrame(quint16 length, const QByteArray& packet)
{
    QByteArray frame;
    frame += char(length & 0xFF);
    frame += char(length >> 8);
    frame += char(m_txCounter & 0xFF);
    frame += char(m_txCounter >> 8);
    frame += packet;
    qint64 written = -1;
    if (m_kind == Udp && m_udp && m_peerPort)
        written = m_udp->writeDatagram(frame, m_peer, m_peerPort);
    else if (m_kind == Tcp && m_tcp)
        written = m_tcp->write(frame);
    return written == frame.size();
}

// --- Streaming ---------------------------------------------------------------

void KyTestXcpSlaveServer::streamEvent(quint16 eventChannel, qint64 samples)
{
    const int generation = m_streamGeneration.fetchAndAddOrdered(1) + 1;
    m_streamedSamples = 0;
    m_streaming = 1;
    post([this, eventChannel, samples, generation] { streamBurst(eventChannel, samples, generation); });
}

void KyTestXcpSlaveServer::stopStreaming()
{
    m_streaming = 0;
}

void KyTestXcpSlaveServer::streamBurst(quint16 eventChannel, qint64 samples, int generation)
{
    // A newer stream took over, or this one was stopped.
    if (generation != m_streamGeneration.loadAcquire() || !isStreaming())
        return;
    for (int i = 0; i < StreamBurst; ++i) {
        if (samples > 0 && m_streamedSamples.loadAcquire() >= samples) {
            m_streaming = 0;
            return;
        }
        const QVector<QByteArray> dtos = m_slave->sampleEvent(eventChannel, quint64(m_clock.nsecsElapsed() / 1000));
        for (const QByteArray& dto : dtos)
            send(dto);
        if (!dtos.isEmpty())
            m_streamedSamples.fetchAndAddRelease(1);
    }
    // The next burst is posted behind whatever came meanwhile: commands and
    // posted work run in between.
    post([this, eventChannel, samples, generation] { streamBurst(eventChannel, samples, generation); });
}
