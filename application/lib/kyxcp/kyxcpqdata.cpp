// KyXCPQData: QML view of an XCP record. GUI thread.
#include "kyxcpqdata.h"

// Wraps one record for QML: the constructor takes a counted reference and the getters ask the
// record on each call, so it must not be null.
KyXCPQData::KyXCPQData(KyXCPData* record) : QObject(nullptr), m_record(record) {}

KyXCPQData::~KyXCPQData() = default;

qlonglong KyXCPQData::getTime() const
{
    return m_record->getTimeStampInUs();
}

QVariantList KyXCPQData::getData() const
{
    return m_record->getVariantData();
}

double KyXCPQData::getValue() const
{
    return m_record->getValue();
}

QString KyXCPQData::getName() const
{
    return m_record->getSignalName();
}
