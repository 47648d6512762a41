// KyTCPSocketSpyHandler: spy mode of the TCP socket source; processTCPData on
// the Ethernet dispatch (or regeneration) thread, captureData on the worker.
#include "kytcpsocketspyhandler.h"

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyprotocolinfo.h"
#include "kyqueue.h"
#include "kytcpdata.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"
#include "kytimerbase.h"

#include <QtNetwork/QHostInfo>

KyTCPSocketSpyHandler::KyTCPSocketSpyHandler(KyTCPSocketSourcePrivate* owner)
    : KyTCPSocketHandler(owner),
      m_ethernet(owner->ethernetSource),
      m_records(new KyQueue(KyTCPSocketSourcePrivate::RecordQueueCapacity)),
      m_io(owner->createIOHandler()),
      m_tracker([this](const QString& key) { return m_ethernet && m_ethernet->registerSocketKey(key); },
                [this](const QString& key) {
                    if (m_ethernet)
                        m_ethernet->unregisterSocketKey(key);
                })
{
}

KyTCPSocketSpyHandler::~KyTCPSocketSpyHandler()
{
    if (m_subscribed && m_ethernet)
        m_ethernet->unsubscribeForL3Data(0x0800, 6, this);
    // m_tracker's destructor gives the followed connection's key back.
}

bool KyTCPSocketSpyHandler::resolveSpyAddresses()
{
    if (!m_ethernet)
        return false;
    const QList<QHostAddress> servers = QHostInfo::fromName(m_owner->spyToAddress).addresses();
    if (servers.isEmpty()) {
        m_owner->source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") +
                                    m_owner->spyToAddress);
        return false;
    }
    QHostAddress client(QHostAddress::Any);
    quint16 clientPort = 0;
    if (!m_owner->spyFromAddress.isEmpty()) {
        const QStringList parts = m_owner->spyFromAddress.split(QLatin1Char(':'));
        const QList<QHostAddress> clients = QHostInfo::fromName(parts.first()).addresses();
        if (clients.isEmpty()) {
            m_owner->source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") +
                                        m_owner->spyFromAddress);
            return false;
        }
        client = clients.first();
        clientPort = parts.size() > 1 ? parts.at(1).toUShort() : 0;
    }
    m_tracker.configure(servers.first(), m_owner->port, client, clientPort);
    m_io->peerPort = m_owner->port;
    m_io->peerAddress = servers.first();
    m_io->localPort = clientPort;
    m_io->localAddress = client;
    return true;
}

bool KyTCPSocketSpyHandler::setupHandler()
{
    if (!resolveSpyAddresses())
        return false;
    if (!m_clock) {
        m_captureClock = m_owner->source->getCaptureTimer();
        m_clock = m_captureClock.get();
    }
    m_ethernet->subscribeForL3Data(0x0800, 6, this, SLOT(processTCPData(KyEthernetFrameData*,KyProtocolInfo*)));
    m_subscribed = true;
    return true;
}

KyReference<KyData> KyTCPSocketSpyHandler::captureData(int timeoutMs, KyTimerBase*, bool&)
{
    return KyReference<KyData>::adopt(static_cast<KyData*>(m_records->get(timeoutMs)));
}

void KyTCPSocketSpyHandler::updateStatistics()
{
    emitStatistics(m_io.get());
}

bool KyTCPSocketSpyHandler::isConnected()
{
    return m_tracker.state() == KyTCPSpyTracker::Established;
}

void KyTCPSocketSpyHandler::putRecord(KyData* record, int waitMs)
{
    bool dropped = false;
    m_records->put(record, waitMs, &dropped);
    if (dropped) {
        ++m_io->xRunCount;
        ++m_io->errorCount;
    }
}

void KyTCPSocketSpyHandler::processTCPData(KyEthernetFrameData* frame, KyProtocolInfo* info)
{
    if (!m_clock)
        return;
    KyTCPSpyTracker::Segment segment;
    if (!KyTCPSpyTracker::Segment::fromProtocolInfo(info, frame->getTimeStampInUs(), segment))
        return;
    QVector<KyTCPSpyTracker::Event> events;
    m_tracker.process(segment, m_clock->elapsedInUs(), events);
    m_io->localPort = m_tracker.clientPort();
    m_io->localAddress = m_tracker.clientAddress();
    for (const KyTCPSpyTracker::Event& e : qAsConst(events))
        deliver(e);
}

void KyTCPSocketSpyHandler::deliver(const KyTCPSpyTracker::Event& e)
{
    using Event = KyTCPSpyTracker::Event;
    if (e.kind == Event::LogWarning) {
        m_owner->source->logMessage(QString::fromUtf8(e.payload.constData(), e.payload.size()));
        return;
    }
    if (e.kind != Event::Data) {
        auto* record = new KyTCPData(e.firstPort, e.secondPort, e.firstAddress, e.secondAddress, e.flags, e.payload,
                                     e.deviceTime, e.time);
        if (e.withTcpFlags)
            record->setTCPFlags(e.tcpFlags);
        putRecord(record, e.waitForRoom ? EventQueueWaitMs : 0);
        return;
    }
    QByteArray& stream = e.serverToClient ? m_serverToClient : m_clientToServer;
    stream += e.payload;
    for (;;) {
        int flags = int(e.flags);
        KyReference<KyData> record = m_io->extractPacket(m_clock, stream, flags);
        if (!record)
            break;
        static_cast<KyTCPData*>(record.get())->setTCPFlags(e.tcpFlags);
        putRecord(record.get(), 0);
    }
}
