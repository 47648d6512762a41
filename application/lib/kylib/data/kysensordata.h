#ifndef KYSENSORDATA_H
#define KYSENSORDATA_H

#include "kydata.h"

#include <QtCore/QString>

class KySource;

// Base of sensor samples that carry several named values with units (phone
// sensor, MCC DAQ, Victron and heart-rate records). The application-time and
// values texts are computed on first request and cached.
class KYLIB_EXPORT KySensorData : public KyData
{
public:
    enum Accuracy {
        AccuracyUnreliable = 0,
        AccuracyLow = 1,
        AccuracyMedium = 2,
        AccuracyHigh = 3
    };

    enum UnitClass {
        UnitInvalid = 0,
        UnitNone = 1,
        UnitAcceleration = 2,       // m/s^2
        UnitMagneticFlux = 3,       // uT
        UnitAngularVelocity = 4,    // rad/s
        UnitIlluminance = 5,        // LUX
        UnitPressure = 6,           // hPA
        UnitDegree = 7,             // deg
        UnitRadian = 8,             // rad
        UnitRelativeHumidity = 9,   // %s
        UnitTemperature = 10,       // degree Celsius
        UnitBeatsPerMinute = 11,    // BPM
        UnitCentimetre = 12,        // cm
        UnitVolt = 13,
        UnitAmpere = 14,
        UnitMilliVolt = 15,
        UnitMilliAmpere = 16,
        UnitWatt = 17,
        UnitMilliAmpereHour = 18,
        UnitSecond = 19,
        UnitKiloWattHour = 20,
        UnitAmpereHour = 21,
        UnitMinute = 22,
        UnitNone2 = 23,
        UnitHertz = 24,
        UnitOhm = 25
    };

    struct Value
    {
        UnitClass unitClass = UnitNone;
        QString name;
        double value = 0.0;
    };

    explicit KySensorData(qint64 timeStampInUs);

    virtual Accuracy getSensorAccuracy() const = 0;
    virtual unsigned int getNumberOfValues() const = 0;
    virtual Value getValue(unsigned int index) const = 0;

    // formatTime(time stamp - the source's presentation offset); cached.
    QString getApplicationTimeFormat(KySource* source);
    // "name:%6.2lf unit " for every value; cached.
    QString getValuesFormat();

    // Unit text of a unit class; empty for 1, 23 and unknown classes.
    static QString getUnitClass(UnitClass unitClass);
    // True for the sensor records of the system (heart-rate, Victron,
    // MCC DAQ and phone-sensor type ids) and for ids with the 0xB774 prefix.
    static bool isSensorData(KyData* data);

protected:
    ~KySensorData() override;

private:
    QString m_applicationTimeText;
    QString m_valuesText;
};

#endif // KYSENSORDATA_H
