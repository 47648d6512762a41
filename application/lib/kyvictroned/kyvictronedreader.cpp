// KyVictronEdReader: VE.Direct text blocks checked by their sums and
// gathered into records. Runs on the source's worker (or the caller's
// thread in tests and the benchmark).
#include "kyvictronedreader.h"

#include "kytimerbase.h"

#include <cstring>

namespace {

// Field codes besides the value indexes 0..28.
constexpr int LabelIgnored = -1;
constexpr int LabelPid = -2;
constexpr int LabelChecksum = -3;
constexpr int IndexH18 = 5 + 18;

// White space as Latin-1 text knows it (what trimming a line removes).
bool isBlank(char c)
{
    const uchar u = uchar(c);
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x85 || u == 0xA0;
}

bool equals(const char* s, int n, const char* literal)
{
    return int(std::strlen(literal)) == n && std::memcmp(s, literal, size_t(n)) == 0;
}

int labelCode(const char* s, int n)
{
    if (n >= 3 && std::memcmp(s, "PID", 3) == 0)
        return LabelPid;
    switch (n) {
    case 1:
        return s[0] == 'V' ? 0 : s[0] == 'I' ? 1 : s[0] == 'P' ? 2 : LabelIgnored;
    case 2:
        if (s[0] == 'C' && s[1] == 'E')
            return 3;
        break;
    case 3:
        if (equals(s, n, "SOC"))
            return 4;
        if (equals(s, n, "TTG"))
            return 5;
        break;
    case 8:
        if (equals(s, n, "Checksum"))
            return LabelChecksum;
        break;
    default:
        break;
    }
    // "H" and a decimal number 1 .. 23 (leading zeros allowed).
    if (n >= 2 && s[0] == 'H' && n <= 12) {
        int number = 0;
        for (int i = 1; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return LabelIgnored;
            number = number * 10 + (s[i] - '0');
            if (number > 23)
                return LabelIgnored;
        }
        if (number >= 1)
            return 5 + number;
    }
    return LabelIgnored;
}

// A signed 32-bit decimal number; 0 for anything else.
double parseValue(const char* s, int n)
{
    int i = 0;
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == n)
        return 0;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return 0;
        magnitude = magnitude * 10 + (s[i] - '0');
        if (magnitude > qint64(2147483648LL))
            return 0;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > qint64(2147483647LL))
        return 0;
    return double(value);
}

} // namespace

KyVictronEdReader::KyVictronEdReader() = default;

KyVictronEdReader::~KyVictronEdReader() = default;

void KyVictronEdReader::reset()
{
    m_state = Between;
    m_sum = 0;
    m_labelLength = 0;
    m_valueLength = 0;
    m_fieldCount = 0;
    m_lastByte = 0;
    m_inSync = false;
    m_record.reset();
}

int KyVictronEdReader::feed(const char* data, int size, KyTimerBase* clock,
                            QVector<KyReference<KyVictronEdData>>& out)
{
    m_clock = clock;
    m_out = &out;
    m_failedNow = 0;
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        switch (m_state) {
        case Between:
            if (c == '\r' || c == '\n') {
                m_state = Label;
                m_sum = uchar(c);
                m_labelLength = 0;
                m_fieldCount = 0;
            } else if (c == ':') {
                m_stateBeforeHex = Between;
                m_state = Hex;
                continue;
            }
            break;
        case Label:
            if (c == '\t') {
                m_sum += uchar(c);
                if (labelCode(m_label, m_labelLength) == LabelChecksum) {
                    m_state = ChecksumByte;
                } else {
                    m_state = Value;
                    m_valueLength = 0;
                }
            } else if (c == '\r' && m_labelLength == 0 && m_lastByte == '\n') {
                // An empty line never occurs inside a block: what came
                // before was no block (noise ending in a line end), and a
                // block starts here.
                m_sum = uchar(c);
                m_fieldCount = 0;
            } else if (c == '\r' || c == '\n') {
                // A line without a TAB: dropped.
                m_sum += uchar(c);
                m_labelLength = 0;
            } else if (c == ':' && m_labelLength == 0) {
                m_stateBeforeHex = Label;
                m_state = Hex;
                continue;
            } else if (m_labelLength == MaxLabel) {
                failBlock();
            } else {
                m_sum += uchar(c);
                m_label[m_labelLength++] = c;
            }
            break;
        case Value:
            if (c == '\r' || c == '\n') {
                m_sum += uchar(c);
                m_state = Label;
                endLine(); // may fail the block
                m_labelLength = 0;
            } else if (m_valueLength == MaxValue) {
                failBlock();
            } else {
                m_sum += uchar(c);
                m_value[m_valueLength++] = c;
            }
            break;
        case ChecksumByte:
            m_sum += uchar(c);
            endBlock((m_sum & 0xFFu) == 0);
            break;
        case Hex:
            if (c == '\n')
                m_state = m_stateBeforeHex;
            continue; // not a byte of any block
        }
        m_lastByte = c;
    }
    m_out = nullptr;
    return m_failedNow;
}

void KyVictronEdReader::endLine()
{
    // The line without white space at either end: the label's start, the
    // value's end.
    int valueLength = m_valueLength;
    while (valueLength > 0 && isBlank(m_value[valueLength - 1]))
        --valueLength;
    if (valueLength == 0 || std::memchr(m_value, '\t', size_t(valueLength)))
        return;
    int labelStart = 0;
    while (labelStart < m_labelLength && isBlank(m_label[labelStart]))
        ++labelStart;
    const int code = labelCode(m_label + labelStart, m_labelLength - labelStart);
    if (code == LabelIgnored)
        return;
    if (m_fieldCount == MaxFields) {
        failBlock();
        return;
    }
    Field& f = m_fields[m_fieldCount++];
    f.index = code;
    f.value = code == LabelPid ? 0 : parseValue(m_value, valueLength);
    // The moment the record is stamped with: when its "H18" line was read.
    f.time = code == IndexH18 && m_clock ? m_clock->elapsedInUs() : 0;
}

void KyVictronEdReader::failBlock()
{
    endBlock(false);
}

void KyVictronEdReader::endBlock(bool good)
{
    m_state = Between;
    const int fieldCount = m_fieldCount;
    m_fieldCount = 0;
    if (!good) {
        // The first block after a reset usually starts mid-way: only once
        // the reader has seen a good block is a failure a corrupt block.
        if (m_inSync) {
            ++m_failedBlocks;
            ++m_failedNow;
            m_lastFailedSum = int(m_sum & 0xFFu);
        }
        m_record.reset();
        return;
    }
    m_inSync = true;
    bool complete = false;
    for (int i = 0; i < fieldCount; ++i) {
        const Field& f = m_fields[i];
        if (!m_record) {
            if (f.index != LabelPid)
                continue;
            m_record = new KyVictronEdData(0);
        }
        if (f.index >= 0) {
            m_record->setRawValue(f.index, f.value);
            if (f.index == IndexH18) {
                m_record->setTimeStampInUs(f.time);
                complete = true;
            }
        }
    }
    // Out at the end of the good block that held "H18", the record's values
    // being those of good blocks only.
    if (complete) {
        m_out->append(m_record);
        m_record.reset();
    }
}
