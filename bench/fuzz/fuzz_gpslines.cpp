// libFuzzer entry of the GPS source's line handling: the input is cut into
// the chunks a socket delivers (their sizes drawn from the input's first
// bytes), fed to the line buffer as a TCP or serial stream or as UDP
// datagrams, and every line it hands out goes as the source hands it on to
// the NMEA parser (its bytes) or to the gpsd report parser (decoded by
// length), each
// a capture-clock millisecond later. Every fix is formatted the way the
// trace and the exports show it.
//
// Input: byte 0 bit 0 = gpsd reports (else NMEA), bit 1 = datagrams (else a
// stream); byte 1 the largest chunk (1 to 256 bytes); the rest the bytes.
//
// Oracle: no line longer than KyGPSLineBuffer::MaxLineBytes, the unfinished
// line never beyond it, no fix text beyond KyGPSFixText::MaxBytes, and a fix
// written to a log (index and data record) reads back with its bytes.

#include "kyfuzzsupport.h"
#include "kygpsdata.h"
#include "kygpsdparser.h"
#include "kygpsfixtext.h"
#include "kygpslinebuffer.h"
#include "kynmeaparser.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>

namespace {

void checkFix(const KyReference<KyGPSData>& fix)
{
    if (!fix)
        return;
    if (fix->getNMEABytes().size() > KyGPSFixText::MaxBytes)
        __builtin_trap();
    fix->getNMEAData();
    fix->getLatitudeFormat();
    fix->getDateTime();
    // The log's two streams, as the source writes and replays them.
    QBuffer indexBuffer;
    QBuffer dataBuffer;
    indexBuffer.open(QIODevice::ReadWrite);
    dataBuffer.open(QIODevice::ReadWrite);
    QDataStream index(&indexBuffer);
    QDataStream dataStream(&dataBuffer);
    for (QDataStream* s : {&index, &dataStream}) {
        s->setVersion(12);
        s->setByteOrder(QDataStream::BigEndian);
    }
    fix->save(index, dataStream, 0);
    indexBuffer.seek(0);
    dataBuffer.seek(0);
    const KyReference<KyGPSData> back(KyGPSData::read(index, dataStream));
    if (!back || back->getNMEABytes() != fix->getNMEABytes())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    if (size < 2)
        return 0;
    const bool gpsd = data[0] & 1;
    const bool datagrams = data[0] & 2;
    const int largest = data[1] + 1;
    const char* bytes = reinterpret_cast<const char*>(data) + 2;
    const qint64 total = qint64(size) - 2;

    KyReference<KyNMEAParser> nmea(new KyNMEAParser);
    nmea->setUpdateRateInMs(50);
    KyReference<KyGPSdParser> gpsdParser(new KyGPSdParser);
    KyGPSLineBuffer lines;
    qint64 timeInUs = 0;
    const auto drain = [&]() {
        if (lines.pendingSize() > KyGPSLineBuffer::MaxLineBytes)
            __builtin_trap();
        QByteArray line;
        while (lines.takeLine(line)) {
            if (line.size() > KyGPSLineBuffer::MaxLineBytes)
                __builtin_trap();
            timeInUs += 1000;
            checkFix(gpsd ? gpsdParser->parse(timeInUs, QString::fromUtf8(line.constData(), line.size()))
                          : nmea->parse(timeInUs, line));
        }
        lines.takeOverflowStart();
    };
    // Chunk sizes from a small generator seeded by the input, so a chunk
    // boundary falls anywhere in a line.
    quint32 state = quint32(size) * 2654435761u + data[0];
    qint64 at = 0;
    while (at < total) {
        state = state * 1103515245u + 12345u;
        const qint64 chunk = qMin<qint64>(total - at, 1 + qint64((state >> 16) % quint32(largest)));
        if (datagrams)
            lines.appendDatagram(QByteArray::fromRawData(bytes + at, int(chunk)));
        else
            lines.appendStream(bytes + at, chunk);
        at += chunk;
        drain();
    }
    lines.endOfStream();
    drain();
    return 0;
}
