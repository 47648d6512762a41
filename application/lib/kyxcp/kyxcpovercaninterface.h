#ifndef KYXCPOVERCANINTERFACE_H
#define KYXCPOVERCANINTERFACE_H

// XCP on CAN: one packet per classic CAN frame through the CAN interface of
// a CAN source. Worker thread only.

#include "kyxcpinterface.h"

class KyCANInterface;

class KYXCP_EXPORT KyXCPOverCANInterface : public KyXCPInterface
{
public:
    // can: the L1 source's CAN interface, not counted (the XCP source keeps
    // the L1 source alive longer than the transport). Identifiers as the A2L
    // description writes CAN_ID_MASTER and CAN_ID_SLAVE: bit 31 marks an
    // extended identifier. padding (MAX_DLC_REQUIRED) fills every frame up
    // to 8 bytes with 0x00.
    KyXCPOverCANInterface(KyCANInterface* can, quint32 transmitId, quint32 receiveId, bool padding);

    bool open() override;
    bool close() override;
    // Frames of other identifiers are dropped and never extend the wait.
    int receive(QByteArray& packet, qint64& timeInUs, int timeoutInMs) override;
    int send(const QByteArray& packet, int timeoutInMs) override;

protected:
    KyXCPOverCANInterface(KyCANInterface* can, quint32 transmitId, quint32 receiveId, bool padding,
                          int maxPacketLength);
    ~KyXCPOverCANInterface() override;

    // Sends bytes as they are, frame flags standard or extended by bit 31 of
    // the transmit identifier plus extraFlags.
    int sendFrame(const QByteArray& bytes, quint32 extraFlags, int timeoutInMs);
    bool isPadding() const { return m_padding; }

private:
    KyCANInterface* m_can;
    const quint32 m_transmitId;
    const quint32 m_receiveId;
    const bool m_padding;
};

#endif // KYXCPOVERCANINTERFACE_H
