#ifndef KYMQTTIDTRANSLATOR_H
#define KYMQTTIDTRANSLATOR_H

#include "kydbcidtranslator.h"
#include "kymqtt_global.h"

// The translator of MQTT signal databases. A record's id (the topic id of
// its topic) is the message id as it is; a signal's raw value is the whole
// bytes from byte start bit / 8 on, number of bits / 8 of them, read as an
// unsigned little-endian integer and ANDed with the value mask. Bits within
// a byte are not addressed: a start bit of 12 reads from byte 1. A signal
// whose last byte lies past the payload reads as 0. The message's content
// kind is not consulted: every payload is read by this byte rule.
//
// No state: any thread.
class KYMQTT_EXPORT KyMQTTIdTranslator : public KyDBCIdTranslator
{
public:
    KyMQTTIdTranslator() = default;
    ~KyMQTTIdTranslator() override;

    // The message itself; nodes play no part.
    KyReference<KyDBCMessage> translate(KyDBCMessage* message, KyDBCNetworkNode* sender,
                                        KyDBCNetworkNode* receiver) override;
    // The database's message under id, unchanged (no mask, shift or flags);
    // null when none.
    KyReference<KyDBCMessage> translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc) override;
    quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const override;
    // Messages with a sender show the sender's name; MQTT databases have
    // none, so nothing changes for them.
    void map(KyCANDBC* dbc) override;
    // Always present: a signal past the payload decodes to 0.
    bool extractRawValue(const uchar* data, int length, const KyDBCSignal* signal, quint64& raw) const override;
    void extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList, int count,
                          quint64* raws, bool* present) const override;
};

#endif // KYMQTTIDTRANSLATOR_H
