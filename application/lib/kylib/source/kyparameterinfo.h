#ifndef KYPARAMETERINFO_H
#define KYPARAMETERINFO_H

// One entry of a sensor source's parameter table: the entry at position i
// describes value i of the source's samples (KySensorData::getValue(i)).
// Each sensor source class owns one static table, built once before any
// source of the class exists and only read afterwards.

#include "kylib_global.h"
#include "kysensordata.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct KYLIB_EXPORT ParameterInfo
{
    // Shown in menus, as the sensor signal's name and as the CSV column name.
    QString name;
    KySensorData::UnitClass unitClass = KySensorData::UnitNone;
    // Range of the value, handed to the sensor signal.
    double minimum = 0.0;
    double maximum = 0.0;

    // The unit text of unitClass (KySensorData::getUnitClass).
    QString unitText() const { return KySensorData::getUnitClass(unitClass); }

    // One entry per table entry, in table order: the name followed by "(",
    // the unit text and ")"; the bare name for unit class 1.
    static QStringList fieldNameList(const QList<ParameterInfo>& table);
};

#endif // KYPARAMETERINFO_H
