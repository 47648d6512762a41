// KyGPSdParser: gpsd's DEVICES, TPV and SKY reports to GPS fixes, on the GPS
// source's capture thread. Diagnostics go to the library's debug category.
#include "kygpsdparser.h"

#include "kygpsfixtext.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>

namespace {

constexpr double KmhPerMetrePerSecond = 3.6;

} // namespace

KyGPSdParser::KyGPSdParser() = default;

KyGPSdParser::~KyGPSdParser() = default;

const QString KyGPSdParser::getObjectText()
{
    return QStringLiteral("GPSd Parser");
}

KyReference<KyGPSData> KyGPSdParser::parse(qint64 timeInUs, const QString& line)
{
    QJsonParseError error;
    const QByteArray bytes = line.toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(kyGps).noquote() << QStringLiteral("JSON parser error: ") + error.errorString();
        return KyReference<KyGPSData>();
    }
    const QJsonObject report = document.object();
    const QString kind = report.value(QLatin1String("class")).toString();
    if (kind == QLatin1String("DEVICES")) {
        const QJsonArray devices = report.value(QLatin1String("devices")).toArray();
        if (!devices.isEmpty()) {
            const QJsonObject first = devices.first().toObject();
            if (first.value(QLatin1String("class")).toString() == QLatin1String("DEVICE")) {
                m_devicePath = first.value(QLatin1String("path")).toString();
                qCDebug(kyGps).noquote() << "GPSd device:" << m_devicePath;
            }
        }
    } else if (kind == QLatin1String("DEVICE") && m_devicePath.isEmpty()
               && !report.contains(QLatin1String("deactivated"))) {
        // gpsd lists in its DEVICES answer to the watch request only the
        // receivers already active; one it opens for this watch (a gpsd
        // started without -n) is announced later by a DEVICE report.
        m_devicePath = report.value(QLatin1String("path")).toString();
        if (!m_devicePath.isEmpty())
            qCDebug(kyGps).noquote() << "GPSd device:" << m_devicePath;
    } else if (kind == QLatin1String("TPV")) {
        m_currentTime = timeInUs;
        parseTPV(report);
    } else if (kind == QLatin1String("SKY")) {
        m_currentTime = timeInUs;
        parseSKY(report);
    }
    return KyReference<KyGPSData>(dispatchDataEvent(bytes));
}

// A number that is missing or not a number reads as 0 (QJsonValue's
// default); a missing "time" leaves an invalid date-time.
void KyGPSdParser::parseTPV(const QJsonObject& report)
{
    if (m_devicePath.isEmpty() || report.value(QLatin1String("device")).toString() != m_devicePath)
        return;
    m_dateTime = QDateTime::fromString(report.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    m_latitude = report.value(QLatin1String("lat")).toDouble();
    m_longitude = report.value(QLatin1String("lon")).toDouble();
    m_seaLevelAltitude = report.value(QLatin1String("alt")).toDouble();
    m_geoidLevelAltitude = m_seaLevelAltitude;
    // mode: 0 unknown, 1 no fix, 2 2D fix, 3 3D fix.
    m_fixQuality = report.value(QLatin1String("mode")).toInt() >= 2 ? 1 : 0;
    m_speed = report.value(QLatin1String("speed")).toDouble() * KmhPerMetrePerSecond;
    m_bearing = report.value(QLatin1String("track")).toDouble();
}

// Values are read as whole numbers: a missing one, or one with a fraction,
// gives 0. Entries beyond the new count keep what they held.
void KyGPSdParser::parseSKY(const QJsonObject& report)
{
    if (m_devicePath.isEmpty() || report.value(QLatin1String("device")).toString() != m_devicePath)
        return;
    const QJsonArray satellites = report.value(QLatin1String("satellites")).toArray();
    qCDebug(kyGps) << satellites;
    m_numberOfSats = qMin(satellites.size(), int(KyGPSData::IndexSatelliteCount));
    for (int i = 0; i < m_numberOfSats; ++i) {
        const QJsonObject s = satellites.at(i).toObject();
        KyGPSData::SateliteData& entry = m_satellites[i];
        entry.pnr_id = s.value(QLatin1String("PRN")).toInt();
        entry.elevation = s.value(QLatin1String("el")).toInt();
        entry.azimuth = s.value(QLatin1String("az")).toInt();
        entry.signal = s.value(QLatin1String("ss")).toInt();
    }
}

// The line joins the text as received (its line end included; the text
// keeps the newest lines within its bound). A fix goes out only when more
// than the update interval passed since the last one.
KyGPSData* KyGPSdParser::dispatchDataEvent(const QByteArray& bytes)
{
    KyGPSFixText::append(m_text, bytes.constData(), bytes.size());
    if (m_currentTime - m_lastDispatchTime <= qint64(m_updateInterval) * 1000)
        return nullptr;
    m_lastDispatchTime = m_currentTime;
    auto* fix = new KyGPSData(m_latitude, m_longitude, m_seaLevelAltitude, m_geoidLevelAltitude, m_bearing, m_speed,
                              m_fixQuality, m_numberOfSats, m_dateTime, m_magneticVariation, m_text, m_currentTime);
    for (int i = 0; i < KyGPSData::IndexSatelliteCount; ++i)
        fix->setSateliteData(i, m_satellites[i]);
    m_text.clear();
    return fix;
}
