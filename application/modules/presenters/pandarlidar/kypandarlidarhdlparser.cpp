// Pandar packet decoding and reverse walk; run under the base parser's lock.
#include "kypandarlidarhdlparser.h"

#include <QtCore/QMutexLocker>

#include <cmath>

namespace {

// Vertical angles in degrees, one per laser. The index is the laser's number, and it must mean the
// same laser in pandarOffsets, pandarSin and pandarCos, so a change to the order here has to be
// made in the offsets too.
float pandarAngles[40] = {7, 6, 5, 4, 3, 2, 1.67f, 1.33f, 1, 0.67f, 0.33f, 0, -0.33f, -0.67f,
                          -1, -1.33f, -1.67f, -2, -2.33f, -2.67f, -3, -3.33f, -3.67f, -4, -4.33f, -4.67f,
                          -5, -5.33f, -5.67f, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16};
qint32 pandarOffsets[40] = {0, 0, 0, 0, -250, -250, 250, -500, -250, 250, -500, -250, -250, -500,
                            0, 250, -500, 0, 500, -250, 0, 500, -250, 0, 500, -250, 250, 500,
                            -250, 250, 250, 250, 0, 0, 0, 0, -250, -250, -250, -250};
// Derived from pandarAngles by the first parser constructed and shared by all later ones;
// pandarTableLock guards the filling and the ready flag.
float pandarSin[40], pandarCos[40];
bool pandarTableReady = false;
QBasicMutex pandarTableLock;

QString hex(quint32 v)
{
    return QStringLiteral("0x%1").arg(v, 0, 16);
}

} // namespace

// Holds the addresses of the arrays, not copies, so it can be set up before the sines and cosines
// exist and shows them once the constructor has filled them.
KyLiDARHDLParser::LaserLookupTable KyPandarLiDARHDLParser::pandar_lookup_table = {40, 0, pandarAngles, pandarSin, pandarCos,
                                                                                  pandarOffsets};

KyPandarLiDARHDLParser::KyPandarLiDARHDLParser() : KyLiDARHDLParser(1200)
{
    QMutexLocker locker(&pandarTableLock);
    // The flag is tested and set under the lock, so two parsers constructed at once cannot both
    // fill the table. Laser 0 at 7 degrees gets a sine of about 0.122 and a cosine of about 0.993.
    if (!pandarTableReady) {
        for (int i = 0; i < 40; ++i) {
            const double rad = pandarAngles[i] * M_PI / 180.0;
            pandarSin[i] = float(std::sin(rad));
            pandarCos[i] = float(std::cos(rad));
        }
        pandarTableReady = true;
    }
}

// Returns a view into the packet's own bytes, valid only while the packet lives and is unchanged.
// The index is not checked; callers keep b below PANDAR_BLOCKS after the size test. Block 3 starts
// at byte 372.
const KyPandarLiDARHDLParser::PandarBlock* KyPandarLiDARHDLParser::block(const QByteArray& packet, int b)
{
    return reinterpret_cast<const PandarBlock*>(packet.constData() + b * PANDAR_BLOCK_SIZE);
}

void KyPandarLiDARHDLParser::processData(const QByteArray& packet)
{
    // The device's packet carries more tail bytes than are read; the text
    // keeps the size of the blocks.
    if (packet.size() < PANDAR_MIN_PACKET_SIZE) {
        qCWarning(kyLidar).noquote()
            << QStringLiteral("Invalid PandarLiDAR HDL packet size, %1 expected but got %2").arg(1240).arg(packet.size());
        return;
    }
    QMutexLocker locker(&m_lock);
    // Only a packet whose mode and factory code were accepted is handed on; single bad blocks
    // inside it do not prevent that.
    if (__processData(packet))
        updateLastRotationalData(packet);
}

void KyPandarLiDARHDLParser::decodeBlock(const PandarBlock* blk)
{
    // Same layout as the base's firing block up to its 32 returns; the
    // accumulation reads all 40 of the table.
    const int angle = readLE16(blk->rotationalPosition);
    processSingleReturnFiringData(angle, reinterpret_cast<const HDLFiringData*>(blk), &pandar_lookup_table);
    // Shared with the reverse walk, which compares its angles with this same field.
    m_lastAngle = angle;
}

