// The signal database object model: built-in entries, maps, ordering,
// signal keys, attributes, byte-order conversion, clones and bounds-checked
// index access.

#include "kycanmarkersmessage.h"
#include "kycanstatisticsmessage.h"
#include "kycanidtranslator.h"
#include "kydbctesthelpers.h"

#include <QtTest/QtTest>

#include <atomic>
#include <thread>

namespace {

// Set when a translator was deleted while a thread was still inside it.
std::atomic<bool> g_deletedInUse { false };

// The CAN translator, counting the threads inside its frame operations and
// staying in them a little, so that a deletion under their feet is seen.
class KyInUseTranslator : public KyCANIdTranslator
{
public:
    // Runs before the counters and the base class are destroyed, so the count is still readable.
    // It sets a flag instead of failing on the spot because the last reference may be dropped on
    // any thread; the test reads the flag after joining its threads.
    ~KyInUseTranslator() override
    {
        if (m_inUse.load() != 0)
            g_deletedInUse = true;
    }
    // The guard is destroyed after the base call has produced its result, so the whole lookup
    // counts as being inside.
    KyReference<KyDBCMessage> translate(quint32& id, KySAEData* frame, const KyCANDBC* dbc) override
    {
        const Use use(this);
        return KyCANIdTranslator::translate(id, frame, dbc);
    }
    bool extractRawValue(const uchar* data, int length, const KyDBCSignal* signal, quint64& raw) const override
    {
        const Use use(this);
        return KyCANIdTranslator::extractRawValue(data, length, signal, raw);
    }

private:
    // Scope guard: the count goes up on construction and down on destruction, which keeps it
    // balanced however the guarded call returns.
    struct Use
    {
        explicit Use(const KyInUseTranslator* t) : t(t)
        {
            // Counted before the delay starts, so that a deletion during the delay is seen too.
            t->m_inUse.fetch_add(1);
            for (int i = 0; i < 5000; ++i) // some microseconds inside
                t->m_spin.fetch_add(1, std::memory_order_relaxed);
        }
        ~Use() { t->m_inUse.fetch_sub(1); }
        // A plain pointer that does not extend the translator's life; an owning one would hide the
        // very deletion this class is meant to detect.
        const KyInUseTranslator* t;
    };
    // Mutable because extractRawValue() is const, and atomic because two threads decode through
    // the same translator at once.
    mutable std::atomic<int> m_inUse { 0 };
    // Just gives the delay loop something to do; its value is not read. Atomic signed arithmetic
    // wraps, so long runs may overflow it without undefined behaviour.
    mutable std::atomic<int> m_spin { 0 };
};

} // namespace

// Each slot works on a fresh database, since Qt Test calls init() before and cleanup() after every
// test function and every data row. Besides m_dbc, the one piece of shared state is the global
// deletion flag, which the threaded test resets itself. Slots ending in _data supply the rows for
// the slot of the same name.
class TestKyDBCModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDatabaseHoldsBuiltInEntries();
    void clearRestoresBuiltInEntries();
    void replaceContentHandsObjectsOver();
    void replaceContentWhileDecoding();
    void duplicateMessageIsRefused();
    void addSignalKeepsNameOrder();
    void indexAccessIsBoundsChecked();
    void signalKeys();
    void signalLookupByKey_data();
    void signalLookupByKey();
    void layoutSettersNotify();
    void valueMask_data();
    void valueMask();
    void byteOrderConversion();
    void typedAttributes();
    void stationAddress();
    void trackChangeCount();
    void firstCloneForwards();
    void cloneDecodedInWorkerReachesOwnerThread();
    void destroyedOwnersAreForgotten();

private:
    // Tests may drop this reference early to see what remains of objects they still hold;
    // cleanup() then just assigns null again.
    KyReference<KyCANDBC> m_dbc;
};

void TestKyDBCModel::init()
{
    m_dbc = new KyCANDBC();
}

