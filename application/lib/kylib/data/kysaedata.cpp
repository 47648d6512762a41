#include "kysaedata.h"

#include "kytimerbase.h"
#include "kytypeids.h"

KySAEData::KySAEData(qint64 timeStampInUs) : KyData(timeStampInUs) {}

KySAEData::~KySAEData() = default;

int KySAEData::getCycleCount() const
{
    return 0;
}

int KySAEData::getTimeFormatMaxLength()
{
    return KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
}

bool KySAEData::isSAEData(KyData* data)
{
    return data && KyTypeId::family(data->getTypeID()) == KyTypeId::SAEFamily;
}
