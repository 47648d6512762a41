// The XCP transport base: packet limits and the flags the worker sets.
#include "kyxcpinterface.h"

KyXCPInterface::KyXCPInterface(int maxPacketLength, bool entrySplittingAllowed)
    : m_maxPacketLength(maxPacketLength)
    , m_entrySplittingAllowed(entrySplittingAllowed)
{
}

KyXCPInterface::~KyXCPInterface() = default;
