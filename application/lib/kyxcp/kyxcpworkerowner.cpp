#include "kyxcpworkerowner.h"

KyXCPWorkerOwner::~KyXCPWorkerOwner() = default;

void KyXCPWorkerOwner::handleWorkerRecords(KyXCPData* const* records, int count)
{
    for (int i = 0; i < count; ++i)
        handleWorkerData(records[i]);
}
