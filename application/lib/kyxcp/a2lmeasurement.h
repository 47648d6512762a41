// A MEASUREMENT of the description: an ECU variable the XCP master samples,
// with its address, type, array size, byte order, conversion and limits.
// Implicitly shared value; built on the parser thread, then read by the
// thread that owns the parser.
#ifndef A2LMEASUREMENT_H
#define A2LMEASUREMENT_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"
#include "a2lvariant.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

class A2lConversion;
class A2lMeasurementData;

class KYXCP_EXPORT A2lMeasurement : public A2lComponentBase
{
public:
    A2lMeasurement();
    A2lMeasurement(const A2lMeasurement& other);
    A2lMeasurement& operator=(const A2lMeasurement& other);
    ~A2lMeasurement() override;

    void clear() override;
    // MEASUREMENT, name, long identifier, data type, conversion name,
    // resolution, accuracy, lower and upper limit.
    bool setup(A2lParser& parser) override;
    // Looks the conversion up (written into the shared data, so every copy
    // sees it); an unknown name is a warning. False only without data.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    // A nested VIRTUAL block must start with an identifier.
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    // At the measurement's own /end it registers with the current module.
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    // ECU_ADDRESS, ECU_ADDRESS_EXTENSION, BYTE_ORDER, ARRAY_SIZE; anything
    // else is accepted and its values skipped.
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    A2lDataType datatype() const;
    QString conversionName() const;
    // A copy of the resolved conversion; empty before resolution or when
    // the name was unknown.
    A2lConversion conversionRef() const;
    quint16 arraySize() const;
    A2lEndian byteorder() const;
    quint32 ecuAddress() const;
    quint16 ecuAddressExtension() const;
    bool hasEcuAddressExtension() const;
    quint16 resolution() const;
    double accuracy() const;

    // The limits as physical values (through the conversion when it is valid).
    double lowerLimit() const;
    double upperLimit() const;
    // The conversion's physical value; the raw value without a conversion.
    double raw2phy(double raw) const;

private:
    QExplicitlySharedDataPointer<A2lMeasurementData> d;
};

#endif // A2LMEASUREMENT_H
