#ifndef KYGPSDATA_H
#define KYGPSDATA_H

// One GPS fix. Made by a producer (NMEA parser, gpsd client, location
// sensor, log reader) on its own thread, filled completely and then shared
// by counted reference and only read; the trace texts are cached on first
// use without a lock, one reader at a time (GUI thread or an export thread).
//
// Units: angles in degrees (north and east positive), altitudes in metres,
// speed in km/h, the time stamp in microseconds on the capture clock.

#include "kydata.h"
#include "kygps_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

class KyDataRowRenderer;
class KySource;
class QDataStream;

// Log records, in the byte order of the streams (big-endian, version 12):
//
// index record (305 bytes, on the log data file):
//    0  qint64 time - base time given to save
//    8  double latitude, longitude, sea level altitude, geoid level
//            altitude, bearing, speed (6 x 8 bytes)
//   56  qint32 fix quality
//   60  qint32 number of satellites
//   64  QDateTime at stream version 12 (quint32 Julian day, quint32 ms of
//       the day, qint8 time spec; 9 bytes)
//   73  double magnetic variation
//   81  qint64 position of the data record in the data stream
//   89  qint32 format version (3)
//   93  qint32 0, qint64 0, qint64 0
//  113  satellite entries 0 to 11, each 4 x qint32 (PRN, elevation,
//       azimuth, signal)
//
// data record (in the ".data" side stream): satellite entries 12 to 31
// (4 x qint32 each), the NMEA text as a QByteArray (the bytes as received:
// UTF-8 text, and whatever else a receiver sent between its sentences;
// logs of earlier versions hold the text as UTF-8), a bool telling
// whether the version-3 block follows, then the block: qint32 fix type,
// 7 doubles (position, vertical and horizontal dilution, altitude ellipsoid
// and sea level error, error radius, geoidal separation), 4 x qint32
// (operation mode, selection mode, GPS status, used satellite count) and
// that many raw bytes of used satellite PRNs.
class KYGPS_EXPORT KyGPSData : public KyData
{
public:
    // One entry of the satellite table; an entry without a satellite is all
    // zero. Angles in degrees, signal-to-noise ratio in dB.
    struct SateliteData
    {
        int pnr_id = 0;
        int elevation = 0;
        int azimuth = 0;
        int signal = 0;

        bool operator==(const SateliteData& o) const
        {
            return pnr_id == o.pnr_id && elevation == o.elevation && azimuth == o.azimuth && signal == o.signal;
        }
        bool operator!=(const SateliteData& o) const { return !(*this == o); }
    };

    // Extra quality values only the system location sensor fills; nothing
    // but save and read uses them.
    struct V3Values
    {
        int fixType = 0;
        double positionDilution = 0;
        double verticalDilution = 0;
        double horizontalDilution = 0;
        double altitudeEllipsoidError = 0;
        double altitudeSeaLevelError = 0;
        double errorRadius = 0;
        double geoidalSeparation = 0;
        int operationMode = 0;
        int selectionMode = 0;
        int gpsStatus = 0;
        int usedSatelliteCount = 0; // 0 to 32
        signed char usedSatellitePRNs[32] = {}; // the first usedSatelliteCount count
    };

    static constexpr int SatelliteCount = 32;
    // Satellite entries kept in the index record (the rest are in the data
    // record); producers that report a fix copy these.
    static constexpr int IndexSatelliteCount = 12;

    // The satellite table all zero, no version-3 values, the texts empty.
    // Every producer uses this argument order. nmeaData: the lines the fix
    // was built from, joined by "\n", as the bytes that came.
    KyGPSData(double latitude, double longitude, double seaLevelAltitude, double geoidLevelAltitude,
              double bearing, double speed, int fixQuality, int numberOfSats, const QDateTime& dateTime,
              double magneticVariation, const QByteArray& nmeaData, qint64 time);
    // Copy every field, the satellite table, the version-3 block and the
    // cached texts; a copy is a new floating object.
    KyGPSData(const KyGPSData& other);
    KyGPSData(KyGPSData&& other);
    KyGPSData& operator=(const KyGPSData& other);
    KyGPSData& operator=(KyGPSData&& other);

    static int getEntitySizeInBytes() { return 305; }
    static int getSeekCacheSize() { return 2000; }

