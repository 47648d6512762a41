// libFuzzer entry of the spinning-lidar packet parsers (the HDL parser of
// the Velodyne view, and the Pandar and RoboSense parsers built on it), fed
// as the lidar presenters feed them: one UDP payload at a time, live, with
// the view's settings changed now and then (each change reprocesses the
// last rotation, as the presenter does); then, as after a seek, the same
// payloads newest first into the reverse collection until it has enough,
// and its replay.
//
// Input: a settings byte (bits 0-1 the parser: Velodyne, Pandar,
// RoboSense; bits 2-3 the colour mode; bit 4 a RoboSense calibration table
// taken from the input: 32 vertical angles and 32 azimuth offsets as a
// calibration file gives them; bits 5-6 the RoboSense model override:
// none, 16-laser, 32-laser, BPearl; bit 7 the 1 cm distance resolution),
// an intensity factor byte, then payloads: a control byte and the payload,
// of the parser's packet size unless the control byte asks for a size a
// little off it (bit 7: size - 8 + bits 0-3). A control byte with bit 6
// set changes the colour mode and reprocesses after its packet.
//
// Bounds the parsers keep: both arrays stay of one rotation's size, the
// end of the last rotation lies within them, the last-rotation store holds
// at most one entry per rotation angle, and so does the reverse collection.

#include "kyfuzzchunks.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kylidarhdlparser.h"
#include "kypandarlidarhdlparser.h"
#include "kyrobosensehdlparser.h"

#include <QtCore/QtEndian>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Reaches the reverse collection's list, which the parsers keep protected.
template <class Parser>
class Probe : public Parser
{
public:
    using Parser::Parser;
    int collected() const { return this->m_backtracePackets.size(); }

protected:
    ~Probe() override = default;
};

struct Run
{
    KyReference<KyLiDARHDLParser> parser;
    std::function<int()> collected;
    int packetSize = 0;
};

Run makeParser(int kind)
{
    Run run;
    if (kind == 1) {
        auto* p = new Probe<KyPandarLiDARHDLParser>;
        run.parser = p;
        run.collected = [p] { return p->collected(); };
        // The device's packets carry tail bytes beyond the ones read.
        run.packetSize = KyPandarLiDARHDLParser::PANDAR_MIN_PACKET_SIZE + 6;
    } else if (kind == 2) {
        auto* p = new Probe<KyRobosenseHDLParser>;
        run.parser = p;
        run.collected = [p] { return p->collected(); };
        run.packetSize = KyRobosenseHDLParser::RS_PACKET_SIZE;
    } else {
        auto* p = new Probe<KyLiDARHDLParser>(1200);
        run.parser = p;
        run.collected = [p] { return p->collected(); };
        run.packetSize = KyLiDARHDLParser::HDL_PACKET_SIZE;
    }
    return run;
}

// One parser of each kind for the whole process, cleared before each input
// (as a seek clears it): making one fills two arrays of a rotation, which
// took most of an input's time. A RoboSense parser given a calibration
// table is made for that input only, so that the next inputs meet the
// built-in tables.
Run& parserFor(int kind, bool calibrated, Run& calibratedRun)
{
    static Run runs[3] = {makeParser(0), makeParser(1), makeParser(2)};
    if (kind == 2 && calibrated) {
        calibratedRun = makeParser(2);
        return calibratedRun;
    }
    Run& run = runs[kind];
    run.parser->clearData();
    return run;
}

// The arrays are taken as the view takes them (shared out, so the next
// packet's first write copies them): after the live packets and at the end.
void checkBounds(const Run& run, bool arrays = false)
{
    KyLiDARHDLParser* p = run.parser.data();
    if (arrays) {
        const int size = p->columnsPerRotation() * 120;
        QVector<float> positions, colours;
        p->getPositionAndColorArray(positions, colours);
        int rotationEnd = -1;
        p->getPositionAndRotIndex(positions, rotationEnd);
        if (positions.size() != size || colours.size() != size || rotationEnd < 0 || rotationEnd > size)
            __builtin_trap();
    }
    if (p->lastRotationStoreSize() > KyLiDARHDLParser::HDL_NUM_ROT_ANGLES
        || p->lastRotationFillCount() > p->lastRotationStoreSize())
        __builtin_trap();
    if (run.collected() > KyLiDARHDLParser::HDL_NUM_ROT_ANGLES)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    KyFuzz::Chunks chunks(data, size);
    const uint8_t settings = chunks.byte();
    const int kind = (settings & 0x3) == 3 ? 0 : settings & 0x3;
    Run calibratedRun;
    const Run& run = parserFor(kind, (settings & 0x10) != 0, calibratedRun);
    KyLiDARHDLParser* parser = run.parser.data();
    parser->setColorMode(KyLiDARHDLParser::ColorMode((settings >> 2) & 0x3));
    parser->setIntensityFactor(int(chunks.byte()));
    if (auto* rs = dynamic_cast<KyRobosenseHDLParser*>(parser)) {
        if (settings & 0x10) {
            std::vector<float> vertical(32);
            std::vector<int> azimuth(32);
            const QByteArray table = chunks.next(32 * 8).leftJustified(32 * 8, '\0');
            for (int i = 0; i < 32; ++i) {
                std::memcpy(&vertical[size_t(i)], table.constData() + 8 * i, 4);
                azimuth[size_t(i)] = qFromLittleEndian<qint32>(table.constData() + 8 * i + 4);
            }
            rs->setAngles(vertical, azimuth);
        }
        const int models[4] = {-1, 0, 2, 3};
        rs->setLidarType(models[(settings >> 5) & 0x3]);
        rs->setDistanceResolutionMode((settings & 0x80) ? KyRobosenseHDLParser::OneCM : KyRobosenseHDLParser::HalfCM);
    }

    QList<QByteArray> packets;
    while (!chunks.atEnd()) {
        const uint8_t control = chunks.byte();
        int length = run.packetSize;
        if (control & 0x80)
            length += int(control & 0x0f) - 8;
        const QByteArray piece = chunks.next(size_t(length));
        parser->processData(piece);
        packets << piece;
        if (control & 0x40) {
            parser->setColorMode(KyLiDARHDLParser::ColorMode(control & 0x3));
            parser->reprocessLastRotation();
        }
        checkBounds(run);
    }
    checkBounds(run, true);

    parser->startBacktrace();
    for (int i = packets.size() - 1, index = 0; i >= 0; --i, ++index) {
        const KyPresenter::BacktraceResult r = parser->processBacktraceData(packets.at(i), index);
        checkBounds(run);
        if (r == KyPresenter::BacktraceFinished)
            break;
    }
    parser->processBacktraceRotationData();
    checkBounds(run, true);
    return 0;
}
