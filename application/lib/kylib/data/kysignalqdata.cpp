#include "kysignalqdata.h"

KySignalQData::KySignalQData(KySignalData* record) : QObject(nullptr), m_record(record) {}

KySignalQData::~KySignalQData() = default;

qlonglong KySignalQData::getTime() const
{
    return m_record->getTimeStampInUs();
}

QVariantList KySignalQData::getData() const
{
    return m_record->getVariantData();
}

double KySignalQData::getValue() const
{
    return m_record->getValue();
}
