#ifndef KYCANDBC_H
#define KYCANDBC_H

#include "kydbc_global.h"
#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcobject.h"
#include "kydbcsignal.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <atomic>

class KyDBCIdTranslator;
class KyProject;
class KySAEData;

// One network database: messages by identifier, nodes by name and by
// number, the identifier translator that maps received frames to messages,
// and a few database-wide switches.
//
// Every database also holds the built-in node "Pelkora", the statistics
// message under 0xC0000001 to 0xC0000006 and the marker message under
// 0xC1000100.
//
// Message and node maps iterate in identifier and name order. The model has
// no lock: readers fill it on the loading thread; decoders then only read it
// from their threads.
class KYDBC_EXPORT KyCANDBC : public KyDBCObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ getMessages NOTIFY messageMapChanged)
    Q_PROPERTY(QVariantList nodes READ getNodes NOTIFY networkNodeMapChanged)
public:
    KyCANDBC();

    // A database is never cloned: null.
    KyDBCObject* clone() override { return nullptr; }

    // --- Messages ---------------------------------------------------------
    // Enters the message under its identifier and emits messageMapChanged;
    // an identifier already present keeps its first message (logged).
    void addMessage(KyReference<KyDBCMessage> message);
    // The message under the identifier, or null.
    KyReference<KyDBCMessage> getMessage(ulong id) const;
    // The message of a received frame through the translator, or null.
    KyReference<KyDBCMessage> getMessage(KySAEData* frame) const;
    bool hasMessageID(ulong id) const { return m_messageHash.contains(quint32(id)); }
    // The message under the identifier without taking a reference (for the
    // translators' per-frame lookups); null when none.
    KyDBCMessage* lookupMessage(quint32 id) const { return m_messageHash.value(id, nullptr); }
    // The first message, in map order, with exactly this name; null when none.
    KyReference<KyDBCMessage> getMessageMatching(const QString& name) const;
    // In the message under id, the first signal of that name; null when none.
    KyReference<KyDBCSignal> getSignalMatching(ulong id, const QString& name) const;
    // The signal named by a signal key "[sender,receiver]Message.Signal".
    KyReference<KyDBCSignal> getSignalMatching(const QString& key) const;
    // All entries (pseudo-messages included, the statistics message once per
    // identifier), in map order.
    QList<KyReference<KyDBCMessage>> getMessageList() const { return m_messageMap.values(); }
    QList<quint32> getMessageIDList() const { return m_messageMap.keys(); }

    Q_INVOKABLE KyDBCMessage* getMessageById(ulong id) const;
    Q_INVOKABLE KyDBCMessage* getMessageByName(const QString& name) const;
    // Messages of class exactly KyDBCMessage (no pseudo-messages).
    Q_INVOKABLE QVariantList getMessages() const;
    Q_INVOKABLE QVariantList getMessagesBySender(KyDBCNetworkNode* node) const;

    // The built-in statistics and marker messages (no bus traffic).
    static bool isPseudoMessage(const KyDBCMessage* message);

    // --- Nodes ------------------------------------------------------------
    // Enters the node under its name (replacing) and emits
    // networkNodeMapChanged.
    void addNetworkNode(KyReference<KyDBCNetworkNode> node);
    // Enters the node under a number (replacing); no signal.
    void mapNetworkNode(KyReference<KyDBCNetworkNode> node, int number);
    KyReference<KyDBCNetworkNode> getNetworkNode(const QString& name) const { return m_nodeMap.value(name); }
    KyReference<KyDBCNetworkNode> getNetworkNode(int number) const { return m_nodeNumberMap.value(number); }
    Q_INVOKABLE KyDBCNetworkNode* getNodeByName(const QString& name) const;
    QList<KyReference<KyDBCNetworkNode>> getNetworkNodes() const { return m_nodeMap.values(); }
    Q_INVOKABLE QVariantList getNodes() const;

    // --- Identifiers and translation --------------------------------------
    // Returns the counter, then increments it.
    uint nextObjectID() { return m_nextObjectId++; }
    void setIDMaskAndShift(ulong mask, uint shift)
    {
        m_idMask = quint32(mask);
        m_idShift = shift;
    }
    quint32 getIDMask() const { return m_idMask; }
    quint32 getIDShift() const { return m_idShift; }
    // Installs the translator (deleting the previous one unless it is the
    // same) and lets it map this database. Must not be null.
    void setTranslator(KyDBCIdTranslator* translator);
    KyDBCIdTranslator* getTranslator() const { return m_translator; }
    // The installed translator's raw-bit extraction.
    quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const;

    // When set, decoding never replaces values by value-table texts.
    bool getDisableSymbolTranslation() const { return m_disableSymbolTranslation; }
    void setDisableSymbolTranslation(bool disable) { m_disableSymbolTranslation = disable; }

    // --- Use by decoders off the live path --------------------------------
    // Iterators of exports and searches hold the database in use while they
    // decode; a reload is refused meanwhile. Any thread.
    void acquireUse() { m_useCount.fetch_add(1); }
    void releaseUse() { m_useCount.fetch_sub(1); }
    bool isInUse() const { return m_useCount.load() > 0; }

    // --- Lifecycle --------------------------------------------------------
    // attachProject on every message-map entry.
    void attachProject(KyProject* project);
    // reset on every message-map entry, then the translator's reset.
    void reset();
    // Empties the database back to its built-in entries: a new CAN
    // translator, no attributes, messages or nodes, object ids from 0. Name,
    // comments, mask and shift and the symbol switch stay.
    void clear();


signals:
    void messageMapChanged();
    void networkNodeMapChanged();

protected:
    ~KyCANDBC() override;
    KyCANDBC* attributeDatabase() const override;
    KyDBCProperty::Type attributeType() const override { return KyDBCProperty::Network; }

private:
    void initializeMessageMap();
    void insertMessage(quint32 id, const KyReference<KyDBCMessage>& message);

    // Ordered map for listing; hash for the per-frame lookup.
    QMap<quint32, KyReference<KyDBCMessage>> m_messageMap;
    QHash<quint32, KyDBCMessage*> m_messageHash;
    QMap<QString, KyReference<KyDBCNetworkNode>> m_nodeMap;
    QHash<int, KyReference<KyDBCNetworkNode>> m_nodeNumberMap;
    quint32 m_idMask = 0xFFFFFFFFu;
    quint32 m_idShift = 0;
    KyDBCIdTranslator* m_translator = nullptr; // owned
    uint m_nextObjectId = 0;
    bool m_disableSymbolTranslation = false;
    std::atomic<int> m_useCount {0};
};

#endif // KYCANDBC_H
