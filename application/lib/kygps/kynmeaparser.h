#ifndef KYNMEAPARSER_H
#define KYNMEAPARSER_H

// Turns NMEA 0183 sentences into GPS fixes. parse and reset run on the GPS
// source's capture thread only; the update rate is an atomic and may be set
// and read from the GUI thread while a capture parses.

#include "kygps_global.h"
#include "kygpsdata.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringRef>
#include <QtCore/QTime>

// Values accumulate across sentences and across fixes: a sentence
// overwrites only the fields it carries and the satellite table is cleared
// only by reset. GGA ("$GPGGA", "$GNGGA"), RMC ("$GPRMC") and GSV ("$GPGSV")
// sentences are read; every other line only adds its text. A GGA, an RMC or
// a complete GSV sentence emits a fix when more than the update interval has
// passed since the last one; the fix carries the lines received since the
// previous fix as they came, joined by "\n" (the newest of them, when they
// pass KyGPSFixText::MaxBytes).
class KYGPS_EXPORT KyNMEAParser : public KyObject
{
    Q_OBJECT
public:
    KyNMEAParser();

    // "NMEA parser".
    const QString getObjectText() override;

    // Parses one line as read (its bytes, read as UTF-8), stamped with
    // timeInUs on the capture clock; a new fix, or null when the line
    // completes none (a bad line, noise, an unknown sentence, or too soon
    // after the last fix).
    KyReference<KyGPSData> parse(qint64 timeInUs, const QByteArray& line);
    // Clears the date and time, the clock times, every value, the satellite
    // table and the text; the update rate stays. So the first fix after a
    // reset waits until the clock has passed one update interval.
    void reset();

    // Minimum time between two fixes in ms, kept within 50 to 10000.
    void setUpdateRateInMs(int ms);
    int getUpdateRateInMs() const;

protected:
    ~KyNMEAParser() override;

private:
    static bool isChecksumCorrect(const QString& line);
    static bool nextToken(QStringRef& rest, QStringRef& token);
    KyGPSData* parseFixInformation(QStringRef& rest);
    KyGPSData* parseFixInformationGNGGA(QStringRef& rest);
    KyGPSData* parseGGA(QStringRef& rest, const char* address);
    bool parsePosition(QStringRef& rest, const char* address, const char* longitudeHemisphereMessage);
    KyGPSData* parseRecomendedMinimum(QStringRef& rest);
    KyGPSData* parseDetailedSateliteData(QStringRef& rest);
    bool parseGPSTime(const QStringRef& text);
    bool parseGPSDate(const QStringRef& text);
    static bool parseLatitude(const QStringRef& text, double& value);
    static bool parseLongitude(const QStringRef& text, double& value);
    KyGPSData* dispatchDataEvent();

    // The date (from RMC) and time of day (from GGA and RMC) of the fix
    // being assembled, UTC values; the fix gets them as a local date-time.
    QDate m_date;
    QTime m_time;
    qint64 m_currentTime = 0;      // us, capture clock time of the line being parsed
    qint64 m_lastDispatchTime = 0; // us, m_currentTime of the last fix emitted
    double m_latitude = 0;
    double m_longitude = 0;
    double m_bearing = 0;
    double m_speed = 0; // km/h
    double m_seaLevelAltitude = 0;
    double m_geoidLevelAltitude = 0;
    int m_fixQuality = 0;
    int m_numberOfSats = 0;
    double m_magneticVariation = 0;
    KyGPSData::SateliteData m_satellites[KyGPSData::SatelliteCount];
    QAtomicInt m_updateInterval; // ms
    QByteArray m_text; // the lines since the last fix, as received
};

#endif // KYNMEAPARSER_H
