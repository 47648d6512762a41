// The HDL packet parser: dispatch, decoders, column binning and rotation
// assembly. Decoders and binning run under the caller's lock.
#include "kylidarhdlparser.h"

#include <QtCore/QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// Sine, cosine and radians by azimuth in 1/100 degree. Angle 36000 is a valid index of its own,
// hence 36001 entries. initTables() fills them once; after that they are only read, so parsers use
// them without g_tablesLock.
float g_rotAngles[KyLiDARHDLParser::HDL_NUM_ROT_ANGLES];
float g_rotSin[KyLiDARHDLParser::HDL_NUM_ROT_ANGLES];
float g_rotCos[KyLiDARHDLParser::HDL_NUM_ROT_ANGLES];
// RGB triples; entry 0 of both colour tables is black and stands for a point without intensity.
float g_palette[256 * 3];
float g_hues[3600 * 3];
bool g_tablesReady = false;
QBasicMutex g_tablesLock;

// Degrees in the order the returns have in a firing block, not sorted by height: index i here must
// match return i of the packet.
float hdl32Angles[32] = {-30.67f, -9.33f, -29.33f, -8.0f, -28.0f, -6.67f, -26.67f, -5.33f, -25.33f, -4.0f, -24.0f,
                         -2.67f, -22.67f, -1.33f, -21.33f, 0.0f, -20.0f, 1.33f, -18.67f, 2.67f, -17.33f, 4.0f,
                         -16.0f, 5.33f, -14.67f, 6.67f, -13.33f, 8.0f, -12.0f, 9.33f, -10.67f, 10.67f};
float vlpAngles[16] = {-15, 1, -13, 3, -11, 5, -9, 7, -7, 9, -5, 11, -3, 13, -1, 15};
float puckAngles[16] = {-10.0f, 0.67f, -8.67f, 2.0f, -7.33f, 3.33f, -6.0f, 4.67f,
                        -4.67f, 6.0f, -3.33f, 7.33f, -2.0f, 8.67f, -0.67f, 10.0f};
float hdl32Sin[32], hdl32Cos[32], vlpSin[16], vlpCos[16], puckSin[16], puckCos[16];
// Shared by the five built-in tables, so a write through the azimuthOffsets of one of them turns
// the others too.
qint32 zeroOffsets[32] = {};

// Standard HSV to RGB at full saturation and value, hue in degrees; each
// channel quantised to 8 bits by truncation.
void hueToRgb(double hueDegrees, float* rgb)
{
    // Sector of the colour circle (0 to 5) plus the fraction within it. Hue 30 gives h6 = 0.5,
    // sector 0, t = 0.5: red 1, green int(127.5) / 255 = 0.498, blue 0.
    const double h6 = (hueDegrees / 360.0) * 6.0;
    int i = int(h6);
    const double f = h6 - i;
    const double q = 1.0 - f;
    const double t = 1.0 - (1.0 - f); // as written by the usual formulation (v·(1 − s·(1 − f)))
    double r = 0, g = 0, b = 0;
    switch (i % 6) {
    case 0: r = 1; g = t; b = 0; break;
    case 1: r = q; g = 1; b = 0; break;
    case 2: r = 0; g = 1; b = t; break;
    case 3: r = 0; g = q; b = 1; break;
    case 4: r = t; g = 0; b = 1; break;
    default: r = 1; g = 0; b = q; break;
    }
    rgb[0] = float(int(r * 255) / 255.0);
    rgb[1] = float(int(g * 255) / 255.0);
    rgb[2] = float(int(b * 255) / 255.0);
}

void fillSinCos(const float* angles, float* s, float* c, int n)
{
    for (int i = 0; i < n; ++i) {
        const double rad = angles[i] * M_PI / 180.0;
        s[i] = float(std::sin(rad));
        c[i] = float(std::cos(rad));
    }
}

QString hex(quint32 v, int width = 4)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

} // namespace

