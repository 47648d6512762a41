/*
 * Finds the message for a FlexRay frame by table lookup and reads signal bits in FlexRay
 * numbering. map() has to run first: it files messages under a key of cycle and slot for the
 * cycles they are sent in, and translate() then only looks up the frame's cycle and id. The signal
 * readers share one inline function and do not use the table.
 */
#include "kyflexrayidtranslator.h"

#include "kycandbc.h"
#include "kydbcbits_p.h"
#include "kysaedata.h"

#include <typeinfo>

namespace {

Q_ALWAYS_INLINE bool readFlexRaySignal(const uchar* data, int length, const KyDBCSignal* signal, quint64& raw)
{
    const uint start = signal->getStartBit();
    const uint bits = KyDBCBits::effectiveLength(signal->getNumberOfBits());
    if (signal->isByteOrderLittleEndian()) {
        // The start bit is the most significant bit: the signal takes bits
        // start - length + 1 .. start.
        if (bits > start + 1)
            return false;
        // Start bit 15 with 12 bits gives 15 - 12 + 1 = 4 as the lowest bit. The check above must
        // come first: the values are unsigned, so start 7 with 9 bits would wrap to a huge
        // position.
        return KyDBCBits::extractLittleEndian(data, length, start - bits + 1, bits, signal->getValueMask(), raw);
    }
    return KyDBCBits::extractBigEndian(data, length, start, bits, signal->getValueMask(), raw);
}

} // namespace

KyFlexRayIdTranslator::~KyFlexRayIdTranslator() = default;

KyReference<KyDBCMessage> KyFlexRayIdTranslator::translate(KyDBCMessage* message, KyDBCNetworkNode*,
                                                           KyDBCNetworkNode*)
{
    return KyReference<KyDBCMessage>(message);
}

KyReference<KyDBCMessage> KyFlexRayIdTranslator::translate(quint32& id, KySAEData* frame, const KyCANDBC*)
{
    if (!frame)
        return nullptr;
    // A cycle and slot with nothing filed give a null reference.
    return m_slotMap.value(slotKey(frame->getCycleCount(), id));
}

bool KyFlexRayIdTranslator::extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                                            quint64& raw) const
{
    return readFlexRaySignal(data, length, signal, raw);
}

void KyFlexRayIdTranslator::extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList,
                                             int count, quint64* raws, bool* present) const
{
    // A subclass may read bits its own way: only this class itself takes
    // the loop with the reading inlined.
    if (typeid(*this) != typeid(KyFlexRayIdTranslator)) {
        KyDBCIdTranslator::extractRawValues(data, length, signalList, count, raws, present);
        return;
    }
    for (int i = 0; i < count; ++i)
        present[i] = readFlexRaySignal(data, length, signalList[i].data(), raws[i]);
}

quint64 KyFlexRayIdTranslator::calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const
{
    if (!signal)
        return 0;
    quint64 raw = 0;
    // A result of 0 can mean an unreadable signal or a real zero; extractRawValue() tells them
    // apart.
    if (!extractRawValue(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), signal, raw))
        return 0;
    return raw;
}

void KyFlexRayIdTranslator::map(KyCANDBC* dbc)
{
    m_slotMap.clear();
    if (!dbc)
        return;
    const auto messages = dbc->getMessageList();
    for (const auto& message : messages) {
        // The built-in statistics and marker messages are no FlexRay frames.
        if (!message || KyCANDBC::isPseudoMessage(message.data()))
            continue;
        const quint32 id = message->getMessageId();
        quint32 slot;
        int repetition;
        int baseCycle;
        if (message->hasProperty(QStringLiteral("flexrayBaseCycle"))
            && message->hasProperty(QStringLiteral("flexrayCycleRepetition"))) {
            // 0x01040005 gives slot 5, repetition 4, base cycle 1.
            slot = id & 0xFFFFu;
            repetition = int((id >> 16) & 0xFFu);
            baseCycle = int((id >> 24) & 0xFFu);
            // A zero repetition would divide by zero in the modulo below.
            if (repetition == 0 || repetition > 64)
                continue;
        } else {
            slot = id & 0x3FFu;
            repetition = int((id >> 11) & 0x3Fu) + 1;
            baseCycle = int((id >> 17) & 0x3Fu) + 1;
        }
        for (int cycle = 0; cycle < 64; ++cycle) {
            // Base cycle 1 with repetition 4 files cycles 1, 5 and so on up to 61. Negative
            // differences count too: base 5 also matches cycle 1, as -4 % 4 is 0. When two
            // messages share a key, the later one replaces the earlier.
            if ((cycle - baseCycle) % repetition == 0)
                m_slotMap.insert(slotKey(cycle, slot), message);
        }
    }
}
