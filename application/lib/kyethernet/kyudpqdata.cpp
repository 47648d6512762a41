// KyUDPQData: the QML view of a UDP datagram (any thread).
#include "kyudpqdata.h"

KyUDPQData::KyUDPQData(KyUDPData* record) : QObject(nullptr), m_record(record) {}

KyUDPQData::~KyUDPQData() = default;

int KyUDPQData::getSourcePort() const
{
    return received() ? m_record->getFirstPort() : m_record->getSecondPort();
}

int KyUDPQData::getDestinationPort() const
{
    return received() ? m_record->getSecondPort() : m_record->getFirstPort();
}

QString KyUDPQData::getSourceAddress() const
{
    return (received() ? m_record->getFirstAddress() : m_record->getSecondAddress()).toString();
}

QString KyUDPQData::getDestinationAddress() const
{
    return (received() ? m_record->getSecondAddress() : m_record->getFirstAddress()).toString();
}
