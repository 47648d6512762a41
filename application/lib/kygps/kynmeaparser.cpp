// KyNMEAParser: NMEA sentences to GPS fixes, on the GPS source's capture
// thread. Diagnostics go to the library's debug category.
#include "kynmeaparser.h"

#include "kygpsfixtext.h"

#include <QtCore/QLatin1String>

namespace {

constexpr int DefaultUpdateRateInMs = 1000;
constexpr int MinUpdateRateInMs = 50;
constexpr int MaxUpdateRateInMs = 10000;
constexpr double KmhPerKnot = 1.852;

// Fields rarely carry blanks: only look for them at the ends.
inline QStringRef trimmed(const QStringRef& field)
{
    if (field.isEmpty() || (!field.front().isSpace() && !field.back().isSpace()))
        return field;
    return field.trimmed();
}

QString message(const char* address, const char* what, const QStringRef& token)
{
    return QLatin1String(address) + QLatin1String(what) + token;
}

} // namespace

KyNMEAParser::KyNMEAParser() : m_updateInterval(DefaultUpdateRateInMs) {}

KyNMEAParser::~KyNMEAParser() = default;

const QString KyNMEAParser::getObjectText()
{
    return QStringLiteral("NMEA parser");
}

void KyNMEAParser::setUpdateRateInMs(int ms)
{
    m_updateInterval.storeRelaxed(qBound(MinUpdateRateInMs, ms, MaxUpdateRateInMs));
}

int KyNMEAParser::getUpdateRateInMs() const
{
    return m_updateInterval.loadRelaxed();
}

void KyNMEAParser::reset()
{
    m_date = QDate();
    m_time = QTime();
    m_currentTime = 0;
    m_lastDispatchTime = 0;
    m_latitude = m_longitude = m_bearing = m_speed = 0;
    m_seaLevelAltitude = m_geoidLevelAltitude = 0;
    m_fixQuality = m_numberOfSats = 0;
    m_magneticVariation = 0;
    for (KyGPSData::SateliteData& s : m_satellites)
        s = KyGPSData::SateliteData();
    m_text.clear();
}

KyReference<KyGPSData> KyNMEAParser::parse(qint64 timeInUs, const QByteArray& bytes)
{
    m_currentTime = timeInUs;
    // Every line goes into the next fix's text as it came (without the
    // white space around it), also one that fails (noise between
    // sentences); the text keeps the newest lines within its bound.
    // ASCII white space, as QByteArray::trimmed takes it (without the copy).
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    int begin = 0;
    int end = bytes.size();
    while (begin < end && blank(bytes.at(begin)))
        ++begin;
    while (end > begin && blank(bytes.at(end - 1)))
        --end;
    KyGPSFixText::append(m_text, bytes.constData() + begin, end - begin);

    // By length: a NUL is a character like any other.
    const QString line = QString::fromUtf8(bytes.constData(), bytes.size());
    QStringRef rest(&line);
    QStringRef address;
    if (!isChecksumCorrect(line) || !nextToken(rest, address))
        return KyReference<KyGPSData>();
    if (address == QLatin1String("$GPGGA"))
        return KyReference<KyGPSData>(parseFixInformation(rest));
    if (address == QLatin1String("$GNGGA"))
        return KyReference<KyGPSData>(parseFixInformationGNGGA(rest));
    if (address == QLatin1String("$GPRMC"))
        return KyReference<KyGPSData>(parseRecomendedMinimum(rest));
    if (address == QLatin1String("$GPGSV"))
        return KyReference<KyGPSData>(parseDetailedSateliteData(rest));
    // VTG, ZDA and every other sentence only add their text.
    return KyReference<KyGPSData>();
}