// The sine and cosine arrays are still zero when these tables are set up; initTables() fills them
// through the same pointers, so a table is usable only after that.
KyLiDARHDLParser::LaserLookupTable KyLiDARHDLParser::hdl32_lookup_table = {32, 0, hdl32Angles, hdl32Sin, hdl32Cos, zeroOffsets};
KyLiDARHDLParser::LaserLookupTable KyLiDARHDLParser::vlp0_lookup_table = {16, 0, vlpAngles, vlpSin, vlpCos, zeroOffsets};
// Same angles as vlp0, but starting at return 16: a 32-return block carries two firings of the 16
// lasers one after the other.
KyLiDARHDLParser::LaserLookupTable KyLiDARHDLParser::vlp1_lookup_table = {16, 16, vlpAngles, vlpSin, vlpCos, zeroOffsets};
KyLiDARHDLParser::LaserLookupTable KyLiDARHDLParser::puck_hires0_lookup_table = {16, 0, puckAngles, puckSin, puckCos, zeroOffsets};
KyLiDARHDLParser::LaserLookupTable KyLiDARHDLParser::puck_hires1_lookup_table = {16, 16, puckAngles, puckSin, puckCos, zeroOffsets};

void KyLiDARHDLParser::initTables()
{
    // Parsers may be built on different threads; the plain flag is reliable only because it is
    // read and set under this lock.
    QMutexLocker locker(&g_tablesLock);
    if (g_tablesReady)
        return;
    for (int i = 0; i < HDL_NUM_ROT_ANGLES; ++i) {
        // 36001 steps share the full circle, so half a turn is 18000.5 steps and the last entry
        // stays just below two pi.
        const double a = i * M_PI / 18000.5;
        g_rotAngles[i] = float(a);
        g_rotSin[i] = float(std::sin(a));
        g_rotCos[i] = float(std::cos(a));
    }
    fillSinCos(hdl32Angles, hdl32Sin, hdl32Cos, 32);
    fillSinCos(vlpAngles, vlpSin, vlpCos, 16);
    fillSinCos(puckAngles, puckSin, puckCos, 16);
    std::fill(g_palette, g_palette + 3, 0.0f);
    // Hue falls from about 239 degrees (blue) at entry 1 to 0 (red) at entry 255, so higher
    // intensity or distance looks warmer.
    for (int j = 1; j < 256; ++j)
        hueToRgb(240.0 - 240.0 * j / 255.0, g_palette + 3 * j);
    std::fill(g_hues, g_hues + 3, 0.0f);
    for (int k = 1; k < 3600; ++k)
        hueToRgb(k / 10.0, g_hues + 3 * k);
    g_tablesReady = true;
}

// These accessors fill the tables themselves, so they also work before a parser exists.
const float* KyLiDARHDLParser::rotationAngles() { initTables(); return g_rotAngles; }
const float* KyLiDARHDLParser::rotationSin() { initTables(); return g_rotSin; }
const float* KyLiDARHDLParser::rotationCos() { initTables(); return g_rotCos; }
const float* KyLiDARHDLParser::intensityPalette() { initTables(); return g_palette; }
const float* KyLiDARHDLParser::azimuthHues() { initTables(); return g_hues; }

KyLiDARHDLParser::KyLiDARHDLParser() : KyLiDARHDLParser(1200) {}

KyLiDARHDLParser::KyLiDARHDLParser(int columnsPerRotation) : m_columnsPerRotation(columnsPerRotation)
{
    // Must come first: decoding and getLastAzimuthInRadians() read the tables directly without
    // checking that they are filled.
    initTables();
    m_lastRotation.reserve(HDL_NUM_ROT_ANGLES);
    // The entries have no initialisers, and firings are added onto them, so they must be zero
    // before the first packet.
    std::fill(std::begin(m_rotData.lasers), std::end(m_rotData.lasers), RotPositionData::Entry{0.0f, 0.0f, 0});
    initializePlotArrays();
}

KyLiDARHDLParser::~KyLiDARHDLParser() = default;

