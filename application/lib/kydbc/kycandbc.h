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
#include <memory>
#include <thread>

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
// Message and node maps iterate in identifier and name order. A reader fills
// a database of its own on the loading thread; replaceContent then hands
// that content to the database the sources and presenters hold. Decoders
// read it from their threads: the lookups and KyDBCMessage's decoding each
// hold a ReadSection for their span, and replaceContent waits for those.
// The writers (addMessage, addNetworkNode, mapNetworkNode, setTranslator,
// the attribute setters of the database itself) are for a database being
// filled, which no decoder uses yet; the attribute getters of the database
// itself are for the GUI thread.
class KYDBC_EXPORT KyCANDBC : public KyDBCObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ getMessages NOTIFY messageMapChanged)
    Q_PROPERTY(QVariantList nodes READ getNodes NOTIFY networkNodeMapChanged)
public:
    KyCANDBC();

    // A database is never cloned: null.
    KyDBCObject* clone() override { return nullptr; }

    // --- Decoders and the replacement of the content ----------------------
    // Held for the span of one lookup or one decode, never across a Qt
    // signal or a call out of this library: replaceContent waits until no
    // section of the database is held, and new sections wait while it
    // replaces. Sections do not nest. Any thread.
    class ReadSection
    {
    public:
        explicit ReadSection(const KyCANDBC* dbc) : m_dbc(dbc)
        {
            for (;;) {
                m_dbc->m_readers.fetch_add(1);
                if (!m_dbc->m_replacing.load())
                    return;
                m_dbc->m_readers.fetch_sub(1);
                while (m_dbc->m_replacing.load(std::memory_order_acquire))
                    std::this_thread::yield();
            }
        }
        ~ReadSection() { m_dbc->m_readers.fetch_sub(1, std::memory_order_release); }
        ReadSection(const ReadSection&) = delete;
        ReadSection& operator=(const ReadSection&) = delete;

    private:
        const KyCANDBC* m_dbc;
    };

    // Takes over everything source was filled with: messages, nodes, node
    // numbers, attributes, translator, identifier mask and shift and object
    // id counter. source gets this database's previous content and releases
    // it with itself. Name, long name, comment and the symbol switch stay.
    // Decoders see the old content or the new one, never a mix or an empty
    // database; messages they still hold from the old content go on
    // decoding with the new translator. source must be used by no other
    // thread. Emits messageMapChanged and networkNodeMapChanged. GUI thread.
    void replaceContent(KyCANDBC* source);

    // --- Messages ---------------------------------------------------------
    // Enters the message under its identifier and emits messageMapChanged;
    // an identifier already present keeps its first message (logged).
    void addMessage(KyReference<KyDBCMessage> message);
    // The message under the identifier, or null.
    KyReference<KyDBCMessage> getMessage(ulong id) const;
    // The message of a received frame through the translator, or null.
    KyReference<KyDBCMessage> getMessage(KySAEData* frame) const;
    bool hasMessageID(ulong id) const;
    // The message under the identifier without taking a reference, null
    // when none: for the translators inside a ReadSection and for the GUI
    // thread.
    KyDBCMessage* lookupMessage(quint32 id) const { return m_messageHash.value(id, nullptr); }
    // The first message, in map order, with exactly this name; null when none.
    KyReference<KyDBCMessage> getMessageMatching(const QString& name) const;
    // In the message under id, the first signal of that name; null when none.
    KyReference<KyDBCSignal> getSignalMatching(ulong id, const QString& name) const;
    // The signal named by a signal key "[sender,receiver]Message.Signal".
    KyReference<KyDBCSignal> getSignalMatching(const QString& key) const;
    // All entries (pseudo-messages included, the statistics message once per
    // identifier), in map order.
    QList<KyReference<KyDBCMessage>> getMessageList() const;
    QList<quint32> getMessageIDList() const;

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
    KyReference<KyDBCNetworkNode> getNetworkNode(const QString& name) const;
    KyReference<KyDBCNetworkNode> getNetworkNode(int number) const;
    // The node under the number without a reference, null when none: for
    // the translators inside a ReadSection and for the GUI thread.
    KyDBCNetworkNode* lookupNetworkNode(int number) const { return m_nodeNumberMap.value(number).data(); }
    Q_INVOKABLE KyDBCNetworkNode* getNodeByName(const QString& name) const;
    QList<KyReference<KyDBCNetworkNode>> getNetworkNodes() const;
    Q_INVOKABLE QVariantList getNodes() const;

    // --- Identifiers and translation --------------------------------------
    // Returns the counter, then increments it. Any thread.
    uint nextObjectID() { return m_nextObjectId.fetch_add(1, std::memory_order_relaxed); }
    void setIDMaskAndShift(ulong mask, uint shift)
    {
        m_idMask = quint32(mask);
        m_idShift = shift;
    }
    quint32 getIDMask() const { return m_idMask; }
    quint32 getIDShift() const { return m_idShift; }
    // Installs the translator (deleting the previous one unless it is the
    // same) and lets it map this database. Must not be null. For a database
    // being filled.
    void setTranslator(KyDBCIdTranslator* translator);
    // For the decoders inside a ReadSection and for the GUI thread.
    KyDBCIdTranslator* getTranslator() const { return m_translator.get(); }
    // The installed translator's raw-bit extraction.
    quint64 calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const;

    // When set, decoding never replaces values by value-table texts.
    bool getDisableSymbolTranslation() const { return m_disableSymbolTranslation; }
    void setDisableSymbolTranslation(bool disable) { m_disableSymbolTranslation = disable; }

    // --- Lifecycle --------------------------------------------------------
    // attachProject on every message-map entry.
    void attachProject(KyProject* project);
    // reset on every message-map entry, then the translator's reset.
    void reset();
    // Empties the database back to its built-in entries: a new CAN
    // translator, no attributes, messages or nodes, object ids from 0. Name,
    // comments, mask and shift and the symbol switch stay. Replaces the
    // content as replaceContent does. GUI thread.
    void clear();

    // Counts the users that decode with the database for a span of their
    // own (an export): acquireUse on start, releaseUse at the end. A
    // reload or removal can ask isInUse first. Any thread.
    void acquireUse() { m_users.fetch_add(1); }
    void releaseUse() { m_users.fetch_sub(1); }
    bool isInUse() const { return m_users.load() > 0; }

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
    KyReference<KyDBCMessage> messageMatching(const QString& name) const;

    // Ordered map for listing; hash for the per-frame lookup.
    QMap<quint32, KyReference<KyDBCMessage>> m_messageMap;
    QHash<quint32, KyDBCMessage*> m_messageHash;
    QMap<QString, KyReference<KyDBCNetworkNode>> m_nodeMap;
    QHash<int, KyReference<KyDBCNetworkNode>> m_nodeNumberMap;
    quint32 m_idMask = 0xFFFFFFFFu;
    quint32 m_idShift = 0;
    // Owned; shared only with reset(), which resets it outside its section.
    std::shared_ptr<KyDBCIdTranslator> m_translator;
    std::atomic<uint> m_nextObjectId {0};
    bool m_disableSymbolTranslation = false;
    // Sections held (ReadSection) and whether replaceContent runs.
    mutable std::atomic<int> m_readers {0};
    std::atomic<bool> m_replacing {false};
    std::atomic<int> m_users {0};
};

#endif // KYCANDBC_H
