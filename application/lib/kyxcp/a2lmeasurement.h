// A2lMeasurement: one MEASUREMENT block of an A2L description, an ECU variable
// the XCP master samples through DAQ lists. Built on the parser's thread;
// copies share their data, the resolved conversion included.
#ifndef A2LMEASUREMENT_H
#define A2LMEASUREMENT_H

#include "a2lcomponentbase.h"
#include "a2lconversion.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

class A2lMeasurementPrivate;

class KYXCP_EXPORT A2lMeasurement : public A2lComponentBase
{
public:
    A2lMeasurement();
    A2lMeasurement(const A2lMeasurement& other);
    A2lMeasurement& operator=(const A2lMeasurement& other);
    ~A2lMeasurement() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    // Looks the conversion up; a name the module does not know is a warning.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    A2lDataType datatype() const;
    QString conversionName() const;
    // A copy of the resolved conversion; not valid before resolution or
    // without one.
    A2lConversion conversionRef() const;
    quint16 arraySize() const;
    A2lEndian byteorder() const;
    quint32 ecuAddress() const;
    quint16 ecuAddressExtension() const;
    bool hasEcuAddressExtension() const;
    quint16 resolution() const;
    double accuracy() const;

    // The limits in physical units when the conversion is valid, else as read.
    double lowerLimit() const;
    double upperLimit() const;
    // The conversion's raw2phy when it is valid, else the raw value.
    double raw2phy(double raw) const;

private:
    QExplicitlySharedDataPointer<A2lMeasurementPrivate> d;
};

#endif // A2LMEASUREMENT_H
