// Ibeo LUX stream steps and message decoding.
#include "kyibeoparser.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QtEndian>

#include <cmath>
#include <cstdlib>

// Debug lines of the Ibeo parser ("pelkora.lidar.ibeo"); off unless switched on.
Q_LOGGING_CATEGORY(kyIbeo, "pelkora.lidar.ibeo", QtWarningMsg)

namespace {

const char MagicBytes[4] = {char(0xAF), char(0xFE), char(0xC0), char(0xC2)};
// fromRawData does not copy, so the array must live as long as this object; both are static.
const QByteArray Magic = QByteArray::fromRawData(MagicBytes, 4);

// Copes with any alignment but does not check bounds: callers compare the message size first.
// Message bodies are little-endian, whereas the header fields are read big-endian.
template <typename T>
T le(const QByteArray& m, int at)
{
    return qFromLittleEndian<T>(m.constData() + at);
}

// Reads two signed 16-bit values, x at the given offset and y two bytes on, and scales both.
QPointF lePoint(const QByteArray& m, int at, double factor = 1.0)
{
    return QPointF(le<qint16>(m, at) * factor, le<qint16>(m, at + 2) * factor);
}

} // namespace

KyIBEOParser::KyIBEOParser() = default;
KyIBEOParser::~KyIBEOParser() = default;

void KyIBEOParser::reset()
{
    QMutexLocker locker(&m_lock);
    m_stream.clear();
    m_backtrace.clear();
    m_scans.clear();
    m_objects.clear();
    // State and buffer go back together, since states 1 and 2 rely on m_stream starting with a
    // magic word.
    m_state = 0;
    m_dataSize = 0;
}

int KyIBEOParser::scanCount()
{
    QMutexLocker locker(&m_lock);
    return m_scans.size();
}

int KyIBEOParser::objectCount()
{
    QMutexLocker locker(&m_lock);
    return m_objects.size();
}

// The old contents are replaced. Positions and colours both hold three floats per point in the
// same order, and the lock makes all three results one consistent snapshot.
void KyIBEOParser::getPlotData(QVector<float>& positions, QVector<float>& colours, QList<LuxObject>& objects)
{
    QMutexLocker locker(&m_lock);
    positions.clear();
    colours.clear();
    for (const LuxScan& scan : qAsConst(m_scans)) {
        positions += scan.positions;
        colours += scan.colours;
    }
    objects = m_objects.values();
}

void KyIBEOParser::processStreamData(const QByteArray& bytes)
{
    m_stream.append(bytes);
    bool scan = false, objects = false;
    // Runs until step lacks bytes; an incomplete message stays in m_stream and is finished by a
    // later call. The two flags matter only for backtraces.
    while (step(false, scan, objects) == Continue) {
    }
}

int KyIBEOParser::processBacktraceData(const QByteArray& bytes)
{
    // Each block goes in front of the earlier ones, so blocks must arrive newest first for the
    // bytes to end up in stream order.
    m_backtrace.prepend(bytes);
    // step consumes m_stream, while m_backtrace keeps all bytes for the next call.
    m_stream = m_backtrace;
    bool scan = false, objects = false;
    for (;;) {
        const StepResult r = step(true, scan, objects);
        qCDebug(kyIbeo) << "Lux-packet-len:" << m_stream.size() << int(r) << m_dataSize + LUX_HEADER_SIZE;
        // Returns 2 once this call has decoded both a scan and an object list, or when the
        // collected bytes reach the limit; 0 means neither has happened yet.
        if (scan && objects)
            return 2;
        if (r == Wait)
            return m_backtrace.size() >= LUX_MAX_BACKTRACE_BYTES ? 2 : 0;
    }
}

