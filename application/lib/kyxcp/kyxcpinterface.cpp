// The XCP transport base: packet limits and the flags the worker sets.
#include "kyxcpinterface.h"

KyXCPInterface::KyXCPInterface(int maxPacketLength, bool entrySplittingAllowed)
    : m_maxPacketLength(maxPacketLength)
    , m_entrySplittingAllowed(entrySplittingAllowed)
{
}

KyXCPInterface::~KyXCPInterface() = default;

void KyXCPInterface::log(const QString& message) const
{
    qCWarning(kyXcp).noquote() << message;
    if (m_log)
        m_log(message);
}