// 120 floats a column make room for 40 points of 3 floats, the MAX_LASER_PER_FIRING limit. 1200
// columns give 144000 floats, or 48000 points, in either array.
void KyLiDARHDLParser::initializePlotArrays()
{
    m_positions = QVector<float>(m_columnsPerRotation * 120, 0.0f);
    m_colours = QVector<float>(m_columnsPerRotation * 120, 0.0f);
}

void KyLiDARHDLParser::setIntensityFactor(int factor)
{
    // A factor read from a project file may be anything: below 1 the
    // palette index of the intensity colours goes negative and the distance
    // scale infinite, above 255 every lit point is the last colour anyway.
    factor = qBound(1, factor, 255);
    m_intensityFactor = factor;
    // Chosen so that a distance of 50 times the factor reaches palette entry 255: factor 2 gives
    // 2.54, and 2.54 × 100 + 1 = 255.
    m_distanceColorScale = 254.0f / (50.0f * float(factor));
}

// Puts the column binning back to its start but leaves the arrays and the stored packets alone. It
// takes no lock: its callers hold m_lock already, and the mutex is not recursive, so locking here
// would deadlock.
void KyLiDARHDLParser::reset()
{
    m_startColumn = -1;
    m_lastColumn = 0;
    m_rotationEnd = 0;
    m_firingsInColumn = 0;
    m_writeIndex = 0;
    // The store keeps its packets; new ones overwrite it from the front.
    m_lastRotationFill = 0;
    // The largest valid angle, so that the first block of a reverse collection cannot count as a
    // wrap.
    m_lastAngle = 36000;
    m_backtraceWrapCount = 0;
    m_wrapped = false;
    // The column being filled starts empty: sums left from before the reset
    // would go into the first column after it.
    std::fill(std::begin(m_rotData.lasers), std::end(m_rotData.lasers), RotPositionData::Entry{0.0f, 0.0f, 0});
}

// The arrays are zeroed but keep their size, which the overflow check of the binning relies on.
void KyLiDARHDLParser::clearData()
{
    QMutexLocker locker(&m_lock);
    reset();
    m_lastRotation.clear();
    m_positions.fill(0.0f);
    m_colours.fill(0.0f);
    m_backtracePackets.clear();
}

// The copies share their data with the members until one side writes, so the lock is held only
// briefly. The next column written while a caller still holds its copy detaches the members and
// leaves that copy unchanged.
void KyLiDARHDLParser::getPositionAndColorArray(QVector<float>& positions, QVector<float>& colours)
{
    QMutexLocker locker(&m_lock);
    positions = m_positions;
    colours = m_colours;
}

// rotationEnd counts floats, not points: the length of the last completed rotation. It is read
// under the same lock as the positions, so the two belong together.
void KyLiDARHDLParser::getPositionAndRotIndex(QVector<float>& positions, int& rotationEnd)
{
    QMutexLocker locker(&m_lock);
    positions = m_positions;
    rotationEnd = m_rotationEnd;
}

// Only the arrays change; the write index and the rotation end keep their values.
void KyLiDARHDLParser::publishArrays(const QVector<float>& positions, const QVector<float>& colours)
{
    QMutexLocker locker(&m_lock);
    m_positions = positions;
    m_colours = colours;
}

float KyLiDARHDLParser::getLastAzimuthInRadians() const
{
    // Derived parsers can set m_lastAngle too, so it is limited to the table before it is used as
    // an index.
    const int a = std::clamp(m_lastAngle, 0, HDL_NUM_ROT_ANGLES - 1);
    return g_rotAngles[a];
}

void KyLiDARHDLParser::processData(const QByteArray& packet)
{
    // This check must stay ahead of __processData(), which casts the bytes to the packet struct
    // without looking at the size.
    if (packet.size() != HDL_PACKET_SIZE) {
        qCWarning(kyLidar).noquote() << QStringLiteral("Invalid HDL packet size, %1 expected but got %2").arg(HDL_PACKET_SIZE).arg(packet.size());
        return;
    }
    QMutexLocker locker(&m_lock);
    // Stored after decoding, and only if decoded. A packet that completes a rotation sets the fill
    // count to 0 while it is decoded, so it then lands in slot 0 as the first of the new rotation.
    if (__processData(packet))
        updateLastRotationalData(packet);
}

