// KyMccdaqSourcePrivate: the DAQ source's state, its inventory access and the
// sensor-value table with its context actions. GUI thread, except
// deviceInfo (also the worker, at set-up).
#include "kymccdaqsourceprivate.h"

#include "kymccdaqsource.h"

#include <QtCore/QMutexLocker>

const KyMccDAQHAL::GainRange KyMccdaqSourcePrivate::GainRanges[9] = {
    KyMccDAQHAL::Differential20V,   KyMccDAQHAL::Differential10V, KyMccDAQHAL::Differential5V,
    KyMccDAQHAL::Differential4V,    KyMccDAQHAL::Differential2_5V, KyMccDAQHAL::Differential2V,
    KyMccDAQHAL::Differential1_25V, KyMccDAQHAL::Differential1V,  KyMccDAQHAL::SingleEnded10V};

KyMccdaqSourcePrivate::KyMccdaqSourcePrivate(KyMccdaqSource* owner, KyProject* owningProject)
    : source(owner)
    , project(owningProject)
    , hal(new KyMccDAQHAL)
{
}

KyMccdaqSourcePrivate::~KyMccdaqSourcePrivate() = default;

QVector<KyMccDAQHALDeviceInfo> KyMccdaqSourcePrivate::takeDeviceList() const
{
    QVector<KyMccDAQHALDeviceInfo> list;
    QMutexLocker lock(&m_listMutex);
    hal->getDeviceList(list);
    return list;
}

bool KyMccdaqSourcePrivate::deviceInfo(int index, KyMccDAQHALDeviceInfo& info) const
{
    if (index < 0)
        return false;
    QMutexLocker lock(&m_listMutex);
    return hal->getDeviceInfo(unsigned(index), info);
}