// Also runs after a failed test, so a database left half changed does not reach the next one.
void TestKyDBCModel::cleanup()
{
    m_dbc = nullptr;
}

void TestKyDBCModel::newDatabaseHoldsBuiltInEntries()
{
    QCOMPARE(m_dbc->getName(), QStringLiteral("<unnamed>"));
    const auto list = m_dbc->getMessageList();
    QCOMPARE(list.size(), 7);
    // The list is compared in order, so ids are expected in ascending order. Seven ids stand for
    // two message objects: six lead to the statistics message and one to the marker message.
    QCOMPARE(m_dbc->getMessageIDList(),
             QList<quint32>({ 0xC0000001u, 0xC0000002u, 0xC0000003u, 0xC0000004u, 0xC0000005u, 0xC0000006u,
                              0xC1000100u }));
    KyDBCMessage* statistics = m_dbc->getMessageById(0xC0000001u);
    QVERIFY(qobject_cast<KyCANStatisticsMessage*>(statistics));
    for (quint32 id = 0xC0000002u; id <= 0xC0000006u; ++id)
        QCOMPARE(m_dbc->getMessageById(id), statistics);
    QVERIFY(!m_dbc->getMessageById(0xC0000007u));
    KyDBCMessage* markers = m_dbc->getMessageById(0xC1000100u);
    QCOMPARE(markers->getName(), QStringLiteral("MarkerInfo"));
    // The id the marker message is listed under, 0xC1000100, differs from the id it reports, so
    // the map key cannot be derived from the message.
    QCOMPARE(markers->getMessageId(), 0xC1000064u);
    // getMessages() leaves the built-in entries out, while getMessageList() above includes them.
    QVERIFY(m_dbc->getMessages().isEmpty());
    QVERIFY(m_dbc->getNetworkNode(QStringLiteral("Pelkora")));
    QCOMPARE(statistics->getSenderNode(), m_dbc->getNodeByName(QStringLiteral("Pelkora")));
    // Node, statistics message and six signals, marker message and one signal.
    QCOMPARE(m_dbc->nextObjectID(), 10u);
}

void TestKyDBCModel::clearRestoresBuiltInEntries()
{
    kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "S", 0, 8, true } });
    m_dbc->setProperty(QStringLiteral("BusType"), QStringLiteral("CAN"));
    // Takes an id from the database's counter, which makes the check of nextObjectID() at the end
    // meaningful.
    m_dbc->addNetworkNode(new KyDBCNetworkNode(m_dbc->nextObjectID(), QStringLiteral("ECU"), m_dbc.data()));
    m_dbc->setName(QStringLiteral("kept"));
    // The spies start after the set-up, so they count the notifications of clear() alone.
    QSignalSpy messages(m_dbc.data(), &KyCANDBC::messageMapChanged);
    QSignalSpy nodes(m_dbc.data(), &KyCANDBC::networkNodeMapChanged);
    m_dbc->clear();
    // One notification for the whole operation, not one for each entry removed or restored.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(nodes.count(), 1);
    QCOMPARE(m_dbc->getMessageList().size(), 7);
    QVERIFY(!m_dbc->hasMessageID(0x10));
    // The added node is gone and the built-in one is back.
    QCOMPARE(m_dbc->getNetworkNodes().size(), 1);
    QCOMPARE(m_dbc->getPropertyCount(), 0);
    // The name belongs to the database and not to its content, so clear() leaves it, as
    // replaceContent() does below.
    QCOMPARE(m_dbc->getName(), QStringLiteral("kept"));
    // The id counter restarts as well, giving the same next id as in a new database.
    QCOMPARE(m_dbc->nextObjectID(), 10u);
}