bool KyLiDARHDLParser::__processData(const QByteArray& packet)
{
    // The struct is packed and consists of bytes, so the cast needs no alignment: 12 blocks of 100
    // bytes, 4 of timestamp, then mode and sensor type make 1206.
    const auto* p = reinterpret_cast<const HDLDataPacket*>(packet.constData());
    // Sensor type in the high byte, return mode in the low one: type 0x22 with mode 0x37 gives
    // 0x2237.
    const quint16 word = quint16(p->mode | (p->sensorType << 8));
    switch (word) {
    case 0x2137: case 0x2138: case 0x2837:
        processHDL32eSingleReturn(p);
        return true;
    case 0x2237: case 0x2238:
        processVLP16SingleReturn(p);
        return true;
    case 0x2437: case 0x2438:
        processPuckHiresSingleReturn(p);
        return true;
    case 0x2139:
        processHDL32eDualReturn(p);
        return true;
    case 0x2239:
        processVLP16DualReturn(p);
        return true;
    case 0x2439:
        processPuckHiresDualReturn(p);
        return true;
    default:
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unknown LiDAR configuration: ") + hex(word);
        return false;
    }
}

void KyLiDARHDLParser::processHDL32eSingleReturn(const HDLDataPacket* packet)
{
    for (int b = 0; b < HDL_FIRING_PER_PKT; ++b) {
        const HDLFiringData& block = packet->firingData[b];
        const quint16 id = readLE16(block.blockIdentifier);
        if (id != 0xEEFF) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unexpected block identifier%1 on firing block %2").arg(hex(id)).arg(b);
            // Only this block is lost; the rest of the packet is still decoded.
            continue;
        }
        const int angle = readLE16(block.rotationalPosition);
        if (angle > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: rotational angle out of range: %1").arg(angle);
            continue;
        }
        // The order matters: this call first closes the previous column if the angle has left it.
        // Adding the returns before it would mix them into that old column.
        processRotationData(angle, m_rotData, &hdl32_lookup_table);
        processLittleEndianFiringData(m_rotData, &block, &hdl32_lookup_table);
        m_lastAngle = angle;
    }
}

void KyLiDARHDLParser::processVLP16SingleReturn(const HDLDataPacket* packet)
{
    processTwoSequenceSingleReturn(packet, &vlp0_lookup_table, &vlp1_lookup_table);
}

void KyLiDARHDLParser::processPuckHiresSingleReturn(const HDLDataPacket* packet)
{
    processTwoSequenceSingleReturn(packet, &puck_hires0_lookup_table, &puck_hires1_lookup_table);
}

// Decodes blocks that hold two firings of 16 lasers. The block's angle belongs to the first; the
// second is placed halfway to the next block's angle.
void KyLiDARHDLParser::processTwoSequenceSingleReturn(const HDLDataPacket* packet, const LaserLookupTable* t0,
                                                      const LaserLookupTable* t1)
{
    // Kept across blocks: the last block has no successor in the packet and reuses the step of an
    // earlier one.
    int halfStep = 0;
    for (int b = 0; b < HDL_FIRING_PER_PKT; ++b) {
        const HDLFiringData& block = packet->firingData[b];
        const quint16 id = readLE16(block.blockIdentifier);
        if (id != 0xEEFF) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unexpected block identifier%1 on firing block %2").arg(hex(id)).arg(b);
            continue;
        }
        const int a = readLE16(block.rotationalPosition);
        if (a > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: rotational angle out of range: %1").arg(a);
            continue;
        }
        processRotationData(a, m_rotData, t0);
        processLittleEndianFiringData(m_rotData, &block, t0);
        if (b < HDL_FIRING_PER_PKT - 1) {
            int n = readLE16(packet->firingData[b + 1].rotationalPosition);
            if (n > 36000) {
                qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: next rotational angle out of range: %1").arg(n);
                // The first firing is already added, so only the second is dropped when its angle
                // cannot be worked out.
                continue;
            }
            // The next block lies past the zero angle. From 35990 to 10, n becomes 36011, the half
            // step (36011 − 35990) / 2 = 10 and the second angle 36000.
            if (n < a)
                n += HDL_NUM_ROT_ANGLES;
            halfStep = (n - a) / 2;
        }
        const int second = (a + halfStep) % HDL_NUM_ROT_ANGLES;
        processRotationData(second, m_rotData, t1);
        processLittleEndianFiringData(m_rotData, &block, t1);
        m_lastAngle = second;
    }
}

