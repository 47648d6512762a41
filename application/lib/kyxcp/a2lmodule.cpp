// Dispatch of the blocks inside a MODULE to the model objects, the
// registries with their duplicate rule, and reference resolution (parser thread).
#include "a2lmodule.h"
#include "a2lmodule_p.h"

#include "a2la2lml.h"
#include "a2laxispts.h"
#include "a2lcharacteristic.h"
#include "a2lcompuvtab.h"
#include "a2lconversion.h"
#include "a2lmeasurement.h"
#include "a2lmemsegment.h"
#include "a2lmodcommon.h"
#include "a2lparser.h"
#include "a2lparserstate.h"
#include "a2lrecordlayout.h"
#include "a2ltoken.h"
#include "a2lunit.h"
#include "a2lxcp.h"
#include "a2lxxx.h"

#include <QtCore/QHash>
#include <QtCore/QMap>

namespace {

// Blocks inside a module that make no object; their contents arrive as
// further /begin, /end and identifiers.
bool isContainerBlock(const QString& keyword)
{
    return keyword == QLatin1String("MOD_PAR") || keyword == QLatin1String("CALIBRATION_METHOD")
        || keyword == QLatin1String("CALIBRATION_HANDLE") || keyword == QLatin1String("COMPU_VTAB_RANGE");
}

// Blocks read over without keeping anything. Besides FUNCTION, COMPU_TAB and
// GROUP these are the ASAP2 1.7 module blocks the model does not keep.
bool isReadOverBlock(const QString& keyword)
{
    return keyword == QLatin1String("FUNCTION") || keyword == QLatin1String("COMPU_TAB")
        || keyword == QLatin1String("GROUP") || keyword == QLatin1String("FRAME")
        || keyword == QLatin1String("USER_RIGHTS") || keyword == QLatin1String("VARIANT_CODING")
        || keyword == QLatin1String("BLOB") || keyword == QLatin1String("INSTANCE")
        || keyword == QLatin1String("TRANSFORMER") || keyword.startsWith(QLatin1String("TYPEDEF_"));
}

// Identifiers of a MOD_PAR block that are accepted without an object.
bool isModParKeyword(const QString& keyword)
{
    return keyword == QLatin1String("NO_OF_INTERFACES") || keyword == QLatin1String("VERSION")
        || keyword == QLatin1String("USER") || keyword == QLatin1String("PHONE_NO")
        || keyword == QLatin1String("ECU") || keyword == QLatin1String("CUSTOMER_NO")
        || keyword == QLatin1String("CPU_TYPE");
}

} // namespace

A2lModule::A2lModule()
    : d(new Private)
{
}

A2lModule::~A2lModule() = default;

void A2lModule::clear()
{
    d.reset(new Private);
}

bool A2lModule::isValid() const
{
    return d->valid;
}

bool A2lModule::setup(A2lParser& parser)
{
    QString name;
    QString longIdentifier;
    if (!parser.readIdent(name) || !parser.readString(longIdentifier)) {
        clear();
        return false;
    }
    d->name = name;
    d->longIdentifier = longIdentifier;
    d->valid = true;
    return true;
}

bool A2lModule::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (d->state.curentObject())
        return d->state.handleObjectBegin(parser, token);
    return beginObject(parser, token);
}

bool A2lModule::beginObject(A2lParser& parser, A2lToken& token)
{
    const QString& keyword = token.text();
    if (keyword == QLatin1String("IF_DATA"))
        return beginIfData(parser, token);
    A2lComponentBase* object = nullptr;
    if (keyword == QLatin1String("MOD_COMMON"))
        object = new A2lModCommon;
    else if (keyword == QLatin1String("UNIT"))
        object = new A2lUnit;
    else if (keyword == QLatin1String("A2ML"))
        object = new A2lA2lML;
    else if (keyword == QLatin1String("COMPU_METHOD"))
        object = new A2lConversion;
    else if (keyword == QLatin1String("COMPU_VTAB"))
        object = new A2lCompuVtab;
    else if (keyword == QLatin1String("RECORD_LAYOUT"))
        object = new A2lRecordLayout;
    else if (keyword == QLatin1String("MEMORY_SEGMENT"))
        object = new A2lMemSegment;
    else if (keyword == QLatin1String("MEASUREMENT"))
        object = new A2lMeasurement;
    else if (keyword == QLatin1String("CHARACTERISTIC"))
        object = new A2lCharacteristic;
    else if (keyword == QLatin1String("AXIS_PTS"))
        object = new A2lAxisPts;
    else if (isReadOverBlock(keyword))
        object = new A2lXXX;
    else if (keyword == QLatin1String("MEMORY_LAYOUT") && parser.getCurrentBlock() == QLatin1String("MOD_PAR"))
        object = new A2lXXX;
    if (object)
        return d->state.setupNewObject(parser, token, object);
    if (isContainerBlock(keyword))
        return true;
    emit parser.error(QStringLiteral("Begin of unknown block ") + keyword, parser.getCurrentLineNo());
    return false;
}