    // Writes the index record to indexStream and the data record to
    // dataStream; the time is stored as time - baseTime. The data offset is
    // the data stream's device position before anything is written.
    void save(QDataStream& indexStream, QDataStream& dataStream, qint64 baseTime);
    // The next fix (floating; the caller adopts it) with its time as stored,
    // or null at the end of the index stream. Never fails otherwise: without
    // a data stream device, or when the data record cannot be reached (a
    // warning), the fix carries only its index values; an invalid PRN count
    // loses only the PRN list.
    static KyGPSData* read(QDataStream& indexStream, QDataStream& dataStream);

    quint64 getTypeID() const override;
    // Empty: a fix has no payload bytes.
    QByteArray toByteArray() override;
    // Same kind, time, position, altitudes, bearing, speed, fix quality,
    // satellites in use, date-time, magnetic variation and satellite table
    // (doubles compared as such: a NaN never matches). The text, the
    // version-3 block and the cached texts are not compared.
    bool equals(KyData* other) override;
    // An array of 43 elements: time, latitude, longitude, sea level and
    // geoid level altitude, bearing, speed, fix quality, satellites in use,
    // date-time in ms since the epoch, magnetic variation, then one array
    // [PRN, elevation, azimuth, signal] per satellite entry 0 to 31.
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyGPSGData; the caller owns it.
    QObject* createQData() override;
    // The shared KyGPSRowRenderer.
    KyDataRowRenderer* getDataRowRenderer() override;

    double getLatitude() const { return m_latitude; }
    double getLongitude() const { return m_longitude; }
    double getSeaLevelAltitude() const { return m_seaLevelAltitude; }
    double getGeoidLevelAltitude() const { return m_geoidLevelAltitude; }
    double getBearing() const { return m_bearing; }
    double getSpeed() const { return m_speed; }
    const QDateTime& getDateTime() const { return m_dateTime; }
    double getMagneticVariation() const { return m_magneticVariation; }
    // The lines as text to show: bytes that are not UTF-8 are written
    // "\xHH" (KyGPSFixText::shown).
    QString getNMEAData() const;
    // The lines as received: what an export or a live playback writes.
    const QByteArray& getNMEABytes() const { return m_nmeaData; }
    // index 0 to 31.
    const SateliteData& getSateliteData(int index) const { return m_satellites[index]; }
    void setSateliteData(int index, const SateliteData& data) { m_satellites[index] = data; }

    // Stores the block (32 PRN bytes are copied) and marks it present.
    void setV3FieldValues(int fixType, double positionDilution, double verticalDilution, double horizontalDilution,
                          double altitudeEllipsoidError, double altitudeSeaLevelError, double errorRadius,
                          double geoidalSeparation, int operationMode, int selectionMode, int gpsStatus,
                          int usedSatelliteCount, const signed char* usedSatellitePRNs);
    bool hasV3Values() const { return m_hasV3Values; }
    const V3Values& getV3Values() const { return m_v3; }

    // Trace texts. All but the fix quality name are cached on first use.
    // "Invalid", "Fix", "DGPSFix", "PPSFix", "RTK", "FRTK", "ESTIM",
    // "Manual", "Simul", else "Unknown".
    QString getFixQualityFormat() const;
    QString getLatitudeFormat();  // "48.11730 N"; 0 reads as south
    QString getLongitudeFormat(); // "11.51667 E"; 0 reads as west
    QString getNumberOfSatsFormat();
    QString getSpeedFormat();
    QString getBearingFormat();
    // The time less the presentation offset of the source passed first.
    QString getApplicationTimeFormat(KySource* source);

    // Column widths in characters.
    static int getFixQualityFormatMaxLength() { return 8; }
    static int getLatitudeFormatMaxLength() { return 10; }
    static int getLongitudeFormatMaxLength() { return 10; }
    static int getNumberOfSatsFormatMaxLength() { return 4; }
    static int getSpeedFormatLength() { return 9; }
    static int getTimeFormatMaxLength();

protected:
    ~KyGPSData() override;

private:
    double m_latitude;
    double m_longitude;
    double m_seaLevelAltitude;
    double m_geoidLevelAltitude;
    double m_bearing;
    double m_speed;
    int m_fixQuality;
    int m_numberOfSats;
    QDateTime m_dateTime;
    double m_magneticVariation;
    SateliteData m_satellites[SatelliteCount];
    QByteArray m_nmeaData;
    bool m_hasV3Values = false;
    V3Values m_v3;

    QString m_applicationTimeText;
    QString m_latitudeText;
    QString m_longitudeText;
    QString m_satellitesText;
    QString m_speedText;
    QString m_bearingText;
};

#endif // KYGPSDATA_H
