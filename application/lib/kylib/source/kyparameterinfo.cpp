// ParameterInfo: the field names of a sensor source's parameter table.
#include "kyparameterinfo.h"

QStringList ParameterInfo::fieldNameList(const QList<ParameterInfo>& table)
{
    QStringList names;
    names.reserve(table.size());
    for (const ParameterInfo& p : table) {
        if (p.unitClass == KySensorData::UnitNone)
            names << p.name;
        else
            names << p.name + QLatin1Char('(') + p.unitText() + QLatin1Char(')');
    }
    return names;
}
