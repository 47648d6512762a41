#ifndef KYDBCIDTRANSLATOR_H
#define KYDBCIDTRANSLATOR_H

#include "kydbc_global.h"
#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"
#include "kyreference.h"

#include <QtCore/QByteArray>

class KyCANDBC;
class KySAEData;

// The strategy each database owns to map received frames to its messages,
// to derive message instances for sender and receiver nodes, to extract a
// signal's raw bits from a payload and to prepare a database when installed.
// The database deletes its translator when it is replaced, cleared or
// destroyed.
//
// The frame operations run in the decoding threads.
class KYDBC_EXPORT KyDBCIdTranslator
{
public:
    KyDBCIdTranslator() = default;
    KyDBCIdTranslator(const KyDBCIdTranslator&) = delete;
    KyDBCIdTranslator& operator=(const KyDBCIdTranslator&) = delete;

    // The message instance for a sender and receiver (both may be null).
    virtual KyReference<KyDBCMessage> translate(KyDBCMessage* message, KyDBCNetworkNode* sender,
                                                KyDBCNetworkNode* receiver) = 0;
    // The message of a frame, or null. id comes in as the frame's identifier
    // and holds the identifier of the database message on return.
    virtual KyReference<KyDBCMessage> translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc) = 0;
    // The signal's raw bits (no sign extension).
    virtual quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const = 0;
    // Prepares the database right after installation.
    virtual void map(KyCANDBC* dbc) = 0;
    // Drops decoding state; nothing here.
    virtual void reset();
    virtual ~KyDBCIdTranslator();

    // The decoders' form of the extraction: false when the payload does not
    // hold every bit of the signal (the signal is then not updated from this
    // frame). This default takes calculateRawValue as always present.
    virtual bool extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                                 quint64& raw) const;
    // The same for count signals of a message at once: present[i] and
    // raws[i] as extractRawValue gives them for signalList[i]. One call per
    // frame rather than one per signal; this default asks extractRawValue.
    virtual void extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList,
                                  int count, quint64* raws, bool* present) const;
};

#endif // KYDBCIDTRANSLATOR_H
