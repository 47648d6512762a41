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

QList<ParameterInfo>& KyMccdaqSourcePrivate::parameterInfoList()
{
    static QList<ParameterInfo> table;
    return table;
}

void KyMccdaqSourcePrivate::initParameterInfoList()
{
    qCDebug(kyMccdaq) << "KyMccdaqSourcePrivate::initParameterInfoList()";
    QList<ParameterInfo>& table = parameterInfoList();
    table.clear();
    for (int channel = 0; channel < 8; ++channel)
        table.append({QStringLiteral("adc%1").arg(channel), KySensorData::UnitVolt, -20.0, 20.0});
    // Lines 16 to 31 are recorded but have no entry: they cannot be graphed.
    for (int line = 0; line < 16; ++line)
        table.append({QStringLiteral("dig%1").arg(line), KySensorData::UnitVolt, -0.5, 5.5});
}

KyMccdaqSourcePrivate::KyMccdaqSourcePrivate(KyMccdaqSource* owner, KyProject* owningProject)
    : KySensorSourcePrivate(owner, owningProject, parameterInfoList(), TableForm)
    , source(owner)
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