// Adds one firing to the column's sums; processRotationData() divides them by the number of
// firings when the column closes. A raw distance of 1234 adds 12.34.
void KyLiDARHDLParser::processLittleEndianFiringData(RotPositionData& data, const HDLFiringData* firing,
                                                     const LaserLookupTable* table)
{
    for (int i = 0; i < table->numLasers; ++i) {
        const HDLLaserReturn& ret = returnAt(firing, table->laserOffset + i);
        RotPositionData::Entry& e = data.lasers[i];
        e.distance += float(readLE16(ret.distance)) / 100.0f;
        e.intensity += ret.intensity;
        e.verticalAngle = table->verticalAngles[i];
    }
}

void KyLiDARHDLParser::processBigEndianFiringData(RotPositionData& data, const HDLFiringData* firing,
                                                  const LaserLookupTable* table)
{
    // Handles 16 lasers whatever numLasers says, so the table's arrays need at least 16 entries.
    for (int i = 0; i < 16; ++i) {
        const HDLLaserReturn& ret = returnAt(firing, table->laserOffset + i);
        RotPositionData::Entry& e = data.lasers[i];
        // The top bit is not part of the distance: bytes 80 64 (hex) give 0x8064, masked to 100,
        // and add 5.0.
        e.distance += float(readBE16(ret.distance) & 0x7FFF) / 20.0f;
        e.intensity += ret.intensity;
        e.verticalAngle = table->verticalAngles[i];
    }
}

// Keeps the needed order of closing the old column, then adding. m_lastAngle is left for the
// caller to set.
void KyLiDARHDLParser::processSingleReturnFiringData(int angle, const HDLFiringData* firing, const LaserLookupTable* table)
{
    processRotationData(angle, m_rotData, table);
    processLittleEndianFiringData(m_rotData, firing, table);
}

void KyLiDARHDLParser::calculateIntensity(float value, float& r, float& g, float& b) const
{
    // The value comes from a datagram: clamped while still a float, since
    // converting NaN or a value beyond int is undefined. NaN gives entry 0.
    const float scaled = float(m_intensityFactor) * value;
    // With factor 2, a value of 100 picks entry 200, and 127.5 or more picks the last one.
    const int idx = scaled >= 255.0f ? 255 : scaled > 0.0f ? int(scaled) : 0;
    const float* c = g_palette + 3 * idx;
    r = c[0];
    g = c[1];
    b = c[2];
}