// A database filled on its own hands its content over: the objects belong
// to the database that took them, also once the filled one is gone, and a
// message held from the previous content still decodes.
void TestKyDBCModel::replaceContentHandsObjectsOver()
{
    // Held across the replacement to show that a message from the old content stays usable.
    KyReference<KyDBCMessage> previous = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("Old"), { { "S", 0, 8, true } });
    m_dbc->setName(QStringLiteral("kept"));
    KyReference<KyCANDBC> filled(new KyCANDBC());
    KyReference<KyDBCNetworkNode> ecu(new KyDBCNetworkNode(filled->nextObjectID(), QStringLiteral("ECU"), filled.data()));
    filled->addNetworkNode(ecu);
    filled->mapNetworkNode(ecu, 5);
    KyReference<KyDBCMessage> next = kyAddMessage(filled.data(), 0x20, QStringLiteral("New"), { { "T", 8, 8, true } });
    next->setSenderNode(ecu.data());
    filled->setProperty(QStringLiteral("BusType"), QStringLiteral("CAN"));
    QSignalSpy messages(m_dbc.data(), &KyCANDBC::messageMapChanged);

    m_dbc->replaceContent(filled.data());
    QCOMPARE(messages.count(), 1);
    // The exchange goes both ways: the filled database now holds the old content.
    QVERIFY(filled->hasMessageID(0x10));
    // Released before the checks, so that any back pointer still aimed at it would show up in
    // them.
    filled.reset();

    QCOMPARE(m_dbc->getName(), QStringLiteral("kept"));
    QVERIFY(!m_dbc->hasMessageID(0x10));
    QCOMPARE(m_dbc->getMessage(0x20ul), next);
    QCOMPARE(next->getCANDBC(), m_dbc.data());
    QCOMPARE(ecu->getNetDB(), m_dbc.data());
    // The mapping of address 5 to the node moves along with the node itself.
    QCOMPARE(m_dbc->getNetworkNode(5), ecu);
    // The cast gives both sides of the comparison the same pointer type.
    QCOMPARE(m_dbc->getProperty(QStringLiteral("BusType"))->getParent(), static_cast<KyDBCObject*>(m_dbc.data()));

    KyDBCSignalValueList values = next->createValueList();
    // The signal covers bits 8 to 15, the second byte, so 01 07 decodes to 7.
    next->parse(values, kyCanFrame(0x20, QByteArray::fromHex("0107")).data());
    QCOMPARE(values.at(0)->getValue(), 7.0);
    // The old message points at the surviving database even though its content went to the filled
    // one. It needs this to decode, because a message without a database decodes nothing.
    QCOMPARE(previous->getCANDBC(), m_dbc.data());
    values = previous->createValueList();
    previous->parse(values, kyCanFrame(0x10, QByteArray::fromHex("09")).data());
    QCOMPARE(values.at(0)->getValue(), 9.0);
}

