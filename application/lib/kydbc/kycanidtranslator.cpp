#include "kycanidtranslator.h"

#include "kycandbc.h"
#include "kydbcbits_p.h"
#include "kysaedata.h"

#include <cstring>
#include <typeinfo>

namespace {

constexpr quint32 ExtendedFlag = 0x4u;
constexpr quint32 StatisticFlag = 0x10000u;
constexpr quint32 ExtendedMark = 0x80000000u;

// The raw value as the 64-bit window read gives it; complete tells whether
// every bit of the signal lies inside the payload.
Q_ALWAYS_INLINE quint64 extractWindow(const uchar* p, int n, const KyDBCSignal* signal, bool& complete)
{
    using namespace KyDBCBits;
    const uint s = signal->getStartBit();
    const uint length = effectiveLength(signal->getNumberOfBits());
    const quint64 mask = signal->getValueMask();
    const int w = int(8 * (s / 64));
    if (w >= n) {
        complete = false;
        return 0;
    }
    if (signal->isByteOrderLittleEndian()) {
        const uint b = s % 64;
        const quint64 v = loadLittleEndian(p, n, w);
        const uint last = littleEndianLastByte(s, length);
        if (b + length <= 64) {
            complete = last < uint(n);
            return (v >> b) & mask;
        }
        if (last >= uint(n)) {
            complete = false;
            return ~quint64(0);
        }
        complete = true;
        const quint64 high = loadLittleEndian(p, n, w + 8);
        return ((v >> b) | (high << (64 - b))) & mask;
    }
    const int r = int(s % 8) - 8 * int((s % 64) / 8) - int(length) + 57;
    if (r < 0) {
        // The signal runs on past the window, over up to nine bytes: read
        // exactly, without dropping its top byte out of 64 bits.
        quint64 raw = 0;
        complete = extractBigEndian(p, n, s, length, mask, raw);
        return complete ? raw : ~quint64(0);
    }
    complete = bigEndianLastByte(s, length) < uint(n);
    return (loadBigEndian(p, n, w) >> r) & mask;
}

} // namespace

KyCANIdTranslator::~KyCANIdTranslator() = default;

KyReference<KyDBCMessage> KyCANIdTranslator::translate(KyDBCMessage* message, KyDBCNetworkNode*,
                                                       KyDBCNetworkNode*)
{
    return KyReference<KyDBCMessage>(message);
}

KyReference<KyDBCMessage> KyCANIdTranslator::translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc)
{
    if (!frame || !dbc)
        return nullptr;
    const quint32 flags = frame->getFlags();
    if (flags & StatisticFlag)
        return KyReference<KyDBCMessage>(dbc->lookupMessage(id));
    id = (id >> dbc->getIDShift()) & dbc->getIDMask();
    if (flags & ExtendedFlag)
        id |= ExtendedMark;
    KyDBCMessage* message = dbc->lookupMessage(id);
    if (!message && (id & ExtendedMark)) {
        id &= ~ExtendedMark;
        message = dbc->lookupMessage(id);
    }
    return KyReference<KyDBCMessage>(message);
}

quint64 KyCANIdTranslator::calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const
{
    if (!signal)
        return 0;
    bool complete = false;
    return extractWindow(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), signal, complete);
}

bool KyCANIdTranslator::extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                                        quint64& raw) const
{
    bool complete = false;
    raw = extractWindow(data, length, signal, complete);
    return complete;
}

void KyCANIdTranslator::extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList,
                                         int count, quint64* raws, bool* present) const
{
    // A subclass may read bits its own way: only this class itself takes
    // the loop with the reading inlined.
    if (typeid(*this) != typeid(KyCANIdTranslator)) {
        KyDBCIdTranslator::extractRawValues(data, length, signalList, count, raws, present);
        return;
    }
    // The first 64 bits of the payload read once in each byte order: a
    // signal inside them is a shift (kept by the signal) and a mask of one
    // (as extractWindow takes it, and complete, since 8 bytes are there).
    quint64 intel = 0;
    quint64 motorola = 0;
    const bool wholeWord = length >= 8;
    if (wholeWord) {
        std::memcpy(&intel, data, 8);
        motorola = qFromBigEndian(intel);
        intel = qFromLittleEndian(intel);
    }
    for (int i = 0; i < count; ++i) {
        const KyDBCSignal* signal = signalList[i].data();
        const int shift = signal->getFirstWordShift();
        if (wholeWord && shift >= 0) {
            raws[i] = ((signal->isByteOrderLittleEndian() ? intel : motorola) >> shift) & signal->getValueMask();
            present[i] = true;
            continue;
        }
        bool complete = false;
        raws[i] = extractWindow(data, length, signal, complete);
        present[i] = complete;
    }
}

void KyCANIdTranslator::map(KyCANDBC* dbc)
{
    if (!dbc)
        return;
    const auto messages = dbc->getMessageList();
    for (const auto& message : messages) {
        if (message && message->getSenderNode())
            message->setSenderReceiverFormat(message->getSenderNode()->getName());
    }
}
