// KyGPSdParser: the JSON reports of a gpsd service (one object per line) to
// GPS fixes. Created, used and released by the GPS source's capture thread.
#ifndef KYGPSDPARSER_H
#define KYGPSDPARSER_H

#include "kygps_global.h"
#include "kygpsdata.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

class QJsonObject;

// Learns the receiver's device path from the first device of a DEVICES
// report (or, while it knows none, from a DEVICE report announcing a
// receiver gpsd has just activated) and then takes position, altitude, speed, course, mode and time
// from that device's TPV reports and the satellite list from its SKY
// reports; reports of other devices, and all reports before a DEVICES
// report named a device, change no value. A fix goes out at most once a
// second of capture clock, at a TPV or SKY line (or any later line); it
// carries the lines received since the previous fix (the newest of them,
// when they pass KyGPSFixText::MaxBytes). The parser writes
// nothing to the service.
class KYGPS_EXPORT KyGPSdParser : public KyObject
{
    Q_OBJECT
public:
    KyGPSdParser();

    // "GPSd Parser".
    const QString getObjectText() override;

    // One line read from the service (decoded as UTF-8, line end included),
    // stamped with the capture clock in us; a new fix or null. A line that
    // is not JSON is dropped (a debug line) and joins no fix's text.
    KyReference<KyGPSData> parse(qint64 timeInUs, const QString& line);

    // The device whose reports are taken; empty until a report named one.
    const QString& getDevicePath() const { return m_devicePath; }

protected:
    ~KyGPSdParser() override;

private:
    void parseTPV(const QJsonObject& report);
    void parseSKY(const QJsonObject& report);
    // bytes: the line as UTF-8.
    KyGPSData* dispatchDataEvent(const QByteArray& bytes);

    QString m_devicePath;
    QDateTime m_dateTime;          // "time" of the last accepted TPV, UTC
    qint64 m_currentTime = 0;      // us, capture clock of the last TPV or SKY line
    qint64 m_lastDispatchTime = 0; // us, m_currentTime of the last fix emitted
    double m_latitude = 0;         // degrees
    double m_longitude = 0;
    double m_bearing = 0;          // degrees
    double m_speed = 0;            // km/h
    double m_seaLevelAltitude = 0; // m
    double m_geoidLevelAltitude = 0;
    int m_fixQuality = 0;
    int m_numberOfSats = 0;
    double m_magneticVariation = 0; // no report sets it
    KyGPSData::SateliteData m_satellites[KyGPSData::IndexSatelliteCount];
    QByteArray m_text; // the lines since the last fix, UTF-8
    const int m_updateInterval = 1000; // ms between two fixes
};

#endif // KYGPSDPARSER_H
