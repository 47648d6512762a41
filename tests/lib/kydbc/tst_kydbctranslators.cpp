// Frame-to-message translation of the CAN, J1939 and FlexRay translators.

#include "kycanidtranslator.h"
#include "kydbctesthelpers.h"
#include "kyflexrayidtranslator.h"
#include "kyj1939idtranslator.h"

#include <QtTest/QtTest>

namespace {

constexpr quint32 Ext = 0x80000000u;

quint32 j1939Id(quint32 priority, quint32 pf, quint32 ps, quint32 sa)
{
    return (priority << 26) | (pf << 16) | (ps << 8) | sa;
}

// A translator of one of the built-in kinds that reads bits its own way:
// every signal is present with the raw value 42.
template <class Base>
class KyFortyTwoTranslator : public Base
{
public:
    bool extractRawValue(const uchar*, int, const KyDBCSignal*, quint64& raw) const override
    {
        raw = 42;
        return true;
    }
};

} // namespace

class TestKyDBCTranslators : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void canLookup_data();
    void canLookup();
    void canMaskAndShift();
    void pseudoFramesAreNotTranslated();
    void j1939Wildcards_data();
    void j1939Wildcards();
    void j1939CloneCache();
    void j1939Pdu1Clone();
    void j1939MapKeepsFileNodes();
    void j1939SignalKey();
    void j1939CacheIsBounded();
    void j1939CacheFromSeveralThreads();
    void j1939DecodesThroughClone();
    void flexRaySlotsAndCycles_data();
    void flexRaySlotsAndCycles();
    void flexRayPackedIdentifiers();
    void subclassReadsItsOwnWay_data();
    void subclassReadsItsOwnWay();

private:
    KyReference<KyCANDBC> m_dbc;
};

void TestKyDBCTranslators::init()
{
    m_dbc = new KyCANDBC();
}

void TestKyDBCTranslators::cleanup()
{
    m_dbc = nullptr;
}

void TestKyDBCTranslators::canLookup_data()
{
    QTest::addColumn<quint32>("storedId");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<bool>("found");
    QTest::addColumn<quint32>("idAfter");
    QTest::newRow("extended frame, extended message") << (0x123u | Ext) << 0x4u << true << (0x123u | Ext);
    QTest::newRow("standard frame") << 0x123u << 0x0u << true << 0x123u;
    QTest::newRow("extended frame, message stored without bit 31") << 0x123u << 0x4u << true << 0x123u;
    QTest::newRow("standard frame, extended message") << (0x123u | Ext) << 0x0u << false << 0x123u;
}

void TestKyDBCTranslators::canLookup()
{
    QFETCH(quint32, storedId);
    QFETCH(quint32, flags);
    QFETCH(bool, found);
    QFETCH(quint32, idAfter);
    auto message = kyAddMessage(m_dbc.data(), storedId, QStringLiteral("M"), {});
    auto frame = kyCanFrame(0x123, QByteArray(8, '\0'), 0, flags);
    QCOMPARE(m_dbc->getMessage(frame.data()).data(), found ? message.data() : nullptr);
    quint32 id = 0x123;
    KyCANIdTranslator translator;
    translator.translate(id, frame.data(), m_dbc.data());
    QCOMPARE(id, idAfter);
}

void TestKyDBCTranslators::canMaskAndShift()
{
    auto message = kyAddMessage(m_dbc.data(), 0xFEF1u, QStringLiteral("PGN"), {});
    m_dbc->setIDMaskAndShift(0xFFFF, 8);
    auto frame = kyCanFrame(j1939Id(6, 0xFE, 0xF1, 0x00), QByteArray(8, '\0'), 0, 0x4);
    quint32 id = frame->getId();
    QCOMPARE(m_dbc->getTranslator()->translate(id, frame.data(), m_dbc.data()).data(), message.data());
    QCOMPARE(id, 0xFEF1u);
}

