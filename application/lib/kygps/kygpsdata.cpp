// KyGPSData: the GPS fix, its two log records, its script array and its
// trace texts. save/read run on the source's worker (or an export/import
// thread), the texts on the thread that renders the fix.
#include "kygpsdata.h"

#include "kyframeformat.h"
#include "kygpsfixtext.h"
#include "kygpsgdata.h"
#include "kygpsrowrenderer.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstring>

namespace {

constexpr int IndexRecordSize = 305;
constexpr qint32 FormatVersion = 3;
// The index record's layout is the one of QDataStream version 12 (its
// QDateTime takes 9 bytes there), whatever version the index stream has.
constexpr int RecordStreamVersion = 12;

KyGPSRowRenderer s_rowRenderer;

void writeSatellite(QDataStream& s, const KyGPSData::SateliteData& d)
{
    s << qint32(d.pnr_id) << qint32(d.elevation) << qint32(d.azimuth) << qint32(d.signal);
}

KyGPSData::SateliteData readSatellite(QDataStream& s)
{
    qint32 v[4];
    s >> v[0] >> v[1] >> v[2] >> v[3];
    KyGPSData::SateliteData d;
    d.pnr_id = v[0];
    d.elevation = v[1];
    d.azimuth = v[2];
    d.signal = v[3];
    return d;
}

} // namespace

KyGPSData::KyGPSData(double latitude, double longitude, double seaLevelAltitude, double geoidLevelAltitude,
                     double bearing, double speed, int fixQuality, int numberOfSats, const QDateTime& dateTime,
                     double magneticVariation, const QByteArray& nmeaData, qint64 time)
    : KyData(time), m_latitude(latitude), m_longitude(longitude), m_seaLevelAltitude(seaLevelAltitude),
      m_geoidLevelAltitude(geoidLevelAltitude), m_bearing(bearing), m_speed(speed), m_fixQuality(fixQuality),
      m_numberOfSats(numberOfSats), m_dateTime(dateTime), m_magneticVariation(magneticVariation),
      m_nmeaData(nmeaData)
{
}

KyGPSData::KyGPSData(const KyGPSData& other) = default;
KyGPSData::KyGPSData(KyGPSData&& other) = default;
KyGPSData& KyGPSData::operator=(const KyGPSData& other) = default;
KyGPSData& KyGPSData::operator=(KyGPSData&& other) = default;
KyGPSData::~KyGPSData() = default;

QString KyGPSData::getNMEAData() const
{
    return KyGPSFixText::shown(m_nmeaData);
}

void KyGPSData::setV3FieldValues(int fixType, double positionDilution, double verticalDilution,
                                 double horizontalDilution, double altitudeEllipsoidError,
                                 double altitudeSeaLevelError, double errorRadius, double geoidalSeparation,
                                 int operationMode, int selectionMode, int gpsStatus, int usedSatelliteCount,
                                 const signed char* usedSatellitePRNs)
{
    m_v3.fixType = fixType;
    m_v3.positionDilution = positionDilution;
    m_v3.verticalDilution = verticalDilution;
    m_v3.horizontalDilution = horizontalDilution;
    m_v3.altitudeEllipsoidError = altitudeEllipsoidError;
    m_v3.altitudeSeaLevelError = altitudeSeaLevelError;
    m_v3.errorRadius = errorRadius;
    m_v3.geoidalSeparation = geoidalSeparation;
    m_v3.operationMode = operationMode;
    m_v3.selectionMode = selectionMode;
    m_v3.gpsStatus = gpsStatus;
    m_v3.usedSatelliteCount = usedSatelliteCount;
    if (usedSatellitePRNs)
        std::memcpy(m_v3.usedSatellitePRNs, usedSatellitePRNs, sizeof(m_v3.usedSatellitePRNs));
    else
        std::memset(m_v3.usedSatellitePRNs, 0, sizeof(m_v3.usedSatellitePRNs));
    m_hasV3Values = true;
}

// --- Log records ------------------------------------------------------------

