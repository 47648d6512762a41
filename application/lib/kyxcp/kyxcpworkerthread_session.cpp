// The session of the XCP worker thread: connect, set-up, the measuring loop
// and the closing commands. Runs on the worker thread.
#include "kyxcpworkerthread.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lxcp.h"
#include "kytimerbase.h"
#include "kyxcpinterface.h"
#include "kyxcpworkerowner.h"

namespace {
// One read of the measuring loop: queued commands start and a stop request
// is seen within this time.
constexpr int ReadSliceInMs = 100;
// MAX_CTO and MAX_DTO are at least 8 bytes on every XCP transport.
constexpr int MinimumPacketSize = 8;
// A DAQ gap is logged after this many cycles of the slowest event in use,
// never before MinimumDaqGapInUs, and after UnknownCycleDaqGapInUs when an
// event in use has no cycle time (sporadic, or not in the description).
constexpr qint64 DaqGapCycles = 5;
constexpr qint64 MinimumDaqGapInUs = 1000000;
constexpr qint64 UnknownCycleDaqGapInUs = 2000000;

// An EVENT's cycle in us: TIME_CYCLE times the TIME_UNIT (code 0 is 1 ns,
// each code ten times the one before, 9 is 1 s); 0 when it has none.
qint64 eventCycleInUs(const A2lXCP::DaqEvent& event)
{
    if (event.timeCycle == 0 || event.timeUnit > 9)
        return 0;
    qint64 ns = event.timeCycle;
    for (int i = 0; i < event.timeUnit; ++i)
        ns *= 10;
    return qMax<qint64>(1, ns / 1000);
}

QString seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 1);
}
} // namespace

void KyXCPWorkerThread::startDaqWatch(const A2lXCP& xcp)
{
    m_daqSilent = false;
    m_lastDaqDataInUs = KyTimerBase::getCurrentTimeInUs();
    m_daqGapLimitInUs = 0;
    if (m_noDaq || m_daqLists.isEmpty())
        return;
    const QList<A2lXCP::DaqEvent> events = xcp.getDAQEventList();
    qint64 limit = MinimumDaqGapInUs;
    for (const DaqListState& list : qAsConst(m_daqLists)) {
        qint64 cycle = 0;
        for (const A2lXCP::DaqEvent& event : events) {
            if (event.channelNumber == list.eventChannel) {
                cycle = eventCycleInUs(event);
                break;
            }
        }
        limit = qMax(limit, cycle > 0 ? DaqGapCycles * cycle : UnknownCycleDaqGapInUs);
    }
    m_daqGapLimitInUs = limit;
}

void KyXCPWorkerThread::checkDaqGap()
{
    if (m_daqGapLimitInUs == 0 || m_daqSilent)
        return;
    if (KyTimerBase::getCurrentTimeInUs() - m_lastDaqDataInUs < m_daqGapLimitInUs)
        return;
    m_daqSilent = true;
    if (m_owner)
        m_owner->logWorkerMessage(
            QStringLiteral("WARNING: no DAQ data from %1 for %2 s").arg(m_slaveName, seconds(m_daqGapLimitInUs)));
}

void KyXCPWorkerThread::noteDaqData()
{
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    if (m_daqSilent) {
        m_daqSilent = false;
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("DAQ data from %1 again after %2 s")
                                          .arg(m_slaveName, seconds(now - m_lastDaqDataInUs)));
    }
    m_lastDaqDataInUs = now;
}

QString KyXCPWorkerThread::slaveName(A2lParser* parser)
{
    const QSharedPointer<A2lModule> module = parser ? parser->getDefaultModule() : QSharedPointer<A2lModule>();
    return module && !module->getName().isEmpty() ? module->getName() : QStringLiteral("the slave");
}

