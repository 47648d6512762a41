// The session of the XCP worker thread: connect, set-up, the measuring loop
// and the closing commands. Runs on the worker thread.
#include "kyxcpworkerthread.h"

#include "a2lparser.h"
#include "a2lxcp.h"
#include "kyxcpinterface.h"
#include "kyxcpworkerowner.h"

namespace {
// One read of the measuring loop: queued commands start and a stop request
// is seen within this time.
constexpr int ReadSliceInMs = 100;
// No command waits less (sendCommand raises T1 to it as well).
constexpr int MinimumCommandTimeoutInMs = 200;
// MAX_CTO and MAX_DTO are at least 8 bytes on every XCP transport.
constexpr int MinimumPacketSize = 8;
} // namespace

void KyXCPWorkerThread::run()
{
    qCDebug(kyXcp) << "XCP worker thread started";
    if (!m_transport)
        return;

    A2lParser* parser = m_owner ? m_owner->getA2lParser() : nullptr;
    if (parser) {
        const A2lXCP xcp = parser->getXCP();
        if (xcp.isValid())
            m_protocolLayer = xcp.getProtocolLayer();
    }
    m_queueTimeoutInMs.store(qMax(int(commandTimeout()), MinimumCommandTimeoutInMs));

    m_transport->open();

    QByteArray response;
    // A slave still connected from an earlier session frees its DAQ lists; a
    // disconnected one does not answer and this ends by its time-out.
    freeDaq();

    const int connected = sendCommand(QByteArray::fromHex("ff00"), response, commandTimeout());
    if (connected != CommandOk) {
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: XCP CONNECT failed: %1").arg(connected));
        qCDebug(kyXcp) << "XCP worker thread finished";
        return;
    }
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
    }
    qCDebug(kyXcp) << "address_granularity:" << m_addressGranularity << "MAX_CTO:" << m_maxCto
                   << "MAX_DTO:" << m_maxDto;

    sendCommand(QByteArray(1, char(0xFB)), response, commandTimeout()); // GET_COMM_MODE_INFO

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
        if (result == 0 || result == CommandTimeout)
            continue;
        if (m_owner)
            m_owner->logWorkerMessage(QStringLiteral("ERROR: reading from CAN device - guru-code: %1").arg(result));
        break;
    }

    startStopSynch(0);
    sendCommand(QByteArray(1, char(0xFE)), response, commandTimeout()); // DISCONNECT

    m_dtoAccepted.store(false);
    qCDebug(kyXcp) << "XCP worker thread finished";
    m_transport->close();
}
