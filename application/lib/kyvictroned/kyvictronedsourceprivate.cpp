// KyVictronEdSourcePrivate: the VE.Direct source's state and its table of
// sensor values. GUI thread, except the capture fields (worker).
#include "kyvictronedsourceprivate.h"

#include "kyserialportdevice.h"
#include "kyvictronedsource.h"

QList<ParameterInfo>& KyVictronEdSourcePrivate::parameterInfoList()
{
    static QList<ParameterInfo> table;
    return table;
}

void KyVictronEdSourcePrivate::initParameterInfoList()
{
    qCDebug(kyVictronEd) << "KyVictronEdSourcePrivate::initParameterInfoList()";
    using S = KySensorData;
    QList<ParameterInfo>& table = parameterInfoList();
    table.clear();
    table.append({QStringLiteral("V"), S::UnitVolt, -100, 100});
    table.append({QStringLiteral("I"), S::UnitAmpere, -100, 100});
    table.append({QStringLiteral("P"), S::UnitWatt, -10000, 10000});
    table.append({QStringLiteral("CE"), S::UnitAmpereHour, -150, 150});
    table.append({QStringLiteral("SOC"), S::UnitRelativeHumidity, 0, 100});
    table.append({QStringLiteral("TTG"), S::UnitMinute, 0, 720});
    table.append({QStringLiteral("H1"), S::UnitAmpereHour, -150, 150});
    table.append({QStringLiteral("H2"), S::UnitAmpereHour, -150, 150});
    table.append({QStringLiteral("H3"), S::UnitAmpereHour, -150, 150});
    table.append({QStringLiteral("H4"), S::UnitNone, 0, 100});
    table.append({QStringLiteral("H5"), S::UnitNone, 0, 100});
    // Deeper than the others: the deepest discharge a bank has seen.
    table.append({QStringLiteral("H6"), S::UnitAmpereHour, -15000, 150});
    table.append({QStringLiteral("H7"), S::UnitVolt, -100, 100});
    table.append({QStringLiteral("H8"), S::UnitVolt, -100, 100});
    table.append({QStringLiteral("H9"), S::UnitSecond, 0, 100});
    for (int n = 10; n <= 14; ++n)
        table.append({QStringLiteral("H%1").arg(n), S::UnitNone, 0, 1000});
    table.append({QStringLiteral("H15"), S::UnitVolt, -100, 100});
    table.append({QStringLiteral("H16"), S::UnitVolt, -100, 100});
    for (int n = 17; n <= 20; ++n)
        table.append({QStringLiteral("H%1").arg(n), S::UnitKiloWattHour, 0, 1500});
    table.append({QStringLiteral("H21"), S::UnitWatt, -10000, 10000});
    table.append({QStringLiteral("H22"), S::UnitKiloWattHour, 0, 15000});
    table.append({QStringLiteral("H23"), S::UnitWatt, -10000, 10000});
}

KyVictronEdSourcePrivate::KyVictronEdSourcePrivate(KyVictronEdSource* source, KyProject* owningProject)
    : KySensorSourcePrivate(source, owningProject, parameterInfoList(), TableForm)
    , owner(source)
    , project(owningProject)
    , settings(source)
{
}

KyVictronEdSourcePrivate::~KyVictronEdSourcePrivate() = default;