void KyXCPWorkerThread::run()
{
    qCDebug(kyXcp) << "XCP worker thread started";
    if (!m_transport) {
        endSession();
        return;
    }

    A2lParser* parser = m_owner ? m_owner->getA2lParser() : nullptr;
    A2lXCP xcp;
    if (parser) {
        xcp = parser->getXCP();
        if (xcp.isValid())
            m_protocolLayer = xcp.getProtocolLayer();
    }
    m_slaveName = slaveName(parser);
    m_queueTimeoutInMs.store(qMax(int(commandTimeout()), MinimumCommandTimeoutInMs));

    // Until CONNECT tells MAX_CTO and MAX_DTO: the description's, or what
    // any XCP packet on TCP and UDP may be.
    m_transport->setMaxReceiveLength(qMax(255, int(m_protocolLayer.MAX_DTO)));
    m_transport->open();

    QByteArray response;
    // A slave still connected from an earlier session frees its DAQ lists; a
    // disconnected one does not answer and this ends by its time-out.
    freeDaq();

    const int connected = sendCommand(QByteArray::fromHex("ff00"), response, commandTimeout());
    if (connected != CommandOk) {
        // A CONNECT cut short by a stop request is no failure of the slave;
        // a connection that ended meanwhile the XCP source reports.
        if (m_owner && m_run.load() && connected != KyXCPInterface::ConnectionEnded)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: XCP CONNECT failed: %1").arg(connected));
        endSession();
        qCDebug(kyXcp) << "XCP worker thread finished";
        return;
    }
    m_connected.store(true);
    if (m_owner)
        m_owner->sessionConnected();
    if (response.size() >= 2)
        m_resource = quint8(response.at(1));
    if (response.size() >= 3) {
        m_commModeBasic = quint8(response.at(2));
        switch ((m_commModeBasic >> 1) & 0x03) {
        case 0:
            m_addressGranularity = 1;
            break;
        case 1:
            m_addressGranularity = 2;
            break;
        case 2:
            m_addressGranularity = 4;
            break;
        default:
            break;
        }
    }
    if (response.size() >= 6) {
        m_maxCto = qMax(int(quint8(response.at(3))), MinimumPacketSize);
        m_maxDto = qMax(int(readWord(response.constData() + 4)), MinimumPacketSize);
        m_transport->setMaxReceiveLength(qMax(m_maxCto, m_maxDto));
    }
    qCDebug(kyXcp) << "address_granularity:" << m_addressGranularity << "MAX_CTO:" << m_maxCto
                   << "MAX_DTO:" << m_maxDto;

    // GET_COMM_MODE_INFO: whether the slave takes DOWNLOAD_NEXT blocks
    // (MASTER_BLOCK_MODE, MAX_BS packets, MIN_ST apart). A slave that does
    // not answer it gets one DOWNLOAD per packet.
    m_masterBlockMode = false;
    m_maxBs = 1;
    m_minSt = 0;
    if (sendCommand(QByteArray(1, char(0xFB)), response, commandTimeout()) == CommandOk && response.size() >= 6) {
        m_maxBs = quint8(response.at(4));
        m_minSt = quint8(response.at(5));
        m_masterBlockMode = (quint8(response.at(2)) & 0x01) != 0 && m_maxBs > 1;
    }
    qCDebug(kyXcp) << "master block mode:" << m_masterBlockMode << "MAX_BS:" << m_maxBs << "MIN_ST:" << m_minSt;

    m_maxOdtPayload = m_transport->getMaxPacketLength() - 1;
    getDaqResolutionInfo();

    sendCommand(QByteArray::fromHex("fa00"), response, commandTimeout()); // GET_ID, ASCII text

    // The layout needs the identification field type, so the processor
    // information comes first.
    getDaqProcessorInfo();
    setupDAQ();
    if (!m_noDaq)
        startStopSynch(1);

    if (m_xetkDetected && m_owner && m_owner->isEtasBadDTOLength())
        m_transport->setDTOLengthCorrection(true);

    // From now on a TCP frame whose LEN the layout gives its ODT needs no
    // next header to be taken.
    m_transport->setDtoLayoutCheck([this](const char* packet, int size) { return fitsDaqLayout(packet, size); });
    startDaqWatch(xcp);
    m_dtoAccepted.store(true);
    while (m_run.load()) {
        QByteArray packet;
        qint64 receiveTimeInUs = 0;
        // A command queued meanwhile wakes this read (queueCommand).
        m_transport->setWakeable(true);
        const int result = m_transport->receive(packet, receiveTimeInUs, ReadSliceInMs);
        m_transport->setWakeable(false);
        // The packet is decoded before queued commands run: their exchanges
        // decode the DTOs that follow it.
        if (result == 0 && !packet.isEmpty() && quint8(packet.at(0)) < 0xFC)
            decodeDTO(packet, receiveTimeInUs);
        executeQueuedCommands();
        checkDaqGap();
        if (result == 0 || result == CommandTimeout)
            continue;
        // Logged by the transport, which has dropped the connection; or the
        // connection has ended, which the XCP source reports.
        if (result == KyXCPInterface::StreamBroken || result == KyXCPInterface::ConnectionEnded)
            break;
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: reading from CAN device - guru-code: %1").arg(result));
        break;
    }

    // Downloads still queued fail now (the image gets its bytes back).
    endSession();
    m_closing = true;
    if (m_answerOwed) {
        m_answerOwed = false;
        readFor(StoppingWaitInMs, true);
    }
    startStopSynch(0);
    sendCommand(QByteArray(1, char(0xFE)), response, commandTimeout()); // DISCONNECT

    m_dtoAccepted.store(false);
    m_transport->setDtoLayoutCheck(nullptr);
    qCDebug(kyXcp) << "XCP worker thread finished";
    m_transport->close();
}