// Registers a firing at this angle and, when it opens another column, first turns the finished
// column's sums into points. Points therefore appear one column late, placed at the angle of the
// firing that closes the column. The table must match the lasers already summed, as both tables of
// a two-firing pair do.
void KyLiDARHDLParser::processRotationData(int angle, RotPositionData& data, const LaserLookupTable* table)
{
    // Dividing by 36001 keeps angle 36000 inside the last column: 36000 × 1200 / 36001 gives 1199,
    // not 1200. The product is taken in 64 bits so that many columns cannot overflow it.
    const int c = int(qint64(angle) * m_columnsPerRotation / HDL_NUM_ROT_ANGLES);
    bool first = false;
    // The first column seen after a reset is the seam at which rotations end.
    if (m_startColumn == -1) {
        m_startColumn = c;
        first = true;
    }
    if (c != m_lastColumn && m_firingsInColumn != 0) {
        // A falling column number means the azimuth passed zero. With start column 300, columns
        // run up to 1199, the drop to 0 sets m_wrapped, and the rotation is complete at the first
        // column from 300 on.
        if (!first && c < m_lastColumn) {
            // A second drop before the seam was reached: the seam moves to this column, so the
            // test below ends the rotation now.
            if (m_wrapped)
                m_startColumn = c;
            m_wrapped = true;
        }
        if (m_wrapped && c >= m_startColumn) {
            m_wrapped = false;
            // Clears what a longer earlier rotation left behind the end of this one.
            std::fill(m_positions.begin() + m_writeIndex, m_positions.end(), 0.0f);
            std::fill(m_colours.begin() + m_writeIndex, m_colours.end(), 0.0f);
            m_rotationEnd = m_writeIndex;
            // The finished column has not been written yet, so it becomes the first of the new
            // rotation.
            m_writeIndex = 0;
            // A replay runs over the stored packets and must not trim them; live decoding cuts the
            // store to the packets of the rotation just ended.
            if (!m_reprocessing) {
                m_lastRotation.resize(m_lastRotationFill);
                m_lastRotationFill = 0;
            }
        }
        const int n = table->numLasers;
        const int firings = m_firingsInColumn;
        // Room is checked for a full column even though lasers without a return are skipped, so
        // the loop below needs no check of its own. On overflow writing restarts at the front.
        if (n * 3 + m_writeIndex >= m_positions.size()) {
            qCWarning(kyLidar) << "*** Plot data overflow";
            m_writeIndex = 0;
        }
        // Locals for everything the loop reads: the stores through pos and
        // col would otherwise make the compiler reload the members.
        float* const pos = m_positions.data();
        float* const col = m_colours.data();
        const float f = m_distanceFactor;
        const float voff = m_verticalOffset;
        const float colourScale = m_distanceColorScale;
        const int intensityFactor = m_intensityFactor;
        const ColorMode mode = m_colorMode;
        const float* const vSin = table->verticalSin;
        const float* const vCos = table->verticalCos;
        const qint32* const azOffsets = table->azimuthOffsets;
        // 1 and 2 firings per column are the usual cases: multiplying by 1
        // or 0.5 is exact, so only other counts pay for a division.
        const bool exact = firings <= 2;
        const float half = firings == 2 ? 0.5f : 1.0f;
        // One hue per tenth of a degree, the same for the whole column; angle 36000 gives 3599,
        // the last entry.
        const float* const hue = g_hues + 3 * (angle * 3600 / HDL_NUM_ROT_ANGLES);
        int w = m_writeIndex;
        for (int i = 0; i < n; ++i) {
            RotPositionData::Entry& e = data.lasers[i];
            const float d = exact ? e.distance * half : e.distance / float(firings);
            // Sums are never negative: two firings (the usual VLP-16 case)
            // halve by a shift instead of a division.
            const int I = firings == 1 ? e.intensity : firings == 2 ? (e.intensity >> 1) : e.intensity / firings;
            // No return from this laser: nothing is written, so a column may yield fewer than n
            // points.
            if (d == 0.0f)
                continue;
            // Summed in 64 bits: a calibration table's offset may be any int.
            const qint64 sum = qint64(angle) + azOffsets[i];
            // An offset can push the angle out of the table on either side: a sum of -5 stays -5
            // after the remainder and becomes 35996.
            int a = int(sum);
            if (sum >= HDL_NUM_ROT_ANGLES || sum < 0) {
                a = int(sum % HDL_NUM_ROT_ANGLES);
                if (a < 0)
                    a += HDL_NUM_ROT_ANGLES;
            }
            const float df = d * f;
            const float r = df * vCos[i];
            float* p = pos + w;
            // The y axis points up; azimuth 0 lies along +z and a quarter turn along -x. With the
            // default factor 0.05 and offset 0.314, a distance of 10 at azimuth 0 and vertical
            // angle 0 lands at (0, 0.314, 0.5).
            p[0] = -r * g_rotSin[a];
            p[1] = df * vSin[i] + voff;
            p[2] = r * g_rotCos[a];
            const float* src;
            switch (mode) {
            case Intensity:
                src = g_palette + 3 * std::min(intensityFactor * I, 255);
                break;
            case Distance:
                // The + 1 keeps lit points off the black entry 0. With scale 2.54, a distance of
                // 60 gives int(152.4) + 1 = 153.
                src = I == 0 ? g_palette : g_palette + 3 * std::min(int(colourScale * d) + 1, 255);
                break;
            case LaserIndex:
                // Spreads the lasers over the palette: of 32 lasers, number 0 gets entry 1 and
                // number 31 entry 247.
                src = I == 0 ? g_palette : g_palette + 3 * ((254 * i) / n + 1);
                break;
            default:
                src = I == 0 ? g_hues : hue;
                break;
            }
            float* rgb = col + w;
            rgb[0] = src[0];
            rgb[1] = src[1];
            rgb[2] = src[2];
            w += 3;
        }
        m_writeIndex = w;
        // The sums must be empty before the caller adds the firing that opened the new column.
        std::fill(std::begin(data.lasers), std::end(data.lasers), RotPositionData::Entry{0.0f, 0.0f, 0});
        m_firingsInColumn = 0;
    }
    m_lastColumn = c;
    // Counts the firing before its returns are added, so a caller must follow this call with
    // exactly one firing's data, or the averages come out wrong.
    m_firingsInColumn += 1;
}