// Statistics frames find the statistics message under their own identifier
// with every translator.
void TestKyDBCTranslators::pseudoFramesAreNotTranslated()
{
    auto frame = kyCanFrame(0xC0000001u, QByteArray(8, '\0'), 0, 0x10000);
    KyDBCMessage* statistics = m_dbc->getMessageById(0xC0000001u);
    m_dbc->setIDMaskAndShift(0xFFFF, 8);
    QCOMPARE(m_dbc->getMessage(frame.data()).data(), statistics);
    m_dbc->setTranslator(new KyJ1939IdTranslator());
    QCOMPARE(m_dbc->getMessage(frame.data()).data(), statistics);
    // The built-in messages are not bus traffic: no J1939 sender for them.
    QCOMPARE(statistics->getSender(), QStringLiteral("Pelkora"));
}

void TestKyDBCTranslators::j1939Wildcards_data()
{
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<quint32>("frame");
    QTest::addColumn<bool>("found");
    QTest::newRow("any source address") << j1939Id(6, 0xFE, 0xF1, 0xFE) << j1939Id(6, 0xFE, 0xF1, 0x00) << true;
    QTest::newRow("any source, other priority") << j1939Id(7, 0xFE, 0xF1, 0xFE) << j1939Id(3, 0xFE, 0xF1, 0x42) << true;
    QTest::newRow("exact id, other priority") << j1939Id(3, 0xFE, 0xF1, 0x10) << j1939Id(6, 0xFE, 0xF1, 0x10) << true;
    QTest::newRow("pdu1 any destination") << j1939Id(6, 0xEA, 0xFE, 0x31) << j1939Id(6, 0xEA, 0x25, 0x31) << true;
    QTest::newRow("pdu1 any both") << j1939Id(6, 0xEA, 0xFE, 0xFE) << j1939Id(2, 0xEA, 0x25, 0x31) << true;
    QTest::newRow("pdu2 group extension is no wildcard") << j1939Id(6, 0xFE, 0xFE, 0xFE) << j1939Id(6, 0xFE, 0x25, 0x31)
                                                         << false;
    QTest::newRow("other source address") << j1939Id(6, 0xFE, 0xF1, 0x10) << j1939Id(6, 0xFE, 0xF1, 0x11) << false;
}

void TestKyDBCTranslators::j1939Wildcards()
{
    QFETCH(quint32, stored);
    QFETCH(quint32, frame);
    QFETCH(bool, found);
    auto message = kyAddMessage(m_dbc.data(), stored | Ext, QStringLiteral("M"), {});
    m_dbc->setTranslator(new KyJ1939IdTranslator());
    auto data = kyCanFrame(frame, QByteArray(8, '\0'), 0, 0x4);
    KyReference<KyDBCMessage> result = m_dbc->getMessage(data.data());
    QCOMPARE(bool(result), found);
    if (found)
        QCOMPARE(result->getMessageId(), stored | Ext);
}

// The clone of a wildcard message for one frame identifier: "KYXNetID", the
// sender node of the frame's address, and the same clone for the next frame.
void TestKyDBCTranslators::j1939CloneCache()
{
    auto message = kyAddMessage(m_dbc.data(), j1939Id(6, 0xFE, 0xF1, 0xFE) | Ext, QStringLiteral("EEC"), {});
    auto* translator = new KyJ1939IdTranslator();
    m_dbc->setTranslator(translator);
    QCOMPARE(m_dbc->getPropertyValue(QStringLiteral("KyProtocol")).toString(), QStringLiteral("J1939"));
    QVERIFY(m_dbc->getPropertyValue(QStringLiteral("NetworkSourceDestAddressInfoAvailable")).toBool());
    QCOMPARE(m_dbc->getNetworkNode(0xFC)->getName(), QStringLiteral("NodeFC"));
    QVERIFY(!m_dbc->getNetworkNode(0xFD));

    const quint32 frameId = j1939Id(6, 0xFE, 0xF1, 0x00);
    auto frame = kyCanFrame(frameId, QByteArray(8, '\0'), 0, 0x4);
    quint32 id = frameId;
    KyReference<KyDBCMessage> clone = translator->translate(id, frame.data(), m_dbc.data());
    QVERIFY(clone && clone != message);
    QCOMPARE(id, message->getMessageId());
    QCOMPARE(clone->getPropertyValue(QStringLiteral("KYXNetID")).toULongLong(), qulonglong(frameId | Ext));
    QCOMPARE(clone->getSender(), QStringLiteral("Node00"));
    QCOMPARE(clone->getSenderReceiverFormat(), QStringLiteral("Node00"));
    QCOMPARE(m_dbc->getMessage(frame.data()), clone);
    QCOMPARE(translator->cachedCloneCount(), 1);

    m_dbc->reset(); // resets clones, keeps them
    QCOMPARE(translator->cachedCloneCount(), 1);
}

