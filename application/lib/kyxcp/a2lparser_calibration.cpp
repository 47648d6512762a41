// The parser's facade for measurements, characteristics and axis points:
// every lookup goes to the project's default module (the parser's owner thread).
#include "a2lparser.h"

#include "a2laxispts.h"
#include "a2lcharacteristic.h"
#include "a2lmeasurement.h"
#include "a2lmodule.h"

// Answers name lookups and whole-collection queries for calibration objects by handing each one to
// the module that facadeModule returns. Nothing is cached here: the module is fetched anew on each
// call, so a result always reflects the model as it stands now. Without a module the caller gets a
// default-constructed object or an empty container, never an error return.
A2lMeasurement A2lParser::findMeasurement(const QString& name) const
{
    A2lModule* module = facadeModule();
    return module ? module->findMeasurement(name) : A2lMeasurement();
}

A2lCharacteristic A2lParser::findCharacteristic(const QString& name) const
{
    A2lModule* module = facadeModule();
    return module ? module->findCharacteristic(name) : A2lCharacteristic();
}

A2lAxisPts A2lParser::findAxisPoint(const QString& name) const
{
    A2lModule* module = facadeModule();
    return module ? module->findAxisPoint(name) : A2lAxisPts();
}

QList<A2lMeasurement> A2lParser::measurements() const
{
    A2lModule* module = facadeModule();
    // The empty list is spelled out because both branches of the conditional need a common type.
    return module ? module->measurements() : QList<A2lMeasurement>();
}

QList<A2lCharacteristic> A2lParser::characteristics() const
{
    A2lModule* module = facadeModule();
    return module ? module->characteristics() : QList<A2lCharacteristic>();
}

QMap<QString, A2lMeasurement> A2lParser::getMeasurementMap() const
{
    A2lModule* module = facadeModule();
    return module ? module->getMeasurement() : QMap<QString, A2lMeasurement>();
}

QMap<QString, A2lCharacteristic> A2lParser::getCharacteristicMap() const
{
    A2lModule* module = facadeModule();
    return module ? module->getCharacteristic() : QMap<QString, A2lCharacteristic>();
}