// Threads look frames up and decode them while the content is replaced as
// fast as it can be: each frame finds a message of one content or the other
// and decodes it, and no translator goes while a thread is inside it.
void TestKyDBCModel::replaceContentWhileDecoding()
{
    // The flag is global, so a value left by an earlier run in this process must be cleared.
    g_deletedInUse = false;
    m_dbc->setTranslator(new KyInUseTranslator());
    kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
    const KyReference<KyCANFrameData> frame = kyCanFrame(0x100, QByteArray::fromHex("2a"));
    std::atomic<bool> stop { false };
    std::atomic<int> decoded { 0 };
    std::atomic<int> wrong { 0 };
    // Captures locals by reference, which holds because both threads are joined before the
    // function returns.
    auto decode = [&] {
        while (!stop.load()) {
            // The counted reference keeps the message alive for this turn even if the content is
            // replaced right after the lookup.
            KyReference<KyDBCMessage> message = m_dbc->getMessage(frame.data());
            if (!message) {
                ++wrong;
                continue;
            }
            KyDBCSignalValueList values = message->createValueList();
            message->parse(values, frame.data());
            // The frame's single byte is 0x2a, so each correct decode gives 42.
            if (values.at(0)->getValue() != 42.0)
                ++wrong;
            ++decoded;
        }
    };
    std::thread first(decode);
    std::thread second(decode);
    QElapsedTimer timer;
    timer.start();
    int replaced = 0;
    // Stops at 20000 replacements or after 1.5 seconds, whichever comes first, to bound the run on
    // slow machines.
    while (replaced < 20000 && timer.elapsed() < 1500) {
        // Filled completely before the exchange, so the decoding threads do not meet a half-built
        // content.
        KyReference<KyCANDBC> filled(new KyCANDBC());
        filled->setTranslator(new KyInUseTranslator());
        kyAddMessage(filled.data(), 0x100, QStringLiteral("M"), { { "S", 0, 8, true } });
        // Afterwards this local holds the previous content and releases it at the end of the turn,
        // possibly while a thread is still decoding with it. That is the moment the counting
        // translator watches.
        m_dbc->replaceContent(filled.data());
        ++replaced;
    }
    // The threads are joined before the checks because a failing check returns at once, and
    // destroying a joinable std::thread terminates the program.
    stop = true;
    first.join();
    second.join();
    // Guards against passing only because the threads never got to decode.
    QVERIFY(decoded.load() > 0);
    QCOMPARE(wrong.load(), 0);
    QVERIFY(!g_deletedInUse.load());
}

void TestKyDBCModel::duplicateMessageIsRefused()
{
    auto first = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("First"), {});
    QSignalSpy spy(m_dbc.data(), &KyCANDBC::messageMapChanged);
    // The object id differs but the message id is the same, 0x10, and the message id is what
    // decides.
    KyReference<KyDBCMessage> second(new KyDBCMessage(99, 0x10, QStringLiteral("Second"), 8, nullptr, m_dbc.data()));
    m_dbc->addMessage(second);
    // A refused message changes nothing, so listeners are not told.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_dbc->getMessage(0x10ul), first);
    QCOMPARE(m_dbc->getMessages().size(), 1);
}

void TestKyDBCModel::addSignalKeepsNameOrder()
{
    KyReference<KyDBCMessage> message(new KyDBCMessage(1, 0x10, QStringLiteral("M"), 8, nullptr, m_dbc.data()));
    KyDBCSignal* firstB = nullptr;
    for (const char* name : { "b", "a", "b", "C" }) {
        KyReference<KyDBCSignal> signal(new KyDBCSignal(0, message.data(), QString::fromLatin1(name)));
        // Remembers which of the two equal names was added first, for the checks of index and
        // lookup below.
        if (!firstB && signal->getName() == QLatin1String("b"))
            firstB = signal.data();
        message->addSignal(signal);
    }
    QStringList names;
    for (const auto& s : message->getSignalVector())
        names << s->getName();
    // Order is by character code, so upper case "C" comes before lower case "a".
    QCOMPARE(names, QStringList({ "C", "a", "b", "b" }));
    // Equal names keep the order of insertion: the first "b" sits at 2 and the later one at 3.
    QCOMPARE(message->getSignalIndex(firstB), 2);
    QCOMPARE(message->getSignalByName(QStringLiteral("b")), firstB);
}

// Index access reachable from scripts and QML returns null outside the range.
void TestKyDBCModel::indexAccessIsBoundsChecked()
{
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "S", 0, 8, true } });
    // Gives the attribute list one entry too, so index 1 is just past the end for signals and
    // attributes alike.
    message->setProperty(QStringLiteral("GenMsgCycleTime"), 100);
    for (int index : { -1, 1, 1000 }) {
        QVERIFY(!message->getSignal(index));
        QVERIFY(!message->getSignalByIndex(index));
        QVERIFY(!message->getPropertyByDisplayIndex(index));
    }
    QVERIFY(message->getSignalByIndex(0));
    QVERIFY(message->getPropertyByDisplayIndex(0));
    KyDBCSignal* viaMeta = nullptr;
    // Calls by name through the meta-object, as QML does. The outer check matters: the result
    // starts as null, so the null check alone would pass even if the call had failed.
    QVERIFY(QMetaObject::invokeMethod(message.data(), "getSignalByIndex", Q_RETURN_ARG(KyDBCSignal*, viaMeta),
                                      Q_ARG(int, 5)));
    QVERIFY(!viaMeta);
}