void TestKyDBCTranslators::j1939Pdu1Clone()
{
    kyAddMessage(m_dbc.data(), j1939Id(6, 0xEA, 0xFE, 0xFE) | Ext, QStringLiteral("Request"), {});
    m_dbc->setTranslator(new KyJ1939IdTranslator());
    auto frame = kyCanFrame(j1939Id(6, 0xEA, 0x25, 0x31), QByteArray(3, '\0'), 0, 0x4);
    KyReference<KyDBCMessage> clone = m_dbc->getMessage(frame.data());
    QVERIFY(clone);
    QCOMPARE(clone->getSender(), QStringLiteral("Node31"));
    QCOMPARE(clone->getReceiver(), QStringLiteral("Node25"));
    QCOMPARE(clone->getSenderReceiverFormat(), QStringLiteral("Node31->Node25"));
}

// A node of the file mapped to address 0 stays that address's node.
void TestKyDBCTranslators::j1939MapKeepsFileNodes()
{
    KyReference<KyDBCNetworkNode> ecu(new KyDBCNetworkNode(m_dbc->nextObjectID(), QStringLiteral("ECU1"), m_dbc.data()));
    m_dbc->addNetworkNode(ecu);
    m_dbc->mapNetworkNode(ecu, 0);
    auto fromEcu = kyAddMessage(m_dbc.data(), j1939Id(6, 0xFE, 0xF1, 0x00) | Ext, QStringLiteral("A"), {});
    auto anySource = kyAddMessage(m_dbc.data(), j1939Id(6, 0xFE, 0xF2, 0xFE) | Ext, QStringLiteral("B"), {});
    anySource->setSenderNode(ecu.data());
    auto toGlobal = kyAddMessage(m_dbc.data(), j1939Id(6, 0xEA, 0xFF, 0x05) | Ext, QStringLiteral("C"), {});
    m_dbc->setTranslator(new KyJ1939IdTranslator());
    QCOMPARE(m_dbc->getNetworkNode(0), ecu);
    QVERIFY(!m_dbc->getNetworkNode(QStringLiteral("Node00")));
    QVERIFY(m_dbc->getNetworkNode(QStringLiteral("Node01")));
    QCOMPARE(fromEcu->getSenderNode(), ecu.data());
    QCOMPARE(anySource->getSenderNode(), ecu.data());
    QCOMPARE(toGlobal->getSender(), QStringLiteral("Node05"));
    QVERIFY(!toGlobal->getReceiverNode());
    QCOMPARE(toGlobal->getSenderReceiverFormat(), QStringLiteral("Node05"));
}

// Signal keys that name nodes find the clone for those nodes' addresses.
void TestKyDBCTranslators::j1939SignalKey()
{
    auto message = kyAddMessage(m_dbc.data(), j1939Id(6, 0xFE, 0xF1, 0xFE) | Ext, QStringLiteral("EEC"),
                                { { "Speed", 0, 16, true } });
    m_dbc->setTranslator(new KyJ1939IdTranslator());
    KyReference<KyDBCSignal> viaKey = m_dbc->getSignalMatching(QStringLiteral("[Node17]EEC.Speed"));
    QVERIFY(viaKey);
    QVERIFY(viaKey->getDBCMessage() != message.data());
    QCOMPARE(viaKey->getDBCMessage()->getSender(), QStringLiteral("Node17"));
    // A frame from address 0x17 decodes through the same clone.
    auto frame = kyCanFrame(j1939Id(6, 0xFE, 0xF1, 0x17), QByteArray(8, '\0'), 0, 0x4);
    QCOMPARE(m_dbc->getMessage(frame.data()).data(), viaKey->getDBCMessage());
}

