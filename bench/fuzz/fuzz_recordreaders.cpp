// libFuzzer entry of the packet-log record readers (CAN, CAN FD, LIN and
// FlexRay frame records): the first input byte picks the record kind and the
// stream's byte order, the rest is read as a log data file's records, as the
// playback and the iterators read them. Every record read is formatted for
// the trace, written back and compared with itself.

#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kyflexrayframedata.h"
#include "kyframeformat.h"
#include "kyfuzzsupport.h"
#include "kylinframedata.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>

namespace {

void exercise(KySAEData* record)
{
    record->getIDFormat();
    record->getFlagsFormat();
    record->getDLCFormat();
    record->getTimeFormat();
    record->getApplicationTimeFormat(nullptr);
    int extra = 0;
    const int lines = record->getNumberOfLinesToRender(extra);
    for (int i = 0; i < lines; ++i)
        record->getDataFormat(i);
    record->toByteArray();
    if (!record->equals(record))
        __builtin_trap();
    KyReference<KySAEData> copy(record->clone());
    if (!copy->equals(record))
        __builtin_trap();
}

// As the sources read: CAN and CAN FD records end the reading at the first
// invalid record, LIN and FlexRay records step over it (skipInvalid).
template <typename Record>
void readAll(QDataStream& stream, bool skipInvalid)
{
    while (!stream.atEnd()) {
        KyReference<KyData> record = skipInvalid ? KyFrameFormat::readNextValidRecord<Record>(stream)
                                                 : KyReference<KyData>(Record::read(stream));
        if (!record || stream.status() != QDataStream::Ok)
            break;
        exercise(static_cast<KySAEData*>(record.data()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    if (size < 1)
        return 0;
    QByteArray bytes = KyFuzz::bytes(data + 1, size - 1);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder((data[0] & 0x80) ? QDataStream::LittleEndian : QDataStream::BigEndian);
    switch (data[0] & 0x3) {
    case 0:
        readAll<KyCANFrameData>(stream, false);
        break;
    case 1:
        readAll<KyCANFDFrameData>(stream, false);
        break;
    case 2:
        readAll<KyLINFrameData>(stream, true);
        break;
    default:
        readAll<KyFlexRayFrameData>(stream, true);
        break;
    }
    return 0;
}