// Reads bytes 1254 and 1255 without a size test, so the caller must have checked the length, and
// it must hold m_lock because decoding changes the parser's state.
bool KyPandarLiDARHDLParser::__processData(const QByteArray& packet)
{
    const quint8 mode = quint8(packet.at(1254));
    const quint8 factory = quint8(packet.at(1255));
    if (factory != 0x42 && factory != 0x43) {
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: Invalid/unrecognized Pandar factory code:") << factory;
        return false;
    }
    if (mode < 0x37 || mode > 0x39) {
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unknown Pandar LiDAR mode: ") + hex(mode);
        return false;
    }
    if (mode != 0x39) {
        // In the modes other than 0x39 each block stands alone, so a bad one is logged and skipped
        // while the rest are still drawn. An angle of exactly 36000 passes.
        for (int b = 0; b < PANDAR_BLOCKS; ++b) {
            const PandarBlock* blk = block(packet, b);
            const quint16 id = readLE16(blk->blockIdentifier);
            if (id != 0xEEFF) {
                qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: unexpected block identifier%1 on firing block %2").arg(hex(id)).arg(b);
                continue;
            }
            const int angle = readLE16(blk->rotationalPosition);
            if (angle > 36000) {
                qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: rotational angle out of range: %1").arg(angle);
                continue;
            }
            decodeBlock(blk);
        }
        return true;
    }
    // Dual return: pairs of blocks; only the second of a pair is drawn. A bad
    // first block makes the next block the first of a pair.
    int b = 0;
    while (b < PANDAR_BLOCKS) {
        const PandarBlock* first = block(packet, b);
        const quint16 id = readLE16(first->blockIdentifier);
        if (id != 0xEEFF) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [LR] unexpected block identifier%1 on firing block %2").arg(hex(id)).arg(b);
            ++b;
            continue;
        }
        const int firstAngle = readLE16(first->rotationalPosition);
        if (firstAngle > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [LR] rotational angle out of range: %1").arg(firstAngle);
            ++b;
            continue;
        }
        // Reached only when a bad first block has shifted the pairing. With block 0 bad the pairs
        // are 1-2, 3-4, 5-6 and 7-8, and block 9 has no partner and is dropped.
        if (b + 1 >= PANDAR_BLOCKS)
            break;
        const PandarBlock* second = block(packet, b + 1);
        const quint16 id2 = readLE16(second->blockIdentifier);
        const int angle2 = readLE16(second->rotationalPosition);
        if (id2 != 0xEEFF) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [SR] unexpected block identifier%1 on firing block %2").arg(hex(id2)).arg(b + 1);
        } else if (angle2 > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [SR] rotational angle out of range: %1").arg(angle2);
        } else {
            decodeBlock(second);
        }
        // The pair is used up even when its second block was bad: after a failure in block 3 of
        // pair 2-3 the walk goes on at block 4, so the pairing stays in step.
        b += 2;
    }
    return true;
}

// Checks the packet as the forward path does, but only follows the angles here and leaves the
// packet to collectBacktracePacket. Any bad block ends the walk instead of being skipped.
KyPresenter::BacktraceResult KyPandarLiDARHDLParser::processBacktraceData(const QByteArray& packet, int index)
{
    Q_UNUSED(index);
    if (packet.size() < PANDAR_MIN_PACKET_SIZE) {
        qCWarning(kyLidar).noquote()
            << QStringLiteral("[B0] Invalid PandarLiDAR HDL packet size, %1 expected but got %2").arg(1240).arg(packet.size());
        return KyPresenter::BacktraceFinished;
    }
    QMutexLocker locker(&m_lock);
    const quint8 mode = quint8(packet.at(1254));
    const quint8 factory = quint8(packet.at(1255));
    if (factory != 0x42 && factory != 0x43) {
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: Invalid/unrecognized Pandar factory code:") << factory;
        return KyPresenter::BacktraceFinished;
    }
    if (mode < 0x37 || mode > 0x39) {
        qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [BT] unknown Pandar LiDAR mode: ") + hex(mode);
        return KyPresenter::BacktraceFinished;
    }
    // Blocks are visited last to first because time runs backwards here, so the angle normally
    // falls from one block to the next.
    for (int b = PANDAR_BLOCKS - 1; b >= 0; --b) {
        const PandarBlock* blk = block(packet, b);
        const quint16 id = readLE16(blk->blockIdentifier);
        if (id != 0xEEFF) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [B0] unexpected block identifier%1 on firing block %2").arg(hex(id)).arg(b);
            return KyPresenter::BacktraceFinished;
        }
        const int angle = readLE16(blk->rotationalPosition);
        if (angle > 36000) {
            qCWarning(kyLidar).noquote() << QStringLiteral("ERROR: [B0] rotational angle out of range: %1").arg(angle);
            return KyPresenter::BacktraceFinished;
        }
        // A rise means that the walk has passed the zero angle backwards: from 100 to 35900 counts
        // one wrap, from 35900 to 35880 none. Equal angles, as two blocks of one firing may have,
        // count nothing.
        if (angle > m_lastAngle)
            ++m_backtraceWrapCount;
        m_lastAngle = angle;
    }
    return collectBacktracePacket(packet);
}