void TestKyDBCTranslators::j1939CacheIsBounded()
{
    kyAddMessage(m_dbc.data(), j1939Id(6, 0xEA, 0xFE, 0xFE) | Ext, QStringLiteral("Request"), {});
    auto* translator = new KyJ1939IdTranslator();
    m_dbc->setTranslator(translator);
    // Destination, source and priority give more identifiers than the bound.
    int n = 0;
    for (quint32 p = 0; p < 8 && n <= KyJ1939IdTranslator::MaxCachedClones; ++p) {
        for (quint32 da = 0; da < 256 && n <= KyJ1939IdTranslator::MaxCachedClones; ++da) {
            for (quint32 sa = 0; sa < 8; ++sa, ++n) {
                auto frame = kyCanFrame(j1939Id(p, 0xEA, da, sa), QByteArray(3, '\0'), 0, 0x4);
                QVERIFY(m_dbc->getMessage(frame.data()));
            }
        }
    }
    QCOMPARE(translator->cachedCloneCount(), KyJ1939IdTranslator::MaxCachedClones);
    // Past the bound the database message itself is found.
    auto late = kyCanFrame(j1939Id(7, 0xEA, 0x33, 0x44), QByteArray(3, '\0'), 0, 0x4);
    QCOMPARE(m_dbc->getMessage(late.data())->getSenderNode(), nullptr);
}

// Source threads translating at once: one clone per identifier, the same
// one for every thread.
void TestKyDBCTranslators::j1939CacheFromSeveralThreads()
{
    kyAddMessage(m_dbc.data(), j1939Id(6, 0xFE, 0xF1, 0xFE) | Ext, QStringLiteral("EEC"), { { "S", 0, 8, true } });
    auto* translator = new KyJ1939IdTranslator();
    m_dbc->setTranslator(translator);
    constexpr int Threads = 4;
    QVector<QVector<KyDBCMessage*>> seen(Threads, QVector<KyDBCMessage*>(250, nullptr));
    QList<QThread*> workers;
    for (int t = 0; t < Threads; ++t) {
        workers << QThread::create([this, t, &seen] {
            for (int round = 0; round < 4; ++round) {
                for (quint32 sa = 0; sa < 250; ++sa) {
                    auto frame = kyCanFrame(j1939Id(6, 0xFE, 0xF1, sa), QByteArray(8, '\0'), 0, 0x4);
                    seen[t][int(sa)] = m_dbc->getMessage(frame.data()).data();
                }
            }
        });
        workers.last()->start();
    }
    for (QThread* worker : workers) {
        QVERIFY(worker->wait(10000));
        delete worker;
    }
    QCOMPARE(translator->cachedCloneCount(), 250);
    for (int t = 1; t < Threads; ++t)
        QCOMPARE(seen[t], seen[0]);
    QCOMPARE(seen[0][0x31]->getSender(), QStringLiteral("Node31"));
}

void TestKyDBCTranslators::j1939DecodesThroughClone()
{
    auto message = kyAddMessage(m_dbc.data(), j1939Id(6, 0xFE, 0xF1, 0xFE) | Ext, QStringLiteral("EEC"),
                                { { "Speed", 8, 16, true, 0.5, 0.0, 1 } });
    m_dbc->setTranslator(new KyJ1939IdTranslator());
    QSignalSpy spy(message->getSignalByIndex(0), &KyDBCSignal::valueChanged);
    auto frame = kyCanFrame(j1939Id(6, 0xFE, 0xF1, 0x03), QByteArray::fromHex("00c800"), 0, 0x4);
    KyReference<KyDBCMessage> clone = m_dbc->getMessage(frame.data());
    auto values = clone->createValueList();
    clone->parse(1, values, frame.data());
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), QStringLiteral("100.0"));
    QCOMPARE(spy.count(), 1); // forwarded by the first clone
}

void TestKyDBCTranslators::flexRaySlotsAndCycles_data()
{
    QTest::addColumn<int>("cycle");
    QTest::addColumn<bool>("found");
    for (int cycle : { 1, 5, 9, 61 })
        QTest::addRow("cycle %d", cycle) << cycle << true;
    for (int cycle : { 0, 2, 63 })
        QTest::addRow("cycle %d", cycle) << cycle << false;
}