bool KyNMEAParser::isChecksumCorrect(const QString& line)
{
    if (line.size() < 3) {
        qCDebug(kyGps) << "NMEA: line is too short";
        return false;
    }
    const int star = line.indexOf(QLatin1Char('*'));
    const int end = star < 0 ? line.size() : star;
    const QChar* c = line.constData();
    uchar sum = 0;
    for (int i = 1; i < end; ++i)
        sum ^= uchar(c[i].toLatin1());
    if (star < 0) {
        qCDebug(kyGps) << "NMEA: missing checksum";
        return false;
    }
    if (line.size() - star - 1 < 2) {
        qCDebug(kyGps) << "NMEA: invalid checksum" << star + 3 << line.size();
        return false;
    }
    bool ok = false;
    uint value = line.midRef(star + 1).trimmed().toUInt(&ok, 16);
    if (!ok)
        value = 0;
    return value == sum;
}

// The next field of rest. The sentence ends at the "*": the field before it
// is the last one, and the checksum digits are never a field (else the last
// GSV sentence of a cycle with fewer than four satellites would take them
// as a satellite and then miss a field).
bool KyNMEAParser::nextToken(QStringRef& rest, QStringRef& token)
{
    const int size = rest.size();
    const QChar* c = rest.unicode();
    int p = 0;
    while (p < size && c[p] != QLatin1Char(',') && c[p] != QLatin1Char('*'))
        ++p;
    if (p == size) {
        if (rest.isEmpty())
            return false;
        token = trimmed(rest);
        rest = QStringRef();
        return !token.isEmpty();
    }
    token = trimmed(rest.left(p));
    if (c[p] == QLatin1Char('*')) {
        rest = QStringRef();
        return true;
    }
    if (p == size - 1)
        return false;
    int next = p + 1;
    if (c[next].isSpace())
        ++next;
    rest = rest.mid(next);
    return true;
}

bool KyNMEAParser::parseGPSTime(const QStringRef& text)
{
    bool okH = false, okM = false, okS = false;
    int h = 0, m = 0, s = 0, ms = 0;
    if (text.size() >= 6) {
        h = text.mid(0, 2).toInt(&okH, 10);
        m = text.mid(2, 2).toInt(&okM, 10);
        s = text.mid(4, 2).toInt(&okS, 10);
        if (text.size() >= 10)
            ms = text.mid(7, 3).toInt(nullptr, 10);
    }
    if (!okH || !okM || !okS || !QTime::isValid(h, m, s, ms)) {
        qCDebug(kyGps).noquote() << QStringLiteral("GPS time is not valid: ") + text + QStringLiteral(" H")
                + QString::number(h) + QStringLiteral(" M ") + QString::number(m) + QStringLiteral(" Sec ")
                + QString::number(s);
        return false;
    }
    m_time = QTime(h, m, s, ms);
    return true;
}

bool KyNMEAParser::parseGPSDate(const QStringRef& text)
{
    bool okD = false, okM = false, okY = false;
    int d = 0, m = 0, y = 0;
    if (text.size() >= 6) {
        d = text.mid(0, 2).toInt(&okD, 10);
        m = text.mid(2, 2).toInt(&okM, 10);
        y = 2000 + text.mid(4, 2).toInt(&okY, 10);
    }
    if (!okD || !okM || !okY || !QDate::isValid(y, m, d)) {
        qCDebug(kyGps).noquote() << QStringLiteral("GPS date is not valid: ") + text;
        return false;
    }
    m_date = QDate(y, m, d);
    return true;
}

namespace {

// ddmm.mmmm (degreeDigits 2) or dddmm.mmmm (3) to degrees.
bool parseDegrees(const QStringRef& text, int degreeDigits, double& value)
{
    if (text.size() < 4)
        return false;
    bool okD = false, okM = false;
    const double degrees = text.left(degreeDigits).toDouble(&okD);
    const double minutes = text.mid(degreeDigits).toDouble(&okM);
    if (!okD || !okM)
        return false;
    value = degrees + minutes / 60.0;
    return true;
}

} // namespace

bool KyNMEAParser::parseLatitude(const QStringRef& text, double& value)
{
    return parseDegrees(text, 2, value);
}

bool KyNMEAParser::parseLongitude(const QStringRef& text, double& value)
{
    return parseDegrees(text, 3, value);
}

KyGPSData* KyNMEAParser::parseFixInformation(QStringRef& rest)
{
    return parseGGA(rest, "$GPGGA");
}

