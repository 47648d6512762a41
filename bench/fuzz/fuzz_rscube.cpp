// libFuzzer entry of the RS-Cube perception parser, fed as the RoboSense
// presenter feeds it: one UDP datagram at a time (two-byte length prefixes,
// see kyfuzzchunks.h), live; then, as after a seek, the same datagrams into
// the reverse collection newest first, with their index, until it has
// enough. Bounds the parser keeps: a frame being joined holds at most the
// largest frame it accepts plus one datagram, the published cloud at most
// its point capacity, with three colours per three coordinates.

#include "kyfuzzchunks.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kyrscubeprotoparser.h"

namespace {

void checkBounds(KyRSCubeProtoParser* parser, int largestDatagram)
{
    if (parser->pendingFrameBytes() > int(KyRSCubeProtoParser::RSCUBE_MAX_FRAME) + largestDatagram)
        __builtin_trap();
    QVector<float> positions, colours;
    parser->getPositionAndColorArray(positions, colours);
    if (positions.size() != colours.size() || positions.size() % 3 != 0)
        __builtin_trap();
    // The cloud is replaced whole; the base's arrays, before any cloud
    // came, are of the base's size.
    const int baseSize = parser->columnsPerRotation() * 120;
    if (positions.size() > std::max(baseSize, int(KyRSCubeProtoParser::RSCUBE_POINT_FLOATS)))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    // One parser for the process: making one fills two arrays of a rotation.
    // Its reverse collection's start is a whole reset (tables, sets, the
    // frame being joined, the arrays), which each input begins with.
    static const KyReference<KyRSCubeProtoParser> kept(new KyRSCubeProtoParser);
    KyRSCubeProtoParser* const parser = kept.data();
    parser->startBacktrace();
    KyFuzz::Chunks chunks(data, size);
    QList<QByteArray> datagrams;
    int largest = 0;
    QByteArray piece;
    while (chunks.next16(piece)) {
        largest = std::max(largest, piece.size());
        parser->processData(piece);
        checkBounds(parser, largest);
        datagrams << piece;
    }
    parser->startBacktrace();
    for (int i = datagrams.size() - 1, index = 0; i >= 0; --i, ++index) {
        if (parser->processBacktraceData(datagrams.at(i), index) == KyPresenter::BacktraceFinished)
            break;
        checkBounds(parser, largest);
    }
    parser->processBacktraceRotationData();
    checkBounds(parser, largest);
    return 0;
}
