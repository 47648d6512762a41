/*
 * Forwards each property read to the record held in m_record, keeping no copies of the values.
 */
#include "kycanfdframeqdata.h"

// Without a QObject parent, nothing but the caller of createQData deletes this view.
KyCANFDFrameQData::KyCANFDFrameQData(KyCANFDFrameData* record) : QObject(nullptr), m_record(record) {}

KyCANFDFrameQData::~KyCANFDFrameQData() = default;

qlonglong KyCANFDFrameQData::getTime() const
{
    return m_record->getTimeStampInUs();
}

QVariantList KyCANFDFrameQData::getData() const
{
    return m_record->getVariantData();
}

ulong KyCANFDFrameQData::getId() const
{
    return ulong(m_record->getId());
}

uint KyCANFDFrameQData::getFlags() const
{
    return m_record->getFlags();
}

uint KyCANFDFrameQData::getSize() const
{
    return m_record->size();
}