void KyLiDARHDLParser::updateLastRotationalData(const QByteArray& packet)
{
    // Bounded: a stream that never completes a rotation (a fixed angle, a
    // stuck sensor) restarts at the front instead of growing without end.
    if (m_lastRotationFill >= HDL_NUM_ROT_ANGLES)
        m_lastRotationFill = 0;
    // The store grows only while the rotation is longer than what it holds; otherwise old packets
    // are replaced in place.
    if (m_lastRotationFill >= m_lastRotation.size())
        m_lastRotation.append(packet);
    else
        m_lastRotation[m_lastRotationFill] = packet;
    ++m_lastRotationFill;
}

// Decodes the stored packets again with the current colour, scale and offset settings, which
// refreshes the arrays without new data. The live state is saved before reset() wipes it and put
// back afterwards.
void KyLiDARHDLParser::reprocessLastRotation()
{
    QMutexLocker locker(&m_lock);
    const int startColumn = m_startColumn;
    const int lastAngle = m_lastAngle;
    const int writeIndex = m_writeIndex;
    const int rotationEnd = m_rotationEnd;
    const bool wrapped = m_wrapped;
    // The live column in progress: its firings go on after the reprocess
    // (which ends on an older packet of the store, not on the latest one).
    const RotPositionData column = m_rotData;
    const int lastColumn = m_lastColumn;
    const int firingsInColumn = m_firingsInColumn;
    reset();
    m_reprocessing = true;
    const QVector<QByteArray> store = m_lastRotation;
    for (const QByteArray& packet : store)
        __processData(packet);
    m_reprocessing = false;
    m_startColumn = startColumn;
    m_lastAngle = lastAngle;
    // Live points go on where they had stopped in the arrays, not where the replay ended.
    m_writeIndex = writeIndex;
    m_rotationEnd = rotationEnd;
    m_wrapped = wrapped;
    m_rotData = column;
    m_lastColumn = lastColumn;
    m_firingsInColumn = firingsInColumn;
}

// Must run before the first processBacktraceData(): it empties the collection, zeroes the wrap
// count and sets the starting angle for wrap detection.
void KyLiDARHDLParser::startBacktrace()
{
    clearData();
}

