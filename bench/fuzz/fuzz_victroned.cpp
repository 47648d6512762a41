// libFuzzer entry of the VE.Direct text block reader, fed as the source
// feeds it: the pieces of a port's reads (one-byte length prefixes, see
// kyfuzzchunks.h) one after the other, on a clock that moves with the
// bytes. Every record out carries its stamp from the clock reading of its
// "H18" line, so stamps never go back; a record needs at least two blocks
// of fields, and a failure at least a checksum line, so neither can
// outnumber the bytes fed. Each record is then written and read back as
// the "ved" log stores it.

#include "kyfuzzchunks.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kytimerbase.h"
#include "kyvictroneddata.h"
#include "kyvictronedreader.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>

namespace {

class ByteClock : public KyTimerBase
{
public:
    qint64 elapsedInUs() const override { return now; }
    qint64 now = 0;

protected:
    ~ByteClock() override = default;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::quietOnce();
    KyReference<ByteClock> clock(new ByteClock);
    KyVictronEdReader reader;
    KyFuzz::Chunks chunks(data, size);
    QVector<KyReference<KyVictronEdData>> records;
    qint64 fed = 0;
    qint64 failed = 0;
    qint64 lastStamp = 0;
    QByteArray piece;
    while (chunks.next8(piece)) {
        // 19,200 bit/s: 521 us a character.
        clock->now += qint64(piece.size()) * 521;
        records.clear();
        failed += reader.feed(piece.constData(), piece.size(), clock.data(), records);
        fed += piece.size();
        if (failed > fed || reader.failedBlockCount() != failed)
            __builtin_trap();
        for (const KyReference<KyVictronEdData>& record : records) {
            if (record->getTimeStampInUs() < lastStamp || record->getTimeStampInUs() > clock->now)
                __builtin_trap();
            lastStamp = record->getTimeStampInUs();
            QByteArray stored;
            QBuffer buffer(&stored);
            buffer.open(QIODevice::ReadWrite);
            QDataStream stream(&buffer);
            record->save(stream, 0);
            buffer.seek(0);
            KyReference<KyVictronEdData> back(KyVictronEdData::read(stream));
            if (!back || !back->equals(record.data()))
                __builtin_trap();
        }
        if (records.size() > piece.size())
            __builtin_trap();
    }
    return 0;
}