bool A2lModule::beginIfData(A2lParser& parser, A2lToken& token)
{
    A2lToken tag;
    parser.readTokenX(tag);
    const QString& name = tag.text();
    A2lComponentBase* object = nullptr;
    if (name == QLatin1String("XCP") || name == QLatin1String("XCPplus")) {
        object = new A2lXCP;
    } else if (name == QLatin1String("ASAP1B_CCP") || name == QLatin1String("ASAP1B_KWP2000")
               || name == QLatin1String("GENERIC_BSW_TEMPLATE_VERSION")
               || name == QLatin1String("CANAPE_ADDRESS_UPDATE") || name.startsWith(QLatin1String("ETK"))
               || name.startsWith(QLatin1String("ASAP1B"))) {
        object = new A2lXXX;
    } else {
        emit parser.warning(QStringLiteral("Unknown IF_DATA section: \"") + name + QLatin1Char('"'),
                            parser.getCurrentLineNo());
        object = new A2lXXX;
    }
    parser.pushToken(tag);
    return d->state.setupNewObject(parser, token, object);
}

bool A2lModule::handleEnd(A2lParser& parser, A2lToken& token)
{
    const QString& keyword = token.text();
    if (keyword == QLatin1String("MODULE")) {
        // Without IF_DATA XCP the module gets the default description.
        if (!d->xcp.isValid()) {
            d->xcp.createDefaultSetup();
            d->xcpAsRead = d->xcp;
        }
        return true;
    }
    if (isContainerBlock(keyword))
        return true;
    return d->state.handleObjectEnd(parser, token);
}

bool A2lModule::handleToken(A2lParser& parser, A2lToken& token)
{
    const QString& keyword = token.text();
    if (keyword == QLatin1String("MODULE")) {
        if (d->state.curentObject())
            emit parser.warning(QStringLiteral("Unexpected or missplaced /MODULE"), parser.getCurrentLineNo());
        return true;
    }
    if (A2lComponentBase* object = d->state.curentObject())
        return object->handleToken(parser, token);
    const QString block = parser.getCurrentBlock();
    if ((block == QLatin1String("MOD_PAR") && isModParKeyword(keyword))
        || block == QLatin1String("COMPU_VTAB_RANGE") || keyword == QLatin1String("SYSTEM_CONSTANT"))
        return true; // their values are skipped by the parser
    emit parser.warning(QStringLiteral("No current object, token ignored ") + keyword, parser.getCurrentLineNo());
    return true;
}

bool A2lModule::resolveReferences(A2lParser& parser)
{
    // Every object writes what it resolves into the data it shares with the
    // copies handed out before. Characteristics create the pages of
    // addresses that no declared segment holds.
    for (A2lMeasurement& measurement : d->measurements)
        measurement.resolveReferences(parser);
    for (A2lCharacteristic& characteristic : d->characteristics)
        characteristic.resolveReferences(parser);
    // Conversions write their resolved table into the data they share with
    // every copy handed out before.
    for (A2lConversion& conversion : d->conversions)
        conversion.resolveReferences(parser);
    for (A2lAxisPts& axisPts : d->axisPts)
        axisPts.resolveReferences(parser);
    if (const A2lEndian byteOrder = d->modCommon.getBYTE_ORDER()) {
        for (const QSharedPointer<A2lMemSegment>& segment : qAsConst(d->memSegments))
            segment->setByteOrder(byteOrder);
    }
    return true;
}

