#ifndef KYXCPOVERCANFDINTERFACE_H
#define KYXCPOVERCANFDINTERFACE_H

// XCP on CAN FD: one packet per CAN FD frame through the CAN interface of a
// CAN FD source. Worker thread only.

#include "kyxcpovercaninterface.h"

class KYXCP_EXPORT KyXCPOverCANFDInterface : public KyXCPOverCANInterface
{
public:
    // As KyXCPOverCANInterface; with padding every frame carries exactly
    // maxDataLength bytes (MAX_DLC of the CAN_FD block, a valid CAN FD data
    // length up to 64).
    KyXCPOverCANFDInterface(KyCANInterface* can, quint32 transmitId, quint32 receiveId, bool padding,
                            int maxDataLength);

    // Frames go out as CAN FD frames without bit rate switch; a packet longer
    // than 8 bytes is filled with 0x00 to the next valid CAN FD data length.
    int send(const QByteArray& packet, int timeoutInMs) override;

    int getMaxDataLength() const { return m_maxDataLength; }

protected:
    ~KyXCPOverCANFDInterface() override;

private:
    const int m_maxDataLength;
};

#endif // KYXCPOVERCANFDINTERFACE_H
