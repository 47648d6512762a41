// A2lMeasurement: one MEASUREMENT block of an A2L description, an ECU variable
// the XCP master samples through DAQ lists. Read on the parser's thread;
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
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;
    QString longIdentifier() const;
    A2lDataType datatype() const;
    // A copy of the conversion; not valid before references are resolved or
    // when the conversion is NO_COMPU_METHOD or unknown.
    A2lConversion conversionRef() const;
    quint16 arraySize() const; // 1 unless ARRAY_SIZE says otherwise
    A2lEndian byteorder() const;
    quint32 ecuAddress() const;
    quint16 ecuAddressExtension() const;
    bool hasEcuAddressExtension() const;

    // The limits as read, passed through the conversion when it is valid.
    double lowerLimit() const;
    double upperLimit() const;
    // The conversion's raw2phy when it is valid, else the raw value.
    double raw2phy(double raw) const;

private:
    QExplicitlySharedDataPointer<A2lMeasurementPrivate> d;
};

#endif // A2LMEASUREMENT_H
