// Reading MEASUREMENT blocks and resolving their conversions (parser thread).
#include "a2lmeasurement.h"

#include "a2lconversion.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"
#include "a2ltoken.h"

// Collects one measurement from the parser's callbacks and later links it to its conversion. setup
// makes a fresh data object and fills the fixed fields, handleToken adds the optional ones, and
// handleEnd hands the object to the current module. resolveReferences looks the conversion up by
// name, so it belongs after the point where the parser can find conversions. The data pointer does
// not detach by itself: handleToken detaches before it writes so that other copies stay untouched,
// while resolveReferences writes straight through.
class A2lMeasurementData : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    A2lDataType dataType = A2L_DT_NONE;
    QString conversionName;
    A2lConversion conversion; // empty until resolved
    quint16 resolution = 0;
    double accuracy = 0.0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    quint16 arraySize = 1;
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    quint32 ecuAddress = 0;
    quint16 ecuAddressExtension = 0;
    // Tells an extension given as 0 from an absent one, since ecuAddressExtension is 0 in both
    // cases.
    bool hasEcuAddressExtension = false;
};

A2lMeasurement::A2lMeasurement() = default;
A2lMeasurement::A2lMeasurement(const A2lMeasurement& other) = default;
A2lMeasurement& A2lMeasurement::operator=(const A2lMeasurement& other) = default;
A2lMeasurement::~A2lMeasurement() = default;

void A2lMeasurement::clear()
{
    d.reset();
}

bool A2lMeasurement::isValid() const
{
    return d.constData() != nullptr;
}

bool A2lMeasurement::setup(A2lParser& parser)
{
    // A new object rather than a reset of the old one, so copies sharing the previous data keep
    // it. It exists before anything is read: isValid reports that setup has begun, not that it
    // finished.
    d = new A2lMeasurementData;
    QString keyword;
    // The chain reads in block order and stops at the first failure, leaving the later fields at
    // their defaults.
    return parser.readIdent(keyword) && parser.readIdent(d->name) && parser.readString(d->longIdentifier)
        && parser.readDataType(d->dataType) && parser.readIdent(d->conversionName)
        && parser.readInt(d->resolution) && parser.readFloat(d->accuracy) && parser.readFloat(d->lowerLimit)
        && parser.readFloat(d->upperLimit);
}

bool A2lMeasurement::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    const QString& key = token.text();
    if (key == QLatin1String("ECU_ADDRESS")) {
        d.detach();
        return parser.readInt(d->ecuAddress);
    }
    if (key == QLatin1String("ECU_ADDRESS_EXTENSION")) {
        d.detach();
        d->hasEcuAddressExtension = true;
        return parser.readInt(d->ecuAddressExtension);
    }
    if (key == QLatin1String("BYTE_ORDER")) {
        d.detach();
        return parser.readByteOrder(d->byteOrder);
    }
    if (key == QLatin1String("ARRAY_SIZE")) {
        d.detach();
        return parser.readInt(d->arraySize);
    }
    return true; // FORMAT, BIT_MASK, DISPLAY_IDENTIFIER, MATRIX_DIM, ...
}

bool A2lMeasurement::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (token.text() == QLatin1String("VIRTUAL")) {
        QString first;
        return parser.readIdent(first);
    }
    return true; // IF_DATA, ANNOTATION, FUNCTION_LIST, ...
}

bool A2lMeasurement::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (token.text() != QLatin1String("MEASUREMENT"))
        return true;
    const QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    // Without a current module there is nowhere to register, and the caller gets false.
    return module ? module->addMeasurment(parser, *this) : false;
}

bool A2lMeasurement::resolveReferences(A2lParser& parser)
{
    if (!d)
        return false;
    // An empty name and NO_COMPU_METHOD both mean "no conversion": no lookup and no warning.
    if (!d->conversionName.isEmpty() && d->conversionName != QLatin1String("NO_COMPU_METHOD")) {
        d->conversion = parser.findConversion(d->conversionName);
        // An unknown conversion is not a failure. The invalid result may stay stored because
        // raw2phy tests isValid before using it.
        if (!d->conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), d->conversionName,
                                        QStringLiteral("MEASUREMENT"), d->name);
    }
    return true;
}

QString A2lMeasurement::name() const { return d ? d->name : QString(); }
QString A2lMeasurement::longIdentifier() const { return d ? d->longIdentifier : QString(); }
A2lDataType A2lMeasurement::datatype() const { return d ? d->dataType : A2L_DT_NONE; }
QString A2lMeasurement::conversionName() const { return d ? d->conversionName : QString(); }
A2lConversion A2lMeasurement::conversionRef() const { return d ? d->conversion : A2lConversion(); }
// Falls back to 1, the field's own default, so a measurement without data counts as one element.
quint16 A2lMeasurement::arraySize() const { return d ? d->arraySize : 1; }
A2lEndian A2lMeasurement::byteorder() const { return d ? d->byteOrder : A2L_ENDIAN_NONE; }
quint32 A2lMeasurement::ecuAddress() const { return d ? d->ecuAddress : 0; }
quint16 A2lMeasurement::ecuAddressExtension() const { return d ? d->ecuAddressExtension : 0; }
bool A2lMeasurement::hasEcuAddressExtension() const { return d && d->hasEcuAddressExtension; }
quint16 A2lMeasurement::resolution() const { return d ? d->resolution : 0; }
double A2lMeasurement::accuracy() const { return d ? d->accuracy : 0.0; }

double A2lMeasurement::raw2phy(double raw) const
{
    // Evaluated at each call, also for the two limits, so results follow the conversion as soon as
    // it is resolved.
    return d && d->conversion.isValid() ? d->conversion.raw2phy(raw) : raw;
}

double A2lMeasurement::lowerLimit() const
{
    return d ? raw2phy(d->lowerLimit) : 0.0;
}

double A2lMeasurement::upperLimit() const
{
    return d ? raw2phy(d->upperLimit) : 0.0;
}
