// RoboSense packet checks, decodings and reverse walk; decodings run under
// the base parser's lock.
#include "kyrobosensehdlparser.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Default angles in degrees, in the order of the returns in a block rather than sorted by height.
// Each parser copies them, so a calibration changes that parser alone.
const float Angles16[16] = {-15, -13, -11, -9, -7, -5, -3, -1, 15, 13, 11, 9, 7, 5, 3, 1};
const float Angles32[32] = {-10.281f, -6.424f, 2.333f, 3.333f, 4.667f, 7.0f, 10.333f, 15.0f, 0.3509f, 0.0f, -0.333f,
                            -0.667f, 1.6849f, 1.333f, 1.0f, 0.6491f, -25.0f, -14.638f, -7.8924f, -5.407f, -3.667f,
                            -4.0f, -4.3152f, -4.667f, -2.333f, -2.6491f, -3.0f, -3.333f, -0.9642f, -1.333f, -1.6849f,
                            -2.0f};
// Belongs to Angles32 index by index. The 16-laser and BPearl sets have no such defaults; their
// offsets stay zero until setAngles supplies some.
const qint32 Offsets32[32] = {731, 705, 695, -851, 657, -858, 695, -901, -899, -365, 159, 683, -901, -365, 168, 685,
                              -842, -858, -845, -815, -884, -351, 178, 701, -875, -335, 188, 715, -870, -321, 203, 721};
const float AnglesBPearl[32] = {89.5f, 81.0625f, 78.25f, 72.625f, 67.0f, 61.375f, 55.75f, 50.125f, 86.6875f, 83.875f,
                                75.4375f, 69.8125f, 64.1875f, 58.5625f, 52.9375f, 47.3125f, 44.5f, 38.875f, 33.25f,
                                27.625f, 22.0f, 16.375f, 10.75f, 5.125f, 41.6875f, 36.0625f, 30.4375f, 24.8125f,
                                19.1875f, 13.5625f, 7.9375f, 2.3125f};
// The two accepted values of a packet's first eight bytes, read as one big-endian number.
const quint64 Header1 = 0x55AA050A5AA550A0ULL;
const quint64 Header2 = 0xA5FF005A11115555ULL;

QString hex(quint64 v)
{
    return QStringLiteral("0x%1").arg(v, 0, 16);
}

} // namespace

KyRobosenseHDLParser::KyRobosenseHDLParser() : KyLiDARHDLParser(1400)
{
    std::copy(std::begin(Angles16), std::end(Angles16), m_a16.angles);
    std::copy(std::begin(Angles32), std::end(Angles32), m_a32.angles);
    std::copy(std::begin(Offsets32), std::end(Offsets32), m_a32.offsets);
    std::copy(std::begin(AnglesBPearl), std::end(AnglesBPearl), m_aBPearl.angles);
    // The tables point into the ArraySet members, so later changes to angles, sines or offsets
    // show through without rebuilding them. The two 16-laser tables share all arrays and differ
    // only in the second field, 0 and 16.
    m_t16a = {16, 0, m_a16.angles, m_a16.sin, m_a16.cos, m_a16.offsets};
    m_t16b = {16, 16, m_a16.angles, m_a16.sin, m_a16.cos, m_a16.offsets};
    m_t32 = {32, 0, m_a32.angles, m_a32.sin, m_a32.cos, m_a32.offsets};
    m_tBPearl = {32, 0, m_aBPearl.angles, m_aBPearl.sin, m_aBPearl.cos, m_aBPearl.offsets};
    // Must follow the copying of the angles, from which the sines and cosines are computed.
    initCosSinTables();
}

void KyRobosenseHDLParser::initCosSinTables()
{
    qCDebug(kyLidar) << "Init cos sin look up table";
    // All 32 slots are computed for each set. The 16-laser set fills only the first 16, so its
    // other slots keep angle 0 with sine 0 and cosine 1.
    for (ArraySet* set : {&m_a16, &m_a32, &m_aBPearl}) {
        for (int i = 0; i < 32; ++i) {
            const double rad = set->angles[i] * 3.141592653589793 / 180;
            set->sin[i] = float(std::sin(rad));
            set->cos[i] = float(std::cos(rad));
        }
    }
}

void KyRobosenseHDLParser::setLidarType(int type)
{
    m_lidarType = type;
    qCDebug(kyLidar) << "User configured lidar type is: " << type;
}

void KyRobosenseHDLParser::setDistanceResolutionMode(int mode)
{
    m_disResMode = mode;
    m_distanceDivisor = mode == OneCM ? 0.5f : 10.0f;
}