bool A2lModule::addUnit(A2lParser& parser, const A2lUnit& unit)
{
    if (d->units.contains(unit.name())) {
        emit parser.error(unit.name() + QStringLiteral(" unit is already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->units.insert(unit.name(), unit);
    return true;
}

bool A2lModule::setModCommonObject(A2lParser& parser, A2lModCommon& modCommon)
{
    bool result = true;
    if (d->modCommon.isValid()) {
        emit parser.error(QStringLiteral("MOD_COMMON object already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        result = false;
    }
    d->modCommon = modCommon;
    return result;
}

bool A2lModule::addConversion(A2lParser& parser, const A2lConversion& conversion)
{
    if (d->conversions.contains(conversion.name())) {
        emit parser.error(conversion.name() + QStringLiteral(" conversion is already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->conversions.insert(conversion.name(), conversion);
    return true;
}

bool A2lModule::addCompuVtab(A2lParser& parser, const A2lCompuVtab& table)
{
    if (d->compuVtabs.contains(table.name())) {
        emit parser.error(table.name() + QStringLiteral(" compu-vtab defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->compuVtabs.insert(table.name(), table);
    return true;
}

bool A2lModule::addRecordLayout(A2lParser& parser, A2lRecordLayout layout)
{
    if (d->recordLayouts.contains(layout.name())) {
        emit parser.error(layout.name() + QStringLiteral(" record-layout is already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->recordLayouts.insert(layout.name(), layout);
    return true;
}

bool A2lModule::setXCPObject(A2lParser& parser, A2lXCP& xcp)
{
    if (d->xcp.isValid()) {
        emit parser.error(QStringLiteral("XCP section already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->xcp = xcp;
    d->xcpAsRead = xcp;
    return true;
}

A2lConversion A2lModule::findConversion(const QString& name) const
{
    return d->conversions.value(name);
}

A2lCompuVtab A2lModule::findConversionTable(const QString& name) const
{
    return d->compuVtabs.value(name);
}

A2lRecordLayout A2lModule::findRecoordLayout(const QString& name) const
{
    return d->recordLayouts.value(name);
}

QList<A2lConversion> A2lModule::conversions() const
{
    return d->conversions.values();
}

QList<A2lCompuVtab> A2lModule::conversionTables() const
{
    return d->compuVtabs.values();
}

A2lXCP& A2lModule::getXCPObject()
{
    return d->xcp;
}

void A2lModule::revertToA2L()
{
    d->xcp = d->xcpAsRead;
}

QList<A2lUnit> A2lModule::units() const
{
    return d->units.values();
}

const A2lModCommon& A2lModule::getModCommonObject() const
{
    return d->modCommon;
}

A2lParserState& A2lModule::parserState()
{
    return d->state;
}

const QString& A2lModule::getName() const
{
    return d->name;
}

const QString& A2lModule::longIdentifier() const
{
    return d->longIdentifier;
}

unsigned long A2lModule::getBAseAddress() const
{
    return d->baseAddress;
}

void A2lModule::setBaseAddress(unsigned long address)
{
    d->baseAddress = address;
}

bool A2lModule::addMeasurment(A2lParser& parser, const A2lMeasurement& measurement)
{
    if (d->measurements.contains(measurement.name())) {
        emit parser.error(measurement.name() + QStringLiteral(" measurement is already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->measurements.insert(measurement.name(), measurement);
    return true;
}

bool A2lModule::addCharacteristic(A2lParser& parser, const A2lCharacteristic& characteristic)
{
    if (d->characteristics.contains(characteristic.name())) {
        emit parser.error(characteristic.name() + QStringLiteral(" characteristic is already defined in module ")
                              + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->characteristics.insert(characteristic.name(), characteristic);
    return true;
}

bool A2lModule::addAxisPoint(A2lParser& parser, const A2lAxisPts& axisPts)
{
    if (d->axisPts.contains(axisPts.name())) {
        emit parser.error(axisPts.name() + QStringLiteral(" axis-point is already defined in module ") + d->name,
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    d->axisPts.insert(axisPts.name(), axisPts);
    return true;
}

A2lMeasurement A2lModule::findMeasurement(const QString& name) const
{
    return d->measurements.value(name);
}

A2lCharacteristic A2lModule::findCharacteristic(const QString& name) const
{
    return d->characteristics.value(name);
}

A2lAxisPts A2lModule::findAxisPoint(const QString& name) const
{
    return d->axisPts.value(name);
}

QList<A2lMeasurement> A2lModule::measurements() const
{
    return d->measurements.values();
}

QList<A2lCharacteristic> A2lModule::characteristics() const
{
    return d->characteristics.values();
}

QMap<QString, A2lMeasurement> A2lModule::getMeasurement() const
{
    return d->measurements;
}

QMap<QString, A2lCharacteristic> A2lModule::getCharacteristic() const
{
    return d->characteristics;
}