KyGPSData* KyNMEAParser::parseFixInformationGNGGA(QStringRef& rest)
{
    return parseGGA(rest, "$GNGGA");
}

// latitude, N/S, longitude, E/W: each value is stored once it and its
// hemisphere letter are good, so a bad letter never keeps a wrong sign. The
// longitude hemisphere message differs by sentence.
bool KyNMEAParser::parsePosition(QStringRef& rest, const char* address, const char* longitudeHemisphereMessage)
{
    QStringRef t;
    double latitude = 0;
    if (!nextToken(rest, t))
        return false;
    if (!parseLatitude(t, latitude)) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse latitude: ", t);
        return false;
    }
    if (!nextToken(rest, t))
        return false;
    if (t == QLatin1String("S")) {
        latitude = -latitude;
    } else if (t != QLatin1String("N")) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse latitude (N/S): ", t);
        return false;
    }
    m_latitude = latitude;

    double longitude = 0;
    if (!nextToken(rest, t))
        return false;
    if (!parseLongitude(t, longitude)) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse longitude: ", t);
        return false;
    }
    if (!nextToken(rest, t))
        return false;
    if (t == QLatin1String("W")) {
        longitude = -longitude;
    } else if (t != QLatin1String("E")) {
        qCDebug(kyGps).noquote() << message(address, longitudeHemisphereMessage, t);
        return false;
    }
    m_longitude = longitude;
    return true;
}

// time, latitude, N/S, longitude, E/W, fix quality, satellites in use,
// horizontal dilution (not kept), altitude, "M", geoid separation, "M".
KyGPSData* KyNMEAParser::parseGGA(QStringRef& rest, const char* address)
{
    QStringRef t;
    if (!nextToken(rest, t) || !parseGPSTime(t))
        return nullptr;

    if (!parsePosition(rest, address, " - Failed to parse longitude (N/S): "))
        return nullptr;

    bool ok = false;
    if (!nextToken(rest, t))
        return nullptr;
    m_fixQuality = t.toInt(&ok, 10);
    if (!ok) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse fix quality: ", t);
        return nullptr;
    }
    if (!nextToken(rest, t))
        return nullptr;
    m_numberOfSats = t.toInt(&ok, 10);
    if (!ok) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse number of satellites: ", t);
        return nullptr;
    }
    if (!nextToken(rest, t)) // horizontal dilution
        return nullptr;

    if (!nextToken(rest, t))
        return nullptr;
    m_seaLevelAltitude = t.toDouble(&ok);
    if (!ok) {
        m_seaLevelAltitude = 0;
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse sea level altitude: ", t);
        return nullptr;
    }
    if (!nextToken(rest, t))
        return nullptr;
    if (t != QLatin1String("M")) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse sea level altitude (M): ", t);
        return nullptr;
    }
    if (!nextToken(rest, t))
        return nullptr;
    m_geoidLevelAltitude = t.toDouble(&ok);
    if (!ok) {
        m_geoidLevelAltitude = 0;
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse geoid level altitude: ", t);
        return nullptr;
    }
    if (!nextToken(rest, t))
        return nullptr;
    if (t != QLatin1String("M")) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse geoid level altitude (M): ", t);
        return nullptr;
    }
    return dispatchDataEvent();
}