// Slot 5, base cycle field 0 and repetition field 3 (base 1, every 4th).
void TestKyDBCTranslators::flexRaySlotsAndCycles()
{
    QFETCH(int, cycle);
    QFETCH(bool, found);
    auto message = kyAddMessage(m_dbc.data(), 5u | (3u << 11), QStringLiteral("F"), { { "S", 7, 8, false } });
    auto every = kyAddMessage(m_dbc.data(), 6u, QStringLiteral("Every"), {});
    m_dbc->setTranslator(new KyFlexRayIdTranslator());
    KyReference<KySAEData> frame(new KyTestBusFrame(5, QByteArray::fromHex("2a"), cycle));
    QCOMPARE(m_dbc->getMessage(frame.data()).data(), found ? message.data() : nullptr);
    KyReference<KySAEData> everyFrame(new KyTestBusFrame(6, QByteArray(2, '\0'), cycle));
    QCOMPARE(m_dbc->getMessage(everyFrame.data()).data(), every.data());
    if (found) {
        auto values = message->createValueList();
        message->parse(1, values, frame.data());
        QCOMPARE(values.at(0)->getValue(), 42.0);
    }
}

// Identifiers with the cycle attributes pack slot, repetition and base.
void TestKyDBCTranslators::flexRayPackedIdentifiers()
{
    auto packed = [&](quint32 slot, quint32 repetition, quint32 base) {
        auto m = kyAddMessage(m_dbc.data(), slot | (repetition << 16) | (base << 24), QStringLiteral("P"), {});
        m->setProperty(QStringLiteral("flexrayBaseCycle"), int(base));
        m->setProperty(QStringLiteral("flexrayCycleRepetition"), int(repetition));
        return m;
    };
    auto never = packed(10, 0, 0);
    auto once = packed(11, 64, 3);
    auto twice = packed(12, 32, 1);
    auto* translator = new KyFlexRayIdTranslator();
    m_dbc->setTranslator(translator);
    auto find = [&](quint32 slot, int cycle) {
        KyReference<KySAEData> frame(new KyTestBusFrame(slot, QByteArray(2, '\0'), cycle));
        return m_dbc->getMessage(frame.data()).data();
    };
    for (int cycle = 0; cycle < 64; ++cycle)
        QVERIFY(!find(10, cycle));
    QCOMPARE(find(11, 3), once.data());
    QVERIFY(!find(11, 4));
    QCOMPARE(find(12, 33), twice.data());
    QCOMPARE(find(12, 1), twice.data());
    QVERIFY(!find(12, 2));
    // One entry of slot 11, two of slot 12; the built-in messages are not mapped.
    QCOMPARE(translator->slotMapSize(), 3);
    Q_UNUSED(never)
}

void TestKyDBCTranslators::subclassReadsItsOwnWay_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("CAN") << 0;
    QTest::newRow("J1939") << 1;
    QTest::newRow("FlexRay") << 2;
}

// The decoders read a whole message at once; a subclass that overrides the
// reading of one signal still decides every value.
void TestKyDBCTranslators::subclassReadsItsOwnWay()
{
    QFETCH(int, kind);
    auto message = kyAddMessage(m_dbc.data(), 0x100, QStringLiteral("M"),
                                { { "A", 0, 8, true }, { "B", 15, 8, false } });
    if (kind == 0)
        m_dbc->setTranslator(new KyFortyTwoTranslator<KyCANIdTranslator>());
    else if (kind == 1)
        m_dbc->setTranslator(new KyFortyTwoTranslator<KyJ1939IdTranslator>());
    else
        m_dbc->setTranslator(new KyFortyTwoTranslator<KyFlexRayIdTranslator>());
    auto values = message->createValueList();
    message->parse(1, values, kyCanFrame(0x100, QByteArray::fromHex("0102")).data());
    QCOMPARE(values.at(0)->getValue(), 42.0);
    QCOMPARE(values.at(1)->getValue(), 42.0);
}

QTEST_GUILESS_MAIN(TestKyDBCTranslators)
#include "tst_kydbctranslators.moc"