// State 0 looks for a magic word, state 1 reads the header, state 2 waits for the whole message.
// Continue means that state or buffer moved on and another call is worthwhile; Wait means that
// more bytes are needed.
KyIBEOParser::StepResult KyIBEOParser::step(bool backtrace, bool& decodedScan, bool& decodedObjects)
{
    switch (m_state) {
    case 0: {
        m_dataSize = 0;
        if (m_stream.size() < 4)
            return Wait;
        const int at = m_stream.indexOf(Magic);
        if (at < 0) {
            // The tail is kept because a magic word may be split between two blocks.
            m_stream = m_stream.right(4);
            return Wait;
        }
        // From here the buffer starts with the magic word, which the fixed header offsets depend
        // on.
        m_stream.remove(0, at);
        m_state = 1;
        return Continue;
    }
    case 1:
        if (m_stream.size() < LUX_HEADER_SIZE)
            return Wait;
        m_dataSize = qFromBigEndian<quint32>(m_stream.constData() + 8);
        // Without this limit a corrupt size would leave state 2 waiting for a huge message.
        if (m_dataSize > LUX_MAX_DATA_SIZE) {
            // A broken header: look for the next magic after this one.
            qCDebug(kyIbeo) << "*** LUX data size out of range" << m_dataSize;
            // Only the magic word is dropped, so a genuine message beginning within the broken
            // header can still be found.
            m_stream.remove(0, 4);
            m_state = 0;
            return Continue;
        }
        m_state = 2;
        return Continue;
    default: {
        const int len = int(m_dataSize) + LUX_HEADER_SIZE;
        if (m_stream.size() < len)
            return Wait;
        const int after = m_stream.size() - len;
        // With fewer than four bytes behind the message the next magic cannot be checked; the
        // message is then accepted at once and not held back until more data comes. With two bytes
        // following, for instance, it is decoded unchecked.
        if (after < 4 || m_stream.mid(len, 4) == Magic) {
            const QByteArray message = m_stream.left(len);
            // Removed before decoding, so the search goes on at the next message whatever the
            // decoder returns.
            m_stream.remove(0, len);
            m_state = 0;
            const quint16 type = qFromBigEndian<quint16>(message.constData() + 14);
            // Within one backtrace call, once a scan has been decoded further scans are consumed
            // unread, and likewise for object lists.
            if (backtrace && ((type == 0x2202 && decodedScan) || (type == 0x2221 && decodedObjects))) {
                qCDebug(kyIbeo) << "Reseting lux_packet" << m_stream.size();
                return Continue;
            }
            if (decodeMessage(message)) {
                if (type == 0x2202)
                    decodedScan = true;
                else if (type == 0x2221)
                    decodedObjects = true;
            }
            return Continue;
        }
        // Not followed by the magic word: the header's size is not to be
        // trusted, so the message is not decoded; the stream resyncs at the
        // next magic word after the header.
        qCDebug(kyIbeo).noquote() << "*** LUX magic not at next data packet" << m_stream.mid(len, 4).toHex();
        m_stream.remove(0, LUX_HEADER_SIZE);
        const int at = m_stream.indexOf(Magic);
        if (at >= 0) {
            qCDebug(kyIbeo) << "*** LUX magic found at " << at;
            qCDebug(kyIbeo) << "Cutting packet at index" << at;
            m_stream.remove(0, at);
        } else {
            m_stream.clear();
        }
        m_state = 0;
        return Continue;
    }
    }
}

// The result tells step whether to set its flag; unknown types and messages that are too short
// give false.
bool KyIBEOParser::decodeMessage(const QByteArray& message)
{
    const quint16 type = qFromBigEndian<quint16>(message.constData() + 14);
    switch (type) {
    case 0x2202:
        return decodeScan(message);
    case 0x2221:
        return decodeObjects(message);
    default:
        qCDebug(kyIbeo).noquote() << "IBEO Unhandled data type:" << QString::number(type, 16);
        return false;
    }
}