void KyRobosenseHDLParser::setAngles(const std::vector<float>& verticalAngles, const std::vector<int>& azimuthOffsets)
{
    // The number of angles selects the set, and there must be at least as many offsets. With 16
    // angles and 20 offsets the last four offsets are ignored; with 16 angles and 10 offsets
    // nothing is replaced.
    const size_t n = std::min(verticalAngles.size(), azimuthOffsets.size());
    if (verticalAngles.size() == 16 && n == 16) {
        for (size_t i = 0; i < 16; ++i) {
            m_a16.angles[i] = verticalAngles[i];
            m_a16.offsets[i] = azimuthOffsets[i];
            qCDebug(kyLidar) << "16 angles array set from csv file";
        }
    } else if (verticalAngles.size() == 32 && n == 32) {
        for (size_t i = 0; i < 32; ++i) {
            // One 32-entry calibration goes to both the 32-laser and the BPearl set, since the
            // count alone cannot tell them apart.
            m_a32.angles[i] = m_aBPearl.angles[i] = verticalAngles[i];
            m_a32.offsets[i] = m_aBPearl.offsets[i] = azimuthOffsets[i];
        }
        qCDebug(kyLidar) << "32 angles array set from csv file";
    }
    // The sines and cosines have to follow the new angles, otherwise the tables would mix old and
    // new calibration.
    initCosSinTables();
}

bool KyRobosenseHDLParser::checkPacket(const QByteArray& packet, const char* prefix) const
{
    // The exact size is tested first, because the header read here and the callers' reads at bytes
    // 30, 1246 and 1247 rely on it. The prefix marks in the log which direction of playback met
    // the packet.
    if (packet.size() != RS_PACKET_SIZE) {
        qCWarning(kyLidar).noquote() << QLatin1String(prefix)
                                            + QStringLiteral("Invalid Robosense HDL packet size, %1 expected but got %2")
                                                  .arg(RS_PACKET_SIZE)
                                                  .arg(packet.size());
        return false;
    }
    const quint64 header = qFromBigEndian<quint64>(packet.constData());
    if (header != Header1 && header != Header2) {
        qCWarning(kyLidar).noquote() << QLatin1String(prefix) + QStringLiteral("Invalid Robosense header preample, ") + hex(header);
        return false;
    }
    return true;
}

// Blocks are 100 bytes apart after the 42-byte header, so block 3 starts at byte 342. The pointer
// refers to the packet's own bytes, and b is not checked.
const KyLiDARHDLParser::HDLFiringData* KyRobosenseHDLParser::blockAt(const QByteArray& packet, int b) const
{
    return reinterpret_cast<const HDLFiringData*>(packet.constData() + RS_BLOCKS_OFFSET + 100 * b);
}

void KyRobosenseHDLParser::processData(const QByteArray& packet)
{
    if (!checkPacket(packet, ""))
        return;
    QMutexLocker locker(&m_lock);
    if (__processData(packet))
        updateLastRotationalData(packet);
}

// Needs a packet that passed checkPacket and a held m_lock. A false result keeps the packet from
// updateLastRotationalData.
bool KyRobosenseHDLParser::__processData(const QByteArray& packet)
{
    // A type set by the user overrides the model byte; with -1 the model is read anew for each
    // packet, so it may change between packets.
    const int model = m_lidarType != -1 ? m_lidarType : quint8(packet.at(30));
    const quint8 t0 = quint8(packet.at(1246));
    const quint8 t1 = quint8(packet.at(1247));
    // This tail is a known pattern that is left undrawn, hence no warning, unlike an unknown tail
    // below.
    if (t0 == 0x0F && t1 == 0xF0)
        return false;
    if (!(t0 == 0x00 && t1 == 0xFF)) {
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unknown RoboSense trail packet: ") + hex(quint16(t0 | (t1 << 8)));
        return false;
    }
    switch (model) {
    case 0:
    case 1:
        decode16(packet);
        return true;
    case 2:
        decode32(packet, &m_t32, false);
        return true;
    case 3:
        decode32(packet, &m_tBPearl, true);
        return true;
    default:
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: Ignore Robosense lidar model: ") + hex(quint32(model));
        return false;
    }
}