void TestKyDBCModel::signalKeys()
{
    auto s = new KyDBCNetworkNode(1, QStringLiteral("S"), m_dbc.data());
    auto r = new KyDBCNetworkNode(2, QStringLiteral("R"), m_dbc.data());
    m_dbc->addNetworkNode(s);
    m_dbc->addNetworkNode(r);
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "X", 0, 8, true } });
    KyDBCSignal* x = message->getSignalByIndex(0);
    QCOMPARE(x->getKeyName(), QStringLiteral("M.X"));
    message->setReceiverNode(r);
    // With a single node the key does not tell its role: a receiver alone and a sender alone both
    // appear as one name in brackets.
    QCOMPARE(x->getKeyName(), QStringLiteral("[R]M.X"));
    message->setSenderNode(s);
    QCOMPARE(x->getKeyName(), QStringLiteral("[S,R]M.X"));
    message->setReceiverNode(nullptr);
    QCOMPARE(x->getKeyName(), QStringLiteral("[S]M.X"));
    // The combined name leaves the nodes out, whatever is set on the message.
    QCOMPARE(x->getCombinedName(), QStringLiteral("M.X"));
}

void TestKyDBCModel::signalLookupByKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // message id of the found signal's message in hex, or empty
    QTest::newRow("sender and receiver") << "[S,R]M.X" << "20";
    QTest::newRow("sender only") << "[S]M.X" << "20";
    // Nodes that match nothing do not end the search; it falls back to the names and finds the
    // first M, which has no nodes.
    QTest::newRow("unknown nodes: by name") << "[Q,Z]M.X" << "10";
    // A node called ",R" exists but no message uses it. The key must not be taken for receiver R,
    // which would give 20.
    QTest::newRow("comma in the sender name") << "[,R]M.X" << "10";
    QTest::newRow("signal name only") << "X" << "10";
    // The dots belong to the signal's name and must not be split into a message and a signal part.
    QTest::newRow("dotted signal name") << "A.B.C" << "30";
    // The fallback still needs the message name: X exists, but not in a message N.
    QTest::newRow("unknown message with nodes") << "[S]N.X" << "";
    QTest::newRow("unknown signal") << "M.Y" << "";
}

void TestKyDBCModel::signalLookupByKey()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    m_dbc->addNetworkNode(new KyDBCNetworkNode(1, QStringLiteral("S"), m_dbc.data()));
    m_dbc->addNetworkNode(new KyDBCNetworkNode(2, QStringLiteral("R"), m_dbc.data()));
    m_dbc->addNetworkNode(new KyDBCNetworkNode(3, QStringLiteral(",R"), m_dbc.data()));
    kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "X", 0, 8, true } });
    // Same message and signal names as the one before, but with nodes. A result of 20 therefore
    // proves a match by nodes, and 10 a match by name.
    auto sent = kyAddMessage(m_dbc.data(), 0x20, QStringLiteral("M"), { { "X", 0, 8, true } });
    sent->setSenderNode(m_dbc->getNodeByName(QStringLiteral("S")));
    sent->setReceiverNode(m_dbc->getNodeByName(QStringLiteral("R")));
    kyAddMessage(m_dbc.data(), 0x30, QStringLiteral("O"), { { "A.B.C", 0, 8, true } });

    KyReference<KyDBCSignal> found = m_dbc->getSignalMatching(key);
    if (expected.isEmpty()) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QCOMPARE(QString::number(found->getDBCMessage()->getMessageId(), 16), expected);
}

