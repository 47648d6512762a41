#include "kyxcpworkerowner.h"

KyXCPWorkerOwner::~KyXCPWorkerOwner() = default;

void KyXCPWorkerOwner::downloadFailed(quint32, const QByteArray&, const QByteArray&, const QString&)
{
}

void KyXCPWorkerOwner::sessionConnected()
{
}

void KyXCPWorkerOwner::handleWorkerRecords(KyXCPData* const* records, int count)
{
    for (int i = 0; i < count; ++i)
        handleWorkerData(records[i]);
}
