#ifndef KYFLEXRAYIDTRANSLATOR_H
#define KYFLEXRAYIDTRANSLATOR_H

#include "kydbc_global.h"
#include "kydbcidtranslator.h"

#include <QtCore/QHash>

class KyDBCMessage;

// FlexRay translator: frames are found by slot id and cycle counter. A
// message's identifier packs the slot (bits 0-15), the cycle repetition
// (16-23) and the base cycle (24-31) when it carries the attributes
// "flexrayBaseCycle" and "flexrayCycleRepetition"; otherwise the slot is
// bits 0-9, repetition - 1 bits 11-16 and base cycle - 1 bits 17-22.
//
// Little-endian signals name their most significant bit as start bit;
// big-endian ones follow the DBC numbering.
class KYDBC_EXPORT KyFlexRayIdTranslator : public KyDBCIdTranslator
{
public:
    KyFlexRayIdTranslator() = default;
    ~KyFlexRayIdTranslator() override;

    // The slot map key of a slot in a cycle.
    static quint32 slotKey(int cycle, quint32 slot) { return (quint32(cycle) << 16) | (slot & 0xFFFFu); }

    KyReference<KyDBCMessage> translate(KyDBCMessage* message, KyDBCNetworkNode* sender,
                                        KyDBCNetworkNode* receiver) override;
    KyReference<KyDBCMessage> translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc) override;
    quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const override;
    // Files every message under each cycle 0-63 of its base cycle and
    // repetition.
    void map(KyCANDBC* dbc) override;
    bool extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                         quint64& raw) const override;
    void extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList, int count,
                          quint64* raws, bool* present) const override;

    int slotMapSize() const { return m_slotMap.size(); }

private:
    QHash<quint32, KyReference<KyDBCMessage>> m_slotMap;
};

#endif // KYFLEXRAYIDTRANSLATOR_H