// Listeners (QML bindings) learn of every layout change; a reader that
// blocks the signals of a signal it builds still sets the values.
void TestKyDBCModel::layoutSettersNotify()
{
    KyReference<KyDBCSignal> signal(new KyDBCSignal(0, nullptr, QStringLiteral("s")));
    QSignalSpy spy(signal.data(), &KyDBCSignal::propertyChanged);
    signal->setStartBit(3);
    signal->setNumberOfBits(4);
    signal->setDecimalCount(2);
    QCOMPARE(spy.count(), 3);
    {
        // Blocks notifications until the end of this scope; the values set inside must still be
        // stored.
        const QSignalBlocker blocker(signal.data());
        signal->setStartBit(5);
        signal->setNumberOfBits(6);
        signal->setDecimalCount(1);
    }
    QCOMPARE(spy.count(), 3);
    QCOMPARE(signal->getStartBit(), 5u);
    QCOMPARE(signal->getNumberOfBits(), 6u);
    // The mask follows the bit count even while signals are blocked: 6 bits give 0x3F.
    QCOMPARE(signal->getValueMask(), quint64(0x3F));
    QCOMPARE(signal->getDecimalCount(), 1);
    QCOMPARE(signal->roundToDecimals(1.26), 1.3);
}

void TestKyDBCModel::valueMask_data()
{
    QTest::addColumn<uint>("bits");
    QTest::addColumn<quint64>("mask");
    // Zero bits gives a full mask, like 64, and not an empty one.
    QTest::newRow("0") << 0u << ~quint64(0);
    QTest::newRow("1") << 1u << quint64(1);
    QTest::newRow("12") << 12u << quint64(0xFFF);
    QTest::newRow("63") << 63u << quint64(0x7FFFFFFFFFFFFFFFull);
    // An edge case of its own, as shifting a 64-bit value by 64 is undefined in C++.
    QTest::newRow("64") << 64u << ~quint64(0);
}

void TestKyDBCModel::valueMask()
{
    QFETCH(uint, bits);
    QFETCH(quint64, mask);
    KyReference<KyDBCSignal> signal(new KyDBCSignal(0, nullptr, QStringLiteral("s")));
    signal->setNumberOfBits(bits);
    QCOMPARE(signal->getValueMask(), mask);
}

// Start bits are renumbered through the mirror of the first eight bytes;
// converting back restores the original.
void TestKyDBCModel::byteOrderConversion()
{
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "S", 7, 16, false } });
    KyDBCSignal* signal = message->getSignalByIndex(0);
    message->toggleByteOrder(true);
    // The big-endian signal starts at bit 7 of byte 0 and ends at bit 0 of byte 1, which is bit 8.
    // Mirroring eight bytes turns byte 1 into byte 6, so its lowest bit becomes 6 * 8 + 0 = 48.
    QCOMPARE(signal->getStartBit(), 48u);
    QVERIFY(signal->isByteOrderLittleEndian());
    message->toggleByteOrder(false);
    // Going back, the highest bit is 48 + 16 - 1 = 63, in byte 7; mirrored to byte 0 it is bit 7
    // again.
    QCOMPARE(signal->getStartBit(), 7u);
    QVERIFY(!signal->isByteOrderLittleEndian());
}

