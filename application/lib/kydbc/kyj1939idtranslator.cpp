/*
 * Matches J1939 identifiers to database messages whose priority or addresses may differ, and gives
 * a concrete address pair its own copy of the message. map() prepares the database with nodes for
 * the addresses and links messages to them. For a bus frame, translate() tries the exact
 * identifier, then the cached clones, then search(), and caches a new clone under the full key.
 * Both translate() overloads use the same form of key and share m_clones, which m_mutex guards.
 * The signal readers touch neither.
 */
#include "kyj1939idtranslator.h"

#include "kycandbc.h"
#include "kydbcbits_p.h"
#include "kysaedata.h"

#include <QtCore/QMutexLocker>

#include <typeinfo>

namespace {

constexpr quint32 J1939StatisticFlag = 0x10000u;
constexpr quint32 J1939ExtendedMark = 0x80000000u;
constexpr quint32 PriorityMask = 0x1C000000u; // bits 26-28
constexpr quint32 AnyAddress = 0xFEu;

// Below 240 in bits 16-23, bits 8-15 are a destination address; from 240 on they belong to the
// parameter group and must not be replaced. 0x18EA0017 has 0xEA = 234 and is addressed, 0x18FEF117
// has 0xFE = 254 and is not.
inline bool isPdu1(quint32 id)
{
    return ((id >> 16) & 0xFFu) < 240u;
}

inline quint32 withSourceAddress(quint32 id, quint32 sa)
{
    return (id & ~0xFFu) | (sa & 0xFFu);
}

inline quint32 withDestinationAddress(quint32 id, quint32 da)
{
    return (id & ~0xFF00u) | ((da & 0xFFu) << 8);
}

// The first of base with priorities 0..7 that the database holds.
inline KyDBCMessage* probePriorities(const KyCANDBC* dbc, quint32 base)
{
    // The priority is ORed in, so base must come with bits 26-28 clear. When several priorities
    // exist in the database, the lowest number wins.
    for (quint32 p = 0; p < 8; ++p) {
        if (KyDBCMessage* m = dbc->lookupMessage(base | (p << 26)))
            return m;
    }
    return nullptr;
}

// Exact bit reading: signals anywhere in long (transport protocol)
// payloads, big-endian ones also across 8-byte boundaries.
Q_ALWAYS_INLINE bool readJ1939Signal(const uchar* data, int length, const KyDBCSignal* signal, quint64& raw)
{
    if (signal->isByteOrderLittleEndian())
        return KyDBCBits::extractLittleEndian(data, length, signal->getStartBit(), signal->getNumberOfBits(),
                                              signal->getValueMask(), raw);
    return KyDBCBits::extractBigEndian(data, length, signal->getStartBit(), signal->getNumberOfBits(),
                                       signal->getValueMask(), raw);
}

} // namespace

KyJ1939IdTranslator::~KyJ1939IdTranslator() = default;

// Goes from the closest match to the loosest. For key 0x98EA0017 it tries 0x80EA0017 to 0x9CEA0017
// (any priority), then source 0xFE as in 0x98EA00FE, then destination 0xFE as in 0x98EAFE17, then
// both as in 0x98EAFEFE. Each address pattern is tried with the key's own priority before the
// others. The caller has already tried the exact key.
KyDBCMessage* KyJ1939IdTranslator::search(quint32 key, const KyCANDBC* dbc)
{
    const quint32 base = key & ~PriorityMask;
    if (KyDBCMessage* m = probePriorities(dbc, base))
        return m;
    if (KyDBCMessage* m = dbc->lookupMessage(withSourceAddress(key, AnyAddress)))
        return m;
    if (KyDBCMessage* m = probePriorities(dbc, withSourceAddress(base, AnyAddress)))
        return m;
    // Without a destination address, the remaining patterns would change the parameter group and
    // find a different message.
    if (!isPdu1(key))
        return nullptr;
    if (KyDBCMessage* m = dbc->lookupMessage(withDestinationAddress(key, AnyAddress)))
        return m;
    if (KyDBCMessage* m = probePriorities(dbc, withDestinationAddress(base, AnyAddress)))
        return m;
    const quint32 keyAny = withSourceAddress(withDestinationAddress(key, AnyAddress), AnyAddress);
    if (KyDBCMessage* m = dbc->lookupMessage(keyAny))
        return m;
    return probePriorities(dbc, keyAny & ~PriorityMask);
}