// time, status A/V, latitude, N/S, longitude, E/W, speed (knots), course,
// date, magnetic variation, E/W.
KyGPSData* KyNMEAParser::parseRecomendedMinimum(QStringRef& rest)
{
    static const char address[] = "$GPRMC";
    QStringRef t;
    if (!nextToken(rest, t) || !parseGPSTime(t))
        return nullptr;
    if (!nextToken(rest, t))
        return nullptr;
    if (t == QLatin1String("A")) {
        if (m_fixQuality == 0)
            m_fixQuality = 1;
    } else if (t != QLatin1String("V")) {
        qCDebug(kyGps).noquote() << message(address, " - Invalid status: ", t);
        return nullptr;
    }

    if (!parsePosition(rest, address, " - Failed to parse longitude (E/W): "))
        return nullptr;

    bool ok = false;
    if (!nextToken(rest, t))
        return nullptr;
    const double knots = t.toDouble(&ok);
    m_speed = ok ? knots * KmhPerKnot : 0;
    if (!ok) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse speed: ", t);
        return nullptr;
    }
    if (!nextToken(rest, t))
        return nullptr;
    m_bearing = t.toDouble(&ok);
    if (!ok) {
        m_bearing = 0;
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse bearing: ", t);
        return nullptr;
    }
    if (!nextToken(rest, t) || !parseGPSDate(t))
        return nullptr;

    // An empty variation keeps the value stored before.
    if (!nextToken(rest, t))
        return nullptr;
    const bool hasVariation = !t.isEmpty();
    double variation = 0;
    if (hasVariation) {
        variation = t.toDouble(&ok);
        if (!ok) {
            m_magneticVariation = 0;
            qCDebug(kyGps).noquote() << message(address, " - Failed to parse magnetic variation: ", t);
            return nullptr;
        }
    }
    if (!nextToken(rest, t))
        return nullptr;
    if (t == QLatin1String("W")) {
        variation = -variation;
    } else if (!t.isEmpty() && t != QLatin1String("E")) {
        qCDebug(kyGps).noquote() << message(address, " - Failed to parse magnetic variation (E/W): ", t);
        return nullptr;
    }
    if (hasVariation)
        m_magneticVariation = variation;
    return dispatchDataEvent();
}

// number of sentences, sentence number n, satellites in view, then up to
// four satellites (PRN, elevation, azimuth, signal) for table entries
// (n - 1) * 4 to (n - 1) * 4 + 3.
KyGPSData* KyNMEAParser::parseDetailedSateliteData(QStringRef& rest)
{
    QStringRef t;
    bool ok1 = false, ok2 = false, ok3 = false;
    if (!nextToken(rest, t))
        return nullptr;
    t.toInt(&ok1, 10);
    if (!nextToken(rest, t))
        return nullptr;
    const int sentence = t.toInt(&ok2, 10);
    if (!nextToken(rest, t))
        return nullptr;
    t.toInt(&ok3, 10);
    if (!ok1 || !ok2 || !ok3)
        return nullptr;

    for (int i = 0; i < 4; ++i) {
        const int k = (sentence - 1) * 4 + i;
        if (k < 0 || k >= KyGPSData::SatelliteCount) {
            qCDebug(kyGps).nospace() << "-- Invalid satellite index, sentence_nr: " << sentence << " i: " << i
                           << " sat_index " << k;
            continue;
        }
        // The last sentence of a cycle may carry fewer than four
        // satellites: its fields end here, and the fix goes out.
        if (!nextToken(rest, t))
            break;
        KyGPSData::SateliteData& s = m_satellites[k];
        s.pnr_id = t.toInt(nullptr, 10);
        if (!nextToken(rest, t))
            return nullptr;
        s.elevation = t.toInt(nullptr, 10);
        if (!nextToken(rest, t))
            return nullptr;
        s.azimuth = t.toInt(nullptr, 10);
        if (!nextToken(rest, t))
            return nullptr;
        s.signal = t.toInt(nullptr, 10);
    }
    return dispatchDataEvent();
}

KyGPSData* KyNMEAParser::dispatchDataEvent()
{
    if (m_currentTime - m_lastDispatchTime <= qint64(m_updateInterval.loadRelaxed()) * 1000)
        return nullptr;
    m_lastDispatchTime = m_currentTime;
    auto* fix = new KyGPSData(m_latitude, m_longitude, m_seaLevelAltitude, m_geoidLevelAltitude, m_bearing, m_speed,
                              m_fixQuality, m_numberOfSats, QDateTime(m_date, m_time), m_magneticVariation, m_text,
                              m_currentTime);
    for (int i = 0; i < KyGPSData::IndexSatelliteCount; ++i)
        fix->setSateliteData(i, m_satellites[i]);
    m_text.clear();
    return fix;
}
