#ifndef KYCANIDTRANSLATOR_H
#define KYCANIDTRANSLATOR_H

#include "kydbc_global.h"
#include "kydbcidtranslator.h"

// The default translator: a frame's identifier (shifted and masked by the
// database, bit 31 for extended frames) is the message identifier; signals
// are read in DBC bit numbering.
class KYDBC_EXPORT KyCANIdTranslator : public KyDBCIdTranslator
{
public:
    KyCANIdTranslator() = default;
    ~KyCANIdTranslator() override;

    // The message itself.
    KyReference<KyDBCMessage> translate(KyDBCMessage* message, KyDBCNetworkNode* sender,
                                        KyDBCNetworkNode* receiver) override;
    KyReference<KyDBCMessage> translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc) override;
    // Reads a 64-bit window at the 8-byte boundary below the start bit.
    // Window bytes missing inside the payload read as 0; a window starting
    // after the payload gives 0; a signal that needs a byte after the payload
    // gives all ones.
    quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const override;
    // Every message with a sender gets the sender's name as its
    // sender/receiver format.
    void map(KyCANDBC* dbc) override;
    bool extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                         quint64& raw) const override;
    void extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList, int count,
                          quint64* raws, bool* present) const override;
};

#endif // KYCANIDTRANSLATOR_H
