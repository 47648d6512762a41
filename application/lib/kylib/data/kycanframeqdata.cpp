#include "kycanframeqdata.h"

KyCANFrameQData::KyCANFrameQData(KyCANFrameData* record) : QObject(nullptr), m_record(record) {}

KyCANFrameQData::~KyCANFrameQData() = default;

qlonglong KyCANFrameQData::getTime() const
{
    return m_record->getTimeStampInUs();
}

QVariantList KyCANFrameQData::getData() const
{
    return m_record->getVariantData();
}

long KyCANFrameQData::getId() const
{
    return long(m_record->getId());
}

int KyCANFrameQData::getFlags() const
{
    return int(m_record->getFlags());
}

int KyCANFrameQData::getSize() const
{
    return int(m_record->size());
}