bool KyIBEOParser::decodeScan(const QByteArray& m)
{
    // The last fixed field is the two-byte one at 66, so 68 bytes cover all the reads below.
    if (m.size() < 68) {
        qCDebug(kyIbeo) << "*** IBEO scan data not long enough, discarded" << m.size();
        return false;
    }
    LuxScan scan;
    scan.scanNumber = le<quint16>(m, 24);
    scan.scannerStatus = le<quint16>(m, 26);
    scan.syncPhaseOffset = le<quint16>(m, 28);
    scan.scanStartTime = le<quint64>(m, 30);
    scan.scanEndTime = le<quint64>(m, 38);
    scan.angleTicksPerRotation = le<quint16>(m, 46);
    scan.startAngle = le<qint16>(m, 48);
    scan.endAngle = le<qint16>(m, 50);
    scan.scanPoints = le<quint16>(m, 52);
    scan.mountingYaw = le<qint16>(m, 54);
    scan.mountingPitch = le<qint16>(m, 56);
    scan.mountingRoll = le<qint16>(m, 58);
    scan.mountingX = le<qint16>(m, 60);
    scan.mountingY = le<qint16>(m, 62);
    scan.mountingZ = le<qint16>(m, 64);
    scan.flags = le<quint16>(m, 66);
    // The mounting position identifies the scanner, so a new scan replaces the previous one from
    // the same place. The casts to quint16 stop a negative value from spreading its sign into the
    // other parts: -1 fills only its own 16 bits. X = 1, Y = 2, Z = 0 gives 0x20001.
    const quint64 key = (quint64(quint16(scan.mountingZ)) << 32) | (quint64(quint16(scan.mountingY)) << 16)
                        | quint64(quint16(scan.mountingX));
    // The order is X, Z, Y, as mounting height is the second plot coordinate; computePoints adds
    // the offsets in this order.
    scan.offset[0] = float(scan.mountingX * m_factor);
    scan.offset[1] = float(scan.mountingZ * m_factor);
    scan.offset[2] = float(scan.mountingY * m_factor);
    for (int n = 0; n < scan.scanPoints; ++n) {
        // Points take 10 bytes each, so the first needs 78 bytes in all. A message that ends early
        // keeps the points read so far and still counts as decoded; scanPoints may then exceed the
        // number stored.
        const int end = 78 + 10 * n;
        if (m.size() < end) {
            qCDebug(kyIbeo) << "*** IBEO scan data - not long enought to parse all scan points" << end << m.size();
            break;
        }
        const int at = 68 + 10 * n;
        LuxScanPoint p;
        p.layerEcho = quint8(m.at(at));
        p.flags = quint8(m.at(at + 1));
        p.horizontalAngle = le<qint16>(m, at + 2);
        p.radialDistance = le<quint16>(m, at + 4);
        p.echoPulseWidth = le<quint16>(m, at + 6);
        scan.points.append(p);
    }
    // Parsing used only a local scan, so the lock is needed just for the change to the shared map.
    QMutexLocker locker(&m_lock);
    // Only a new scanner in a full map pushes one out: the entry with the lowest update number,
    // the one not refreshed for longest.
    if (m_scans.size() >= LUX_MAX_SCANNERS && !m_scans.contains(key)) {
        auto oldest = m_scans.begin();
        for (auto it = m_scans.begin(); it != m_scans.end(); ++it) {
            if (it->updated < oldest->updated)
                oldest = it;
        }
        m_scans.erase(oldest);
    }
    LuxScan& entry = m_scans[key];
    entry = scan;
    // Set after the assignment, which would overwrite it. The rising count serves as the age that
    // the eviction compares.
    entry.updated = ++m_scansDecoded;
    // Done under the lock, so getPlotData cannot meet an entry whose positions are not filled yet.
    computePoints(entry);
    return true;
}

void KyIBEOParser::computePoints(LuxScan& scan) const
{
    scan.positions.clear();
    scan.colours.clear();
    const double twoPi = 6.283185307179586;
    // A double, so that the divisions below keep fractions: 8 ticks at 32 per rotation give a
    // quarter turn, about 1.57.
    const double ticks = scan.angleTicksPerRotation;
    const double yaw = scan.mountingYaw / ticks * twoPi;
    const double pitch = scan.mountingPitch / ticks * twoPi;
    for (const LuxScanPoint& p : qAsConst(scan.points)) {
        const double a = p.horizontalAngle / ticks * twoPi;
        // An angle beyond a full turn ends the scan here; points before it stay, with positions
        // and colours still in step.
        if (std::fabs(a) > twoPi) {
            qCDebug(kyIbeo) << "Huuuuh angle" << a;
            break;
        }
        const double theta = a + yaw;
        const double d = p.radialDistance;
        // The part of the distance in the horizontal plane. With yaw, pitch and angle 0, a
        // distance of 100 lands wholly on the third coordinate, as 100 * m_factor plus its offset.
        const float h = float(std::cos(pitch) * d);
        scan.positions << float(h * std::sin(theta) * m_factor) + scan.offset[0]
                       << float(std::sin(pitch) * d * m_factor) + scan.offset[1]
                       << float(h * std::cos(theta) * m_factor) + scan.offset[2];
        // The flag bits add up: 0x09 gives 0, 0.9, 0.1. Bit 0x04 assigns where the others add, so
        // it must come first. Sums can pass 1, as 0x0C gives green 1.2; no flags give black.
        float r = 0, g = 0, b = 0;
        if (p.flags & 0x04) {
            r = 1.0f;
            g = 0.4f;
            b = 0.2f;
        }
        if (p.flags & 0x08)
            g += 0.8f;
        if (p.flags & 0x02) {
            g += 0.1f;
            b += 0.08f;
        }
        if (p.flags & 0x01) {
            g += 0.1f;
            b += 0.1f;
        }
        if (p.flags & 0xF0) {
            r += 0.4f;
            g += 0.4f;
            b += 0.8f;
        }
        scan.colours << r << g << b;
    }
}