void KyGPSData::save(QDataStream& indexStream, QDataStream& dataStream, qint64 baseTime)
{
    QIODevice* device = dataStream.device();
    const qint64 dataOffset = device ? device->pos() : 0;

    QByteArray record;
    record.reserve(IndexRecordSize);
    {
        QDataStream r(&record, QIODevice::WriteOnly);
        r.setVersion(RecordStreamVersion);
        r.setByteOrder(indexStream.byteOrder());
        r << qint64(m_timeStamp - baseTime) << m_latitude << m_longitude << m_seaLevelAltitude
          << m_geoidLevelAltitude << m_bearing << m_speed << qint32(m_fixQuality) << qint32(m_numberOfSats)
          << m_dateTime << m_magneticVariation << qint64(dataOffset) << FormatVersion << qint32(0) << qint64(0)
          << qint64(0);
        for (int i = 0; i < IndexSatelliteCount; ++i)
            writeSatellite(r, m_satellites[i]);
    }
    Q_ASSERT(record.size() == IndexRecordSize);
    indexStream.writeRawData(record.constData(), record.size());

    for (int i = IndexSatelliteCount; i < SatelliteCount; ++i)
        writeSatellite(dataStream, m_satellites[i]);
    dataStream << m_nmeaData << m_hasV3Values;
    if (!m_hasV3Values)
        return;
    dataStream << qint32(m_v3.fixType) << m_v3.positionDilution << m_v3.verticalDilution << m_v3.horizontalDilution
               << m_v3.altitudeEllipsoidError << m_v3.altitudeSeaLevelError << m_v3.errorRadius
               << m_v3.geoidalSeparation << qint32(m_v3.operationMode) << qint32(m_v3.selectionMode)
               << qint32(m_v3.gpsStatus) << qint32(m_v3.usedSatelliteCount);
    const int count = qBound(0, m_v3.usedSatelliteCount, SatelliteCount);
    dataStream.writeRawData(reinterpret_cast<const char*>(m_v3.usedSatellitePRNs), count);
}

KyGPSData* KyGPSData::read(QDataStream& indexStream, QDataStream& dataStream)
{
    uchar buf[IndexRecordSize];
    if (!KyFrameFormat::readRecord(indexStream, buf, IndexRecordSize))
        return nullptr;
    QDataStream r(QByteArray::fromRawData(reinterpret_cast<const char*>(buf), IndexRecordSize));
    r.setVersion(RecordStreamVersion);
    r.setByteOrder(indexStream.byteOrder());
    qint64 time = 0;
    double latitude = 0, longitude = 0, seaLevel = 0, geoidLevel = 0, bearing = 0, speed = 0, variation = 0;
    qint32 fixQuality = 0, numberOfSats = 0, version = 0, reserved32 = 0;
    qint64 dataOffset = 0, reserved64 = 0;
    QDateTime dateTime;
    r >> time >> latitude >> longitude >> seaLevel >> geoidLevel >> bearing >> speed >> fixQuality >> numberOfSats
        >> dateTime >> variation >> dataOffset >> version >> reserved32 >> reserved64 >> reserved64;

    auto* fix = new KyGPSData(latitude, longitude, seaLevel, geoidLevel, bearing, speed, fixQuality, numberOfSats,
                              dateTime, variation, QByteArray(), time);
    for (int i = 0; i < IndexSatelliteCount; ++i)
        fix->m_satellites[i] = readSatellite(r);

    QIODevice* device = dataStream.device();
    if (!device)
        return fix;
    if (device->pos() != dataOffset && !device->seek(dataOffset)) {
        qCWarning(kyGps) << "GPSDATA: Failed to seek in packet data file";
        return fix;
    }
    // A read past the end of an earlier record must not spoil this one.
    dataStream.resetStatus();
    for (int i = IndexSatelliteCount; i < SatelliteCount; ++i)
        fix->m_satellites[i] = readSatellite(dataStream);
    // The bytes as stored: a NUL or a byte that is not UTF-8 from a noise
    // line belongs to the fix like any other.
    dataStream >> fix->m_nmeaData;

    if (version < 0)
        return fix;
    bool hasV3 = false;
    dataStream >> hasV3;
    if (!hasV3)
        return fix;
    V3Values& v = fix->m_v3;
    qint32 fixType = 0, operationMode = 0, selectionMode = 0, gpsStatus = 0, count = 0;
    dataStream >> fixType >> v.positionDilution >> v.verticalDilution >> v.horizontalDilution
        >> v.altitudeEllipsoidError >> v.altitudeSeaLevelError >> v.errorRadius >> v.geoidalSeparation
        >> operationMode >> selectionMode >> gpsStatus >> count;
    v.fixType = fixType;
    v.operationMode = operationMode;
    v.selectionMode = selectionMode;
    v.gpsStatus = gpsStatus;
    if (count < 0 || count > SatelliteCount) {
        qCWarning(kyGps) << "GPSDATA: Invalid PRNS used count" << count;
        count = 0;
    } else {
        dataStream.readRawData(reinterpret_cast<char*>(v.usedSatellitePRNs), count);
    }
    v.usedSatelliteCount = count;
    fix->m_hasV3Values = true;
    return fix;
}

