// libFuzzer entry of the NeuroSky MindWave packet reader, run as the raw
// serial source runs it in its NeuroSky mode: the input comes in the pieces
// of a port's reads (one-byte length prefixes, see kyfuzzchunks.h), each
// appended to the bytes not yet framed, and the reader runs over them until
// it waits for more. Every packet it completes must be one whole packet
// (sync bytes, its length, the payload and a right checksum), and a run
// that takes no byte and says "go on" must have moved the state on, or the
// source's loop would never end. Each packet, and each raw piece as a
// record of another mode, is decoded by "Export to CSV (Neurosky only)".

#include "kyfuzzchunks.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kymindwavereader.h"
#include "kyneuroskycsvexporter.h"
#include "kyrawrs232data.h"

namespace {

void exportRow(KyNeuroskyCSVExporter* exporter, const QByteArray& bytes)
{
    KyReference<KyRawRS232Data> record(new KyRawRS232Data(KyRawRS232Data::Received, bytes, 0, 0, 0, 0));
    if (exporter->getDataList(record.data()).size() != exporter->getHeaderList().size())
        __builtin_trap();
}

bool isWholePacket(const QByteArray& p)
{
    if (p.size() < 4 || uchar(p.at(0)) != KyMindWaveReader::SyncByte || uchar(p.at(1)) != KyMindWaveReader::SyncByte)
        return false;
    const int length = uchar(p.at(2));
    return p.size() == length + 4 && uchar(p.at(length + 3)) == KyMindWaveReader::checksum(p.constData() + 3, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    KyReference<KyNeuroskyCSVExporter> exporter(new KyNeuroskyCSVExporter(nullptr));
    KyMindWaveReader reader;
    KyFuzz::Chunks chunks(data, size);
    QByteArray rx;
    int start = 0;
    QByteArray piece;
    while (chunks.next8(piece)) {
        rx.append(piece);
        exportRow(exporter.data(), piece);
        while (rx.size() > start) {
            const int stateBefore = reader.state();
            int used = 0;
            QByteArray packet;
            const bool goOn = reader.run(rx.constData() + start, rx.size() - start, used, packet);
            if (used < 0 || used > rx.size() - start)
                __builtin_trap();
            start += used;
            if (!goOn)
                break;
            if (reader.isComplete()) {
                if (!isWholePacket(packet))
                    __builtin_trap();
                exportRow(exporter.data(), packet);
                reader.restart();
            } else if (used == 0 && reader.state() == stateBefore) {
                __builtin_trap();
            }
        }
        rx.remove(0, start);
        start = 0;
    }
    return 0;
}