// Builds a text such as "Node17->Node00". An unknown sender is shown by its address, as in
// "SA:17"; without a receiver the arrow part is left out. If neither node is known, or the sender
// is missing and the address is the 0xFE placeholder, the message keeps its present text.
void KyJ1939IdTranslator::updateSenderReceiverFormat(KyDBCMessage* message, quint32 sourceAddress)
{
    KyDBCNetworkNode* sender = message->getSenderNode();
    KyDBCNetworkNode* receiver = message->getReceiverNode();
    if (!sender && !receiver)
        return;
    QString text;
    if (sender)
        text = sender->getName();
    else if ((sourceAddress & 0xFFu) == AnyAddress)
        return;
    else
        text = QString::asprintf("SA:%02x", sourceAddress & 0xFFu);
    if (receiver)
        text += QStringLiteral("->") + receiver->getName();
    message->setSenderReceiverFormat(text);
}

// The caller must hold m_mutex and have checked that key is not cached, since insert would replace
// the entry. The cache owns a reference, which keeps the returned plain pointer valid. At the
// limit nothing is added and null comes back; both callers then hand out the uncloned message.
KyDBCMessage* KyJ1939IdTranslator::cacheClone(quint32 key, KyDBCMessage* message)
{
    if (m_clones.size() >= MaxCachedClones)
        return nullptr;
    KyReference<KyDBCMessage> clone(message->clone());
    m_clones.insert(key, clone);
    clone->setProperty(QStringLiteral("KYXNetID"), static_cast<unsigned long>(key));
    return clone.data();
}

KyReference<KyDBCMessage> KyJ1939IdTranslator::translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc)
{
    if (!frame || !dbc)
        return nullptr;
    // Statistic frames are looked up by their identifier as it stands, without the extended mark
    // or any address matching.
    if (frame->getFlags() & J1939StatisticFlag)
        return KyReference<KyDBCMessage>(dbc->lookupMessage(id));
    const quint32 key = id | J1939ExtendedMark;
    if (KyDBCMessage* m = dbc->lookupMessage(key))
        return KyReference<KyDBCMessage>(m);

    // Exact matches return above without locking. From here the lock is held until the clone has
    // its nodes and text, so another thread cannot find a half-filled clone or create a second one
    // for the same key.
    QMutexLocker lock(&m_mutex);
    auto it = m_clones.constFind(key);
    if (it != m_clones.constEnd())
        return it.value();
    KyDBCMessage* found = search(key, dbc);
    // The last attempt uses the identifier without the extended mark; the result may be null.
    if (!found)
        return KyReference<KyDBCMessage>(dbc->lookupMessage(id));
    id = found->getMessageId();
    KyDBCMessage* clone = cacheClone(key, found);
    if (!clone)
        return KyReference<KyDBCMessage>(found);
    const quint32 sa = key & 0xFFu;
    // Inside the database's read section (KyCANDBC::getMessage): the
    // lookups that take none.
    clone->setSenderNode(dbc->lookupNetworkNode(int(sa)));
    // In the other format this byte is no address, so the receiver that came with the clone stays.
    if (isPdu1(key))
        clone->setReceiverNode(dbc->lookupNetworkNode(int((key >> 8) & 0xFFu)));
    updateSenderReceiverFormat(clone, sa);
    return KyReference<KyDBCMessage>(clone);
}

// Fills the 0xFE placeholders of a message with the station addresses of the given nodes. Message
// 0x98EAFEFE with sender 0x17 and receiver 0x00 gives key 0x98EA0017, the same key a bus frame
// 0x18EA0017 gets, so both ways can share one clone. An address that is already concrete is left
// alone, even when a node is passed.
KyReference<KyDBCMessage> KyJ1939IdTranslator::translate(KyDBCMessage* message, KyDBCNetworkNode* sender,
                                                         KyDBCNetworkNode* receiver)
{
    if (!message)
        return nullptr;
    const quint32 messageId = message->getMessageId();
    quint32 key = messageId | J1939ExtendedMark;
    bool senderReplaced = false;
    bool receiverReplaced = false;
    if ((messageId & 0xFFu) == AnyAddress && sender) {
        key = withSourceAddress(key, quint32(sender->getStationAddress()));
        senderReplaced = true;
    }
    if (isPdu1(messageId) && receiver && ((messageId >> 8) & 0xFFu) == AnyAddress) {
        key = withDestinationAddress(key, quint32(receiver->getStationAddress()));
        receiverReplaced = true;
    }

    QMutexLocker lock(&m_mutex);
    auto it = m_clones.constFind(key);
    if (it != m_clones.constEnd())
        return it.value();
    // Nothing was filled in, so the message itself is the answer and no cache entry is spent on
    // it.
    if (!senderReplaced && !receiverReplaced)
        return KyReference<KyDBCMessage>(message);
    KyDBCMessage* clone = cacheClone(key, message);
    if (!clone)
        return KyReference<KyDBCMessage>(message);
    if (senderReplaced)
        clone->setSenderNode(sender);
    if (receiverReplaced)
        clone->setReceiverNode(receiver);
    updateSenderReceiverFormat(clone, key & 0xFFu);
    return KyReference<KyDBCMessage>(clone);
}