// Only reads angles and collects packets; no points are made until processBacktraceRotationData().
// A packet of the wrong size or an unknown type ends the collection and is not kept.
KyPresenter::BacktraceResult KyLiDARHDLParser::processBacktraceData(const QByteArray& packet, int index)
{
    Q_UNUSED(index);
    if (packet.size() != HDL_PACKET_SIZE) {
        qCWarning(kyLidar).noquote()
            << QStringLiteral("[B0] Invalid HDL packet size, %1 expected but got %2").arg(HDL_PACKET_SIZE).arg(packet.size());
        return KyPresenter::BacktraceFinished;
    }
    QMutexLocker locker(&m_lock);
    const auto* p = reinterpret_cast<const HDLDataPacket*>(packet.constData());
    const quint16 word = quint16(p->mode | (p->sensorType << 8));
    switch (word) {
    case 0x2137: case 0x2138: case 0x2837: case 0x2237: case 0x2238: case 0x2437: case 0x2438:
        if (processBacktraceStandardRotation(p, false) == KyPresenter::BacktraceFinished)
            return KyPresenter::BacktraceFinished;
        return collectBacktracePacket(packet);
    case 0x2139: case 0x2239: case 0x2439:
        return KyPresenter::BacktraceFinished;
    default:
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [B0] unknown VeloDyne LiDAR configuration: ") + hex(word);
        return KyPresenter::BacktraceFinished;
    }
}

KyPresenter::BacktraceResult KyLiDARHDLParser::collectBacktracePacket(const QByteArray& packet)
{
    // Packets arrive newest first, so prepending leaves the list in time order, ready for
    // decoding.
    m_backtracePackets.prepend(packet);
    // A sensor stuck at one angle never wraps: without a bound the
    // collection would take every packet back to the log's start. It ends
    // at one packet per rotation angle, the last-rotation store's bound.
    if (m_backtracePackets.size() >= HDL_NUM_ROT_ANGLES)
        return KyPresenter::BacktraceFinished;
    // The collection usually starts mid-rotation, so the first wrap closes only a partial one; the
    // second guarantees a whole rotation between them.
    return m_backtraceWrapCount < 2 ? KyPresenter::BacktraceContinue : KyPresenter::BacktraceFinished;
}

KyPresenter::BacktraceResult KyLiDARHDLParser::processBacktraceStandardRotation(const HDLDataPacket* packet, bool swapAngle)
{
    // Blocks are walked from last to first, so that time runs backwards within a packet as it does
    // between packets.
    for (int b = HDL_FIRING_PER_PKT - 1; b >= 0; --b) {
        const HDLFiringData& block = packet->firingData[b];
        const quint16 id = readLE16(block.blockIdentifier);
        if (id != 0xEEFF) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [B0] unexpected block identifier%1 on firing block %2").arg(hex(id)).arg(b);
            return KyPresenter::BacktraceFinished;
        }
        const int angle = swapAngle ? readBE16(block.rotationalPosition) : readLE16(block.rotationalPosition);
        if (angle > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [B0] rotational angle out of range: %1").arg(angle);
            return KyPresenter::BacktraceFinished;
        }
        // Going back in time the angle falls, so a rise means zero was passed: after 20 and 5, an
        // angle of 35990 counts as a wrap.
        if (angle > m_lastAngle)
            ++m_backtraceWrapCount;
        m_lastAngle = angle;
    }
    return KyPresenter::BacktraceContinue;
}

// Decodes the collected packets in time order into the arrays. It takes the lock itself, so the
// caller must not hold it.
void KyLiDARHDLParser::processBacktraceRotationData()
{
    QMutexLocker locker(&m_lock);
    reset();
    // The local copy keeps the packets alive for the loop while the member is emptied for the next
    // collection.
    const QList<QByteArray> packets = m_backtracePackets;
    m_backtracePackets.clear();
    for (const QByteArray& packet : packets) {
        // Stored as live packets are, so reprocessLastRotation() also works on a collected
        // rotation.
        if (__processData(packet))
            updateLastRotationalData(packet);
    }
}