bool KyIBEOParser::decodeObjects(const QByteArray& m)
{
    // The timestamp at 24 and the count at 32 end at byte 34, where the first object starts.
    if (m.size() < 34) {
        qCDebug(kyIbeo) << "*** IBEO object data message not long enough, discarded" << m.size();
        return false;
    }
    const quint64 timestamp = le<quint64>(m, 24);
    const quint16 count = le<quint16>(m, 32);
    QMap<quint16, LuxObject> table;
    int at = 34;
    for (int k = 0; k < count; ++k) {
        // An object has 58 fixed bytes, the last two holding its contour count, followed by 4
        // bytes per contour point.
        if (m.size() - at < 58) {
            qCDebug(kyIbeo) << "*** IBEO object data - not long enought to object entity header" << at + 58 << m.size();
            break;
        }
        quint16 contour = le<quint16>(m, at + 56);
        // This value is taken as one point; as a plain count it would demand 262140 more bytes.
        if (contour == 0xFFFF)
            contour = 1;
        // Also the start of the next object: at 34 with 3 contour points it is 34 + 58 + 12 = 104.
        const int need = at + 58 + 4 * contour;
        if (need > m.size()) {
            qCDebug(kyIbeo) << "*** IBEO object data - not long enought to object entity header" << need << m.size();
            break;
        }
        LuxObject o;
        o.id = le<quint16>(m, at);
        o.age = le<quint16>(m, at + 2);
        o.predictionAge = le<quint16>(m, at + 4);
        o.relativeTimestamp = le<quint16>(m, at + 6);
        o.referencePoint = lePoint(m, at + 8);
        o.referencePointSigma = lePoint(m, at + 12);
        o.closestPoint = lePoint(m, at + 16);
        // Box centres, the object box size and contour points are scaled by m_factor; the other
        // points, the velocities and the bounding box width and length keep their raw units.
        o.boundingBoxCenter = lePoint(m, at + 20, m_factor);
        o.boundingBoxWidth = le<quint16>(m, at + 24);
        o.boundingBoxLength = le<quint16>(m, at + 26);
        o.objectBoxCenter = lePoint(m, at + 28, m_factor);
        o.objectBoxSize = QSizeF(le<qint16>(m, at + 32) * m_factor, le<qint16>(m, at + 34) * m_factor);
        o.objectBoxOrientation = le<qint16>(m, at + 36);
        o.absoluteVelocity = lePoint(m, at + 38);
        o.absoluteVelocitySigma = QSizeF(le<qint16>(m, at + 42), le<qint16>(m, at + 44));
        o.relativeVelocity = lePoint(m, at + 46);
        o.classification = le<quint16>(m, at + 50);
        o.classificationAge = le<quint16>(m, at + 52);
        o.classificationCertainty = le<quint16>(m, at + 54);
        o.contourPointsCount = contour;
        for (int c = 0; c < contour; ++c)
            o.contourPoints.append(lePoint(m, at + 58 + 4 * c, m_factor));
        // If an id occurs twice in a message, the later object replaces the earlier.
        table.insert(o.id, o);
        at = need;
    }
    QMutexLocker locker(&m_lock);
    m_objectTimestamp = timestamp;
    // The announced count, which can exceed the size of the table when the message was cut short
    // or repeats an id.
    m_objectCount = count;
    // The whole table is replaced, so objects absent from this message disappear, even when it was
    // cut short.
    m_objects = table;
    return true;
}
