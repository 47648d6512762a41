#ifndef KYVICTRONEDREADER_H
#define KYVICTRONEDREADER_H

// The VE.Direct text protocol, byte by byte, into KyVictronEdData records.
// Free of the serial port: the source feeds what the port delivers, the
// benchmark and tests feed memory.
//
// The device sends blocks of fields, each field a CR LF, a label, a TAB and
// a value; a block ends with CR LF "Checksum" TAB and one byte chosen so
// that all bytes of the block, from its first CR to that byte, sum to 0
// modulo 256. The byte may be anything, CR, LF and TAB included. A battery
// monitor sends two blocks per record: the first holds "PID", V, I, P, CE,
// SOC, TTG ..., the second H1 .. H18 (newer ones go on to H23 later).
//
// - A record begins with a good block holding a label that starts with
//   "PID" (fields before that label are not taken) and is complete at the
//   end of the good block holding "H18". It carries the last value of each
//   known label seen meanwhile and is stamped on the clock when the "H18"
//   line was read. A further "PID" block before "H18" goes on filling the
//   same record.
// - Only good blocks are taken. A block whose sum is not 0 drops the record
//   in progress with it; the failure is counted. The first block after a
//   reset that fails is taken for a cut-off start (the reader joined the
//   line mid-block) and not counted, unless a good block came before it.
// - A ":" where a label would begin starts a HEX message, which runs to the
//   next LF; it is outside every block and its bytes are not summed.
// - A field line, white space trimmed off both its ends, without exactly
//   one TAB or with nothing after it is dropped (its bytes still count in
//   the sum). Labels: "V", "I", "P", "CE",
//   "SOC", "TTG" and "H1" .. "H23" (an "H" with a decimal number 1 to 23);
//   others are ignored. A value is a signed 32-bit decimal number; other
//   text, or a number out of that range, is 0.
// - Bytes between blocks that start none (no CR or LF) are skipped; an
//   empty line (LF, then CR) starts a block afresh, the bytes before it
//   being noise. A label
//   longer than 32 bytes or a value longer than 64 bytes fails the block.
//
// One thread at a time.

#include "kyreference.h"
#include "kyvictroned_global.h"
#include "kyvictroneddata.h"

#include <QtCore/QVector>

class KyTimerBase;

class KYVICTRONED_EXPORT KyVictronEdReader
{
public:
    KyVictronEdReader();
    ~KyVictronEdReader();
    KyVictronEdReader(const KyVictronEdReader&) = delete;
    KyVictronEdReader& operator=(const KyVictronEdReader&) = delete;

    // Takes size bytes; each record completed by them is appended to out.
    // clock stamps the records (null: time 0). Returns the number of
    // counted block failures among these bytes.
    int feed(const char* data, int size, KyTimerBase* clock, QVector<KyReference<KyVictronEdData>>& out);

    // Back to the start: no record in progress, no block begun, not in sync.
    void reset();

    // Counted block failures since construction (reset keeps it).
    qint64 failedBlockCount() const { return m_failedBlocks; }
    // The sum of the last failed block modulo 256 (0 when none failed).
    int lastFailedSum() const { return m_lastFailedSum; }

private:
    enum State { Between, Label, Value, ChecksumByte, Hex };
    enum { MaxLabel = 32, MaxValue = 64, MaxFields = 64 };

    struct Field
    {
        int index; // value index, or one of the Label* codes
        double value;
        qint64 time; // clock reading when the line ended (H18 only)
    };

    void endLine();
    void endBlock(bool good);
    void failBlock();

    State m_state = Between;
    State m_stateBeforeHex = Between;
    unsigned m_sum = 0;
    char m_label[MaxLabel];
    int m_labelLength = 0;
    char m_value[MaxValue];
    int m_valueLength = 0;
    char m_lastByte = 0; // the last byte that was no HEX message's
    Field m_fields[MaxFields];
    int m_fieldCount = 0;
    bool m_inSync = false;
    KyTimerBase* m_clock = nullptr;
    QVector<KyReference<KyVictronEdData>>* m_out = nullptr;
    int m_failedNow = 0;

    KyReference<KyVictronEdData> m_record; // in progress
    qint64 m_failedBlocks = 0;
    int m_lastFailedSum = 0;
};

#endif // KYVICTRONEDREADER_H
