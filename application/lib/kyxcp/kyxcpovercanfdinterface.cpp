// XCP on CAN FD: framing of packets into CAN FD frames; worker thread.
#include "kyxcpovercanfdinterface.h"

namespace {

constexpr quint32 CanFdFrame = 0x80000;

// The CAN FD data length a packet of more than 8 bytes is filled up to;
// 64 and more stay as they are.
int canFdLength(int size)
{
    static const int lengths[] = {12, 16, 20, 24, 32, 48, 64};
    for (int length : lengths) {
        if (size <= length)
            return length;
    }
    return size;
}

} // namespace

KyXCPOverCANFDInterface::KyXCPOverCANFDInterface(KyCANInterface* can, quint32 transmitId, quint32 receiveId,
                                                 bool padding, int maxDataLength)
    : KyXCPOverCANInterface(can, transmitId, receiveId, padding, 64)
    , m_maxDataLength(maxDataLength)
{
}

KyXCPOverCANFDInterface::~KyXCPOverCANFDInterface() = default;

int KyXCPOverCANFDInterface::send(const QByteArray& packet, int timeoutInMs)
{
    QByteArray bytes = packet;
    if (isPadding()) {
        // Cuts a packet longer than the maximum data length.
        const int old = bytes.size();
        bytes.resize(m_maxDataLength);
        if (m_maxDataLength > old)
            bytes.replace(old, m_maxDataLength - old, QByteArray(m_maxDataLength - old, '\0'));
    } else if (bytes.size() > 8) {
        bytes.append(QByteArray(canFdLength(bytes.size()) - bytes.size(), '\0'));
    }
    return sendFrame(bytes, CanFdFrame, timeoutInMs);
}