quint64 KyJ1939IdTranslator::calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const
{
    using namespace KyDBCBits;
    if (!signal)
        return 0;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    const uint s = signal->getStartBit();
    if (signal->isByteOrderLittleEndian()) {
        const int b = int(s / 8);
        if (b >= n)
            return 0;
        // Start bit 12 loads from byte 1 and shifts right by 4; the mask then cuts off the bits
        // above the signal.
        return (loadLittleEndian(p, n, b) >> (s % 8)) & signal->getValueMask();
    }
    const int w = int(8 * (s / 64));
    if (w >= n)
        return 0;
    // Moves the signal's lowest bit to bit 0 of a word whose top byte is byte w. Start bit 7 with
    // 16 bits gives 7 - 0 - 16 + 57 = 48, which leaves the first two bytes.
    const int shift = int(s % 8) - int(s & 0x38u) - int(effectiveLength(signal->getNumberOfBits())) + 57;
    return (loadBigEndian(p, n, w) >> (((shift % 64) + 64) % 64)) & signal->getValueMask();
}

bool KyJ1939IdTranslator::extractRawValue(const uchar* data, int length, const KyDBCSignal* signal,
                                          quint64& raw) const
{
    return readJ1939Signal(data, length, signal, raw);
}

void KyJ1939IdTranslator::extractRawValues(const uchar* data, int length, const KyReference<KyDBCSignal>* signalList,
                                           int count, quint64* raws, bool* present) const
{
    // A subclass may read bits its own way: only this class itself takes
    // the loop with the reading inlined.
    if (typeid(*this) != typeid(KyJ1939IdTranslator)) {
        // The qualified call runs the base class version directly; an unqualified one would come
        // back here.
        KyDBCIdTranslator::extractRawValues(data, length, signalList, count, raws, present);
        return;
    }
    for (int i = 0; i < count; ++i)
        present[i] = readJ1939Signal(data, length, signalList[i].data(), raws[i]);
}

void KyJ1939IdTranslator::map(KyCANDBC* dbc)
{
    if (!dbc)
        return;
    dbc->setBoolProperty(QStringLiteral("NetworkSourceDestAddressInfoAvailable"), true);
    const auto messages = dbc->getMessageList();
    dbc->setProperty(QStringLiteral("KyProtocol"), QStringLiteral("J1939"));
    // Nodes must exist before the message loop below, which looks up senders and receivers by
    // address. Addresses that already have a node keep it; the others get one named in hex, such
    // as "Node17" for 23.
    for (int address = 0; address <= 252; ++address) {
        if (dbc->getNetworkNode(address))
            continue;
        KyReference<KyDBCNetworkNode> node(
            new KyDBCNetworkNode(dbc->nextObjectID(), QString::asprintf("Node%02X", address), dbc));
        node->setProperty(QStringLiteral("NmStationAddress"), address);
        node->setProperty(QStringLiteral("Display"), 0);
        dbc->addNetworkNode(node);
        dbc->mapNetworkNode(node, address);
    }
    KyDBCMessage* previous = nullptr;
    for (const auto& message : messages) {
        // The built-in statistics and marker messages are no J1939 traffic.
        if (!message || message.data() == previous || KyCANDBC::isPseudoMessage(message.data()))
            continue;
        previous = message.data();
        const quint32 id = message->getMessageId();
        const quint32 sa = id & 0xFFu;
        // 0xFE stands for an open address, so such a message keeps its sender here and gets a
        // concrete one only in a clone.
        if (sa != AnyAddress)
            message->setSenderNode(dbc->getNetworkNode(int(sa)).data());
        const quint32 da = (id >> 8) & 0xFFu;
        if (isPdu1(id) && da != AnyAddress)
            message->setReceiverNode(dbc->getNetworkNode(int(da)).data());
        updateSenderReceiverFormat(message.data(), sa);
    }
}

// Resets the clones but keeps them cached, so references handed out earlier still match what
// translate() returns. The database's own messages are not touched.
void KyJ1939IdTranslator::reset()
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_clones.constBegin(); it != m_clones.constEnd(); ++it)
        it.value()->reset();
}

int KyJ1939IdTranslator::cachedCloneCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_clones.size();
}