void TestKyDBCModel::typedAttributes()
{
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "S", 0, 8, true } });
    message->setProperty(QStringLiteral("First"), QStringLiteral("x"));
    message->setProperty(QStringLiteral("GenMsgCycleTime"), 100);
    KyReference<KyDBCProperty> property = message->getProperty(QStringLiteral("GenMsgCycleTime"));
    QVERIFY(property);
    QSignalSpy spy(property.data(), &KyDBCProperty::valueChanged);
    message->setProperty(QStringLiteral("GenMsgCycleTime"), 200);
    message->setProperty(QStringLiteral("GenMsgCycleTime"), 200);
    // Setting the value on the existing property notifies once for the change from 100 to 200;
    // repeating 200 is silent.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(message->getPropertyValue(QStringLiteral("GenMsgCycleTime")).toInt(), 200);
    // Display indexes follow the order of creation: "First" has 0 and this one 1.
    QCOMPARE(property->getDisplayIndex(), 1);
    QCOMPARE(message->getPropertyByDisplayIndex(1), property.data());
    QCOMPARE(property->getType(), KyDBCProperty::Message);
    // The value type comes from the variant that was set: an int gives Integer here, and 2.5 gives
    // Float further down.
    QCOMPARE(property->getValueType(), KyDBCProperty::Integer);
    QCOMPARE(property->getParent(), message.data());
    QVERIFY(!message->getPropertyValue(QStringLiteral("missing")).isValid());

    // Another attribute under the same name takes the old one's place.
    KyReference<KyDBCProperty> replacement(new KyDBCProperty(77, QStringLiteral("First"), KyDBCProperty::Message,
                                                             KyDBCProperty::String, message.data()));
    message->setProperty(QStringLiteral("First"), replacement);
    // The replacement inherits index 0, so the other attribute keeps its place and the count stays
    // at 2.
    QCOMPARE(replacement->getDisplayIndex(), 0);
    QCOMPARE(message->getPropertyCount(), 2);

    message->getSignalByIndex(0)->setProperty(QStringLiteral("SigType"), 2.5);
    QCOMPARE(message->getSignalByIndex(0)->getProperty(QStringLiteral("SigType"))->getValueType(), KyDBCProperty::Float);
    m_dbc->setBoolProperty(QStringLiteral("Flag"), true);
    QCOMPARE(m_dbc->getProperty(QStringLiteral("Flag"))->getType(), KyDBCProperty::Network);
}

void TestKyDBCModel::stationAddress()
{
    KyReference<KyDBCNetworkNode> node(new KyDBCNetworkNode(m_dbc->nextObjectID(), QStringLiteral("N"), m_dbc.data()));
    // Without the attribute the address is -1; once set, its text "12" is converted to a number.
    QCOMPARE(node->getStationAddress(), -1);
    node->setProperty(QStringLiteral("NmStationAddress"), QStringLiteral("12"));
    QCOMPARE(node->getStationAddress(), 12);
    KyReference<KyDBCNetworkNode> copy(node->clone());
    QCOMPARE(copy->getStationAddress(), 12);
    // The clone shares the property object with the original instead of copying it.
    QCOMPARE(copy->getProperty(QStringLiteral("NmStationAddress")), node->getProperty(QStringLiteral("NmStationAddress")));
}

void TestKyDBCModel::trackChangeCount()
{
    KyReference<KyDBCSignalValue> value(new KyDBCSignalValue());
    value->incTrackChangeCount();
    // A count of 0 stays at 0, so counting begins only once a non-zero value has been set.
    QCOMPARE(value->getTrackChangeCount(), quint8(0));
    value->setTrackChangeCount(1);
    value->incTrackChangeCount();
    QCOMPARE(value->getTrackChangeCount(), quint8(2));
    value->setTrackChangeCount(255);
    value->incTrackChangeCount();
    // The count stops at 255; wrapping to 0 would end the counting.
    QCOMPARE(value->getTrackChangeCount(), quint8(255));
}

