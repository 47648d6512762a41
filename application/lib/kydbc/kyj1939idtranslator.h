#ifndef KYJ1939IDTRANSLATOR_H
#define KYJ1939IDTRANSLATOR_H

#include "kydbc_global.h"
#include "kydbcidtranslator.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

class KyDBCMessage;

// SAE J1939 translator. A database message whose source or destination
// address is 0xFE stands for any address; frames are matched by PGN with
// the search order of wildcard ids below, and one clone of the matched
// message is kept per 29-bit identifier (its sender and receiver are the
// nodes of the frame's addresses).
//
// The clone cache is guarded by a mutex and bounded by MaxCachedClones;
// once full, frames of new identifiers decode through the matched database
// message itself (same values, without per-address sender and receiver).
class KYDBC_EXPORT KyJ1939IdTranslator : public KyDBCIdTranslator
{
public:
    static constexpr int MaxCachedClones = 8192;

    KyJ1939IdTranslator() = default;
    ~KyJ1939IdTranslator() override;

    KyReference<KyDBCMessage> translate(KyDBCMessage* message, KyDBCNetworkNode* sender,
                                        KyDBCNetworkNode* receiver) override;
    KyReference<KyDBCMessage> translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc) override;
    quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const override;
    // Creates nodes "Node00" to "NodeFC" for unmapped addresses, sets the
    // database attributes "NetworkSourceDestAddressInfoAvailable" and
    // "KyProtocol" = "J1939", and gives every message its sender and receiver.
    void map(KyCANDBC* dbc) override;
    // Resets every cached clone (their signals emit signalReset).
    void reset() override;
    bool extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                         quint64& raw) const override;
    void extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList, int count,
                          quint64* raws, bool* present) const override;

    int cachedCloneCount() const;

    // The database message that a 29-bit key (bit 31 set) matches by the
    // wildcard search order, or null.
    static KyDBCMessage* search(quint32 key, const KyCANDBC* dbc);
    // Sets the message's sender/receiver format for a source address.
    static void updateSenderReceiverFormat(KyDBCMessage* message, quint32 sourceAddress);

private:
    // Under the mutex: clones message, files it under key and sets its
    // "KYXNetID". Null when the cache is full.
    KyDBCMessage* cacheClone(quint32 key, KyDBCMessage* message);

    mutable QMutex m_mutex;
    QHash<quint32, KyReference<KyDBCMessage>> m_clones;
};

#endif // KYJ1939IDTRANSLATOR_H