// --- Record interface -------------------------------------------------------

quint64 KyGPSData::getTypeID() const
{
    return KyTypeId::GPSData;
}

QByteArray KyGPSData::toByteArray()
{
    return QByteArray();
}

bool KyGPSData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::GPSData)
        return false;
    const auto* o = static_cast<const KyGPSData*>(other);
    if (o->m_timeStamp != m_timeStamp || o->m_latitude != m_latitude || o->m_longitude != m_longitude
        || o->m_seaLevelAltitude != m_seaLevelAltitude || o->m_geoidLevelAltitude != m_geoidLevelAltitude
        || o->m_bearing != m_bearing || o->m_speed != m_speed || o->m_fixQuality != m_fixQuality
        || o->m_numberOfSats != m_numberOfSats || o->m_dateTime != m_dateTime
        || o->m_magneticVariation != m_magneticVariation)
        return false;
    for (int i = 0; i < SatelliteCount; ++i) {
        if (o->m_satellites[i] != m_satellites[i])
            return false;
    }
    return true;
}

QScriptValue KyGPSData::toScriptValue(QScriptEngine* engine)
{
    // Made with length 23 and filled by index: it grows to 43 elements.
    QScriptValue array = engine->newArray(23);
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(m_latitude));
    array.setProperty(2, QScriptValue(m_longitude));
    array.setProperty(3, QScriptValue(m_seaLevelAltitude));
    array.setProperty(4, QScriptValue(m_geoidLevelAltitude));
    array.setProperty(5, QScriptValue(m_bearing));
    array.setProperty(6, QScriptValue(m_speed));
    array.setProperty(7, QScriptValue(m_fixQuality));
    array.setProperty(8, QScriptValue(m_numberOfSats));
    array.setProperty(9, QScriptValue(double(m_dateTime.toMSecsSinceEpoch())));
    array.setProperty(10, QScriptValue(m_magneticVariation));
    for (int i = 0; i < SatelliteCount; ++i) {
        const SateliteData& s = m_satellites[i];
        QScriptValue entry = engine->newArray(4);
        entry.setProperty(0, QScriptValue(s.pnr_id));
        entry.setProperty(1, QScriptValue(s.elevation));
        entry.setProperty(2, QScriptValue(s.azimuth));
        entry.setProperty(3, QScriptValue(s.signal));
        array.setProperty(quint32(11 + i), entry);
    }
    return array;
}

QObject* KyGPSData::createQData()
{
    return new KyGPSGData(this);
}

KyDataRowRenderer* KyGPSData::getDataRowRenderer()
{
    return &s_rowRenderer;
}

// --- Trace texts ------------------------------------------------------------

QString KyGPSData::getFixQualityFormat() const
{
    static const char* const names[] = {"Invalid", "Fix",   "DGPSFix", "PPSFix", "RTK",
                                        "FRTK",    "ESTIM", "Manual",  "Simul"};
    if (m_fixQuality < 0 || m_fixQuality >= int(sizeof(names) / sizeof(names[0])))
        return QStringLiteral("Unknown");
    return QLatin1String(names[m_fixQuality]);
}

QString KyGPSData::getLatitudeFormat()
{
    return KyFrameFormat::cachedText(m_latitudeText, [this] {
        return m_latitude > 0 ? QString::asprintf("%3.5f N", m_latitude)
                              : QString::asprintf("%3.5f S", -m_latitude);
    });
}

QString KyGPSData::getLongitudeFormat()
{
    return KyFrameFormat::cachedText(m_longitudeText, [this] {
        return m_longitude > 0 ? QString::asprintf("%3.5f E", m_longitude)
                               : QString::asprintf("%3.5f W", -m_longitude);
    });
}

QString KyGPSData::getNumberOfSatsFormat()
{
    return KyFrameFormat::cachedText(m_satellitesText, [this] { return QString::asprintf("%4d", m_numberOfSats); });
}

QString KyGPSData::getSpeedFormat()
{
    return KyFrameFormat::cachedText(m_speedText, [this] { return QString::asprintf("%4.2f km/h", m_speed); });
}

QString KyGPSData::getBearingFormat()
{
    return KyFrameFormat::cachedText(m_bearingText, [this] { return QString::asprintf("%4.2f", m_bearing); });
}

QString KyGPSData::getApplicationTimeFormat(KySource* source)
{
    return KyFrameFormat::cachedText(m_applicationTimeText,
                                     [&] { return KyFrameFormat::applicationTimeText(m_timeStamp, source); });
}

int KyGPSData::getTimeFormatMaxLength()
{
    return KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
}