// The first clone of a signal forwards to it; a second clone does not.
void TestKyDBCModel::firstCloneForwards()
{
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"),
                                { { "Sel", 0, 8, true }, { "S", 8, 8, true, 2.0, 1.0, 1 } });
    message->getSignalByIndex(1)->setValueMap({ { 3, QStringLiteral("three") } });
    message->setMultiplexorSignal(message->getSignal(0));
    KyDBCSignal* original = message->getSignalByIndex(1);
    QSignalSpy spy(original, &KyDBCSignal::valueChanged);
    QSignalSpy resets(original, &KyDBCSignal::signalReset);

    // The order of these two calls decides which clone forwards to the original.
    KyReference<KyDBCMessage> first(message->clone());
    KyReference<KyDBCMessage> second(message->clone());
    KyDBCSignal* firstSignal = first->getSignalByIndex(1);
    QVERIFY(firstSignal != original);
    QCOMPARE(firstSignal->getDBCMessage(), first.data());
    // The multiplexor must be the clone's own signal and not the original's.
    QCOMPARE(first->getMultiplexorSignal().data(), first->getSignalByIndex(0));
    QCOMPARE(firstSignal->getFactor(), 2.0);
    QCOMPARE(firstSignal->getValueDescription(3), QStringLiteral("three"));

    auto values = first->createValueList();
    first->parse(1, values, kyCanFrame(0x10, QByteArray::fromHex("0003")).data());
    QCOMPARE(spy.count(), 1);
    auto secondValues = second->createValueList();
    second->parse(1, secondValues, kyCanFrame(0x10, QByteArray::fromHex("0004")).data());
    // Still 1: decoding through the second clone stays unheard by the original's listeners.
    QCOMPARE(spy.count(), 1);
    first->reset();
    // Resets are forwarded by the first clone just as values are.
    QCOMPARE(resets.count(), 1);
}

// A value decoded through a clone on a worker thread reaches the listeners
// of the database signal queued, in the signal's own thread.
void TestKyDBCModel::cloneDecodedInWorkerReachesOwnerThread()
{
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "S", 0, 8, true } });
    KyReference<KyDBCMessage> clone(message->clone());
    QThread* heardIn = nullptr;
    double heard = 0.0;
    // Passing this as context makes the lambda run in the thread the test object lives in, not in
    // the worker.
    connect(message->getSignalByIndex(0), &KyDBCSignal::valueChanged, this,
            [&](qulonglong, qlonglong, double value, int) {
                heardIn = QThread::currentThread();
                heard = value;
            });
    QThread* worker = QThread::create([&] {
        auto values = clone->createValueList();
        clone->parse(1, values, kyCanFrame(0x10, QByteArray(1, char(33))).data());
    });
    worker->start();
    // Waiting blocks this thread without running its event loop, so nothing queued can arrive
    // before the check below. It also ensures the thread has finished before it is deleted, as Qt
    // requires.
    QVERIFY(worker->wait(5000));
    delete worker;
    QVERIFY(!heardIn); // queued, not yet delivered
    // Runs the event loop until the queued value arrives or the time limit is reached.
    QTRY_COMPARE(heard, 33.0);
    QCOMPARE(heardIn, QThread::currentThread());
}

void TestKyDBCModel::destroyedOwnersAreForgotten()
{
    auto message = kyAddMessage(m_dbc.data(), 0x10, QStringLiteral("M"), { { "S", 0, 8, true } });
    // Objects are released from the outside in, database first and then message, while the inner
    // one is still held. Each back pointer must turn null instead of dangling.
    KyReference<KyDBCSignal> signal = message->getSignal(0);
    m_dbc = nullptr;
    QVERIFY(!message->getCANDBC());
    auto values = message->createValueList();
    message->parse(1, values, kyCanFrame(0x10, QByteArray(1, char(1))).data()); // no database: nothing decoded
    // A time of -1 marks a value that was never updated.
    QCOMPARE(values.at(0)->getLastUpdateTimeInUs(), -1ll);
    message = nullptr;
    QVERIFY(!signal->getDBCMessage());
    QCOMPARE(signal->getFrameName(), QStringLiteral("<unknown>"));
}

// Creates a core application without a GUI, which needs no display but still provides the event
// loop for queued signals.
QTEST_GUILESS_MAIN(TestKyDBCModel)
#include "tst_kydbcmodel.moc"