// Each block is used twice, first with m_t16a at its own azimuth, then with m_t16b at an azimuth
// halfway to the next block's.
void KyRobosenseHDLParser::decode16(const QByteArray& packet)
{
    // Kept across blocks because the last block has no successor to measure against and reuses the
    // latest interval found; it is 0 if none was.
    int interval = 0;
    for (int b = 0; b < HDL_FIRING_PER_PKT; ++b) {
        const HDLFiringData* blk = blockAt(packet, b);
        if (blk->blockIdentifier[0] != 0xFF || blk->blockIdentifier[1] != 0xEE) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unexpected block identifier%1 on firing block %1").arg(b);
            continue;
        }
        const int az = readBE16(blk->rotationalPosition);
        if (az > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: rotational angle out of range: %1").arg(az);
            continue;
        }
        processRotationData(az, m_rotData, &m_t16a);
        processBigEndianFiringData(m_rotData, blk, &m_t16a);
        bool second = true;
        if (b < HDL_FIRING_PER_PKT - 1) {
            int next = readBE16(blockAt(packet, b + 1)->rotationalPosition);
            if (next > 36000) {
                qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: next rotational angle out of range: %1").arg(az);
                // Without a usable next azimuth the halfway point is unknown, so only the second
                // half of this block is left out; the first half is already in.
                second = false;
            } else {
                // A smaller next azimuth means the turn passed zero, and adding a full turn keeps
                // the interval from going negative. Without a wrap, 1000 followed by 1040 gives an
                // interval of 20 and a second azimuth of 1020.
                if (next < az)
                    next += HDL_NUM_ROT_ANGLES;
                interval = (next - az) / 2;
            }
        }
        if (second) {
            // The modulo brings a halfway point beyond the end of the turn back to its start.
            processRotationData((az + interval) % HDL_NUM_ROT_ANGLES, m_rotData, &m_t16b);
            processBigEndianFiringData(m_rotData, blk, &m_t16b);
        }
        m_lastAngle = az;
    }
}

void KyRobosenseHDLParser::decode32(const QByteArray& packet, const LaserLookupTable* table, bool bpearl)
{
    const QString prefix = bpearl ? QStringLiteral("ERROR[BPearl]: ") : QStringLiteral("ERROR: ");
    // For BPearl the top bit is not part of the distance: a raw 0x8064 becomes 100, or 10 after
    // the default divisor, while the 32-laser decoding would keep all 16 bits.
    const quint16 mask = bpearl ? 0x7FFF : 0xFFFF;
    for (int b = 0; b < HDL_FIRING_PER_PKT; ++b) {
        const HDLFiringData* blk = blockAt(packet, b);
        if (blk->blockIdentifier[0] != 0xFF || blk->blockIdentifier[1] != 0xEE) {
            qCWarning(kyLidar).noquote() << prefix + QStringLiteral("unexpected block identifier%1 on firing block %1").arg(b);
            continue;
        }
        const int az = readBE16(blk->rotationalPosition);
        if (az > 36000) {
            qCWarning(kyLidar).noquote() << prefix + QStringLiteral("rotational angle out of range: %1").arg(az);
            continue;
        }
        // Called before the returns are added, so that the base class sees the new azimuth before
        // this block's values enter m_rotData.
        processRotationData(az, m_rotData, table);
        for (int i = 0; i < 32; ++i) {
            const HDLLaserReturn& ret = blk->laserReturns[i];
            RotPositionData::Entry& e = m_rotData.lasers[i];
            // Distance and intensity are added to what the entry already holds, so several blocks
            // can accumulate in it; the angle is the laser's constant and is simply assigned.
            e.distance += float(readBE16(ret.distance) & mask) / m_distanceDivisor;
            e.verticalAngle = table->verticalAngles[i];
            e.intensity += ret.intensity;
        }
        m_lastAngle = az;
    }
}

// Applies the same size, header and tail checks as the forward path, then leaves the walk over the
// blocks to the base class.
KyPresenter::BacktraceResult KyRobosenseHDLParser::processBacktraceData(const QByteArray& packet, int index)
{
    Q_UNUSED(index);
    if (!checkPacket(packet, "[B0] "))
        return KyPresenter::BacktraceFinished;
    QMutexLocker locker(&m_lock);
    const quint8 t0 = quint8(packet.at(1246));
    const quint8 t1 = quint8(packet.at(1247));
    if (t0 == 0x0F && t1 == 0xF0) {
        qCDebug(kyLidar) << "Robosense pattern 2, ignoring";
        // The pattern that forward playback leaves undrawn is skipped here too, but it must not
        // end the walk, as earlier packets may still be needed.
        return KyPresenter::BacktraceContinue;
    }
    if (t0 == 0x00 && t1 == 0xFF) {
        const auto* hdl = reinterpret_cast<const HDLDataPacket*>(packet.constData() + RS_BLOCKS_OFFSET);
        // The base walk has to accept the packet before it is collected; if it reports the end,
        // this packet is not added.
        if (processBacktraceStandardRotation(hdl, true) == KyPresenter::BacktraceFinished)
            return KyPresenter::BacktraceFinished;
        return collectBacktracePacket(packet);
    }
    qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [B0] unknown RoboSense LiDAR tail pattern: ") + hex(quint16(t0 | (t1 << 8)));
    return KyPresenter::BacktraceFinished;
}
