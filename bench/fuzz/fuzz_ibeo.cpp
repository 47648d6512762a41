// libFuzzer entry of the Ibeo LUX stream parser, fed as its presenter feeds
// it: the payload of each record of the source (a TCP segment or a UDP
// datagram; two-byte length prefixes, see kyfuzzchunks.h) goes live into
// the stream, and the plot data are taken after each; then, as after a
// seek, the same payloads go into the reverse collection newest first until
// it has enough. Bounds the parser keeps: live, the bytes it holds back
// never exceed one message of the largest data size it accepts (plus its
// header); at most LUX_MAX_SCANNERS scans are kept; the plot data hold
// three colours per three coordinates, and an object as many contour
// points as it announced.

#include "kyfuzzchunks.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kyibeoparser.h"

namespace {

void checkBounds(KyIBEOParser* parser, bool live)
{
    if (live && parser->bufferedBytes() > int(KyIBEOParser::LUX_MAX_DATA_SIZE) + KyIBEOParser::LUX_HEADER_SIZE)
        __builtin_trap();
    if (parser->scanCount() > KyIBEOParser::LUX_MAX_SCANNERS)
        __builtin_trap();
    QVector<float> positions, colours;
    QList<LuxObject> objects;
    parser->getPlotData(positions, colours, objects);
    if (positions.size() != colours.size() || positions.size() % 3 != 0)
        __builtin_trap();
    for (const LuxObject& object : objects) {
        if (object.contourPoints.size() != object.contourPointsCount)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    KyReference<KyIBEOParser> parser(new KyIBEOParser);
    KyFuzz::Chunks chunks(data, size);
    QList<QByteArray> payloads;
    QByteArray piece;
    while (chunks.next16(piece)) {
        parser->processStreamData(piece);
        checkBounds(parser.data(), true);
        payloads << piece;
    }
    parser->reset();
    for (int i = payloads.size() - 1; i >= 0; --i) {
        const int result = parser->processBacktraceData(payloads.at(i));
        if (result != 0 && result != 2)
            __builtin_trap();
        if (result == 2)
            break;
    }
    checkBounds(parser.data(), false);
    return 0;
}
