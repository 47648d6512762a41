// The XCP master's DAQ list set-up against the test slave over XCP on UDP and
// CAN: the configuration commands it sends for a selection, where it places
// each element, the response summaries, and that the slave then measures
// what the master decodes. Test thread; the worker, the sources and the
// slave server run on their own threads.
#include <QtTest/QtTest>

#include "kyxcpitemspec.h"
#include "kyxcpvaluecheck.h"
#include "kyxcpworkerfixture.h"

#include <QtCore/QSet>

#include <memory>

namespace {

using Fixture = KyXCPWorkerFixture;

QStringList hexList(const QVector<QByteArray>& packets)
{
    QStringList out;
    for (const QByteArray& p : packets)
        out << QString::fromLatin1(p.toHex());
    return out;
}

// The configuration part of the commands: ALLOC_DAQ up to the last
// START_STOP_DAQ_LIST.
QStringList daqConfiguration(const QVector<QByteArray>& commands)
{
    const QStringList all = hexList(commands);
    int first = -1, last = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (first < 0 && all.at(i).startsWith(QLatin1String("d5")))
            first = i;
        if (all.at(i).startsWith(QLatin1String("de")))
            last = i;
    }
    return first < 0 || last < first ? QStringList() : all.mid(first, last - first + 1);
}

QStringList responseTexts(const KyXCPTestOwner::Records& records)
{
    QStringList out;
    for (const KyReference<KyXCPData>& r : records) {
        if (r->getId() == KyXCPData::Response)
            out << QStringLiteral("%1 %2").arg(quint32(r->getFlags()) >> 24, 2, 16, QLatin1Char('0'))
                       .arg(QString::fromUtf8(r->getData()));
    }
    return out;
}

} // namespace

class TestKyXCPDaqSetup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init()
    {
        m_fixture.reset(new Fixture(&m_bus));
        m_fixture->t1 = 200;
    }
    void cleanup() { m_fixture.reset(); }

    // The commands of the set-up and each element's offset in its DAQ list's
    // sample; then one sample of every event channel decodes to the slave's
    // memory. Addresses are little-endian in the commands.
    void layout_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("idType");
        QTest::addColumn<int>("timestampSize");
        QTest::addColumn<int>("granularity");
        QTest::addColumn<int>("maxEntrySize");
        QTest::addColumn<int>("maxDto");
        QTest::addColumn<bool>("xetk");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QList<int>>("offsets");

        // Channels 3, 3 and 5: two lists, the items sorted by channel.
        QTest::newRow("channels 3, 3, 5") << int(Fixture::Udp) << 0 << 0 << 1 << 8 << 8 << false
            << QStringList{"a UBYTE 0x1000 3", "b UWORD 0x1002 5", "c ULONG 0x1004 3"}
            << QStringList{"d5000200", "d400000001", "d400010001", "d30000000002", "d30001000001",
                           "e20000000000", "e1ff010000100000", "e1ff040004100000",
                           "e20001000000", "e1ff020002100000",
                           "e0000000030001" "00", "de020000", "e0000100050001" "00", "de020100"}
            << QList<int>{0, 0, 1};
        // CAN: P = 8 - 1; the second ULONG is cut after 3 bytes.
        QTest::newRow("CAN, two ULONGs, split") << int(Fixture::Can) << 0 << 0 << 1 << 8 << 8 << false
            << QStringList{"x ULONG 0x1000 1", "y ULONG 0x1004 1"}
            << QStringList{"d5000100", "d400000002", "d30000000002", "d30000000101",
                           "e20000000000", "e1ff040000100000", "e1ff030004100000",
                           "e20000000100", "e1ff010007100000", "e0000000010001" "00", "de020000"}
            << QList<int>{0, 4};
        // Only the first ODT carries the 2-byte time stamp: it holds 5 bytes.
        QTest::newRow("CAN, time stamp in ODT 0") << int(Fixture::Can) << 0 << 2 << 1 << 8 << 8 << false
            << QStringList{"x ULONG 0x1000 1", "y ULONG 0x1004 1"}
            << QStringList{"d5000100", "d400000002", "d30000000002", "d30000000101",
                           "e20000000000", "e1ff040000100000", "e1ff010004100000",
                           "e20000000100", "e1ff030005100000", "e0100000010001" "00", "de020000"}
            << QList<int>{0, 4};
        // The word identification field leaves 5 bytes per ODT on CAN.
        QTest::newRow("CAN, word identification") << int(Fixture::Can) << 0x80 << 0 << 1 << 8 << 8 << false
            << QStringList{"x ULONG 0x1000 1", "y ULONG 0x1004 1"}
            << QStringList{"d5000100", "d400000002", "d30000000002", "d30000000101",
                           "e20000000000", "e1ff040000100000", "e1ff010004100000",
                           "e20000000100", "e1ff030005100000", "e0000000010001" "00", "de020000"}
            << QList<int>{0, 4};
        // After an X-ETK nothing is split; ODT 0 holds 8 - 1 - 1 (time stamp).
        QTest::newRow("X-ETK, ULONG and UWORD share") << int(Fixture::Can) << 0 << 1 << 1 << 8 << 8 << true
            << QStringList{"x ULONG 0x1000 1", "w UWORD 0x1004 1"}
            << QStringList{"d5000100", "d400000001", "d30000000002",
                           "e20000000000", "e1ff040000100000", "e1ff020004100000",
                           "e0100000010001" "00", "de020000"}
            << QList<int>{0, 4};
        QTest::newRow("X-ETK, two ULONGs") << int(Fixture::Can) << 0 << 1 << 1 << 8 << 8 << true
            << QStringList{"x ULONG 0x1000 1", "y ULONG 0x1004 1"}
            << QStringList{"d5000100", "d400000002", "d30000000001", "d30000000101",
                           "e20000000000", "e1ff040000100000",
                           "e20000000100", "e1ff040004100000", "e0100000010001" "00", "de020000"}
            << QList<int>{0, 4};
        // Granularity 2: a UBYTE takes 2 bytes, nothing is split.
        QTest::newRow("granularity 2") << int(Fixture::Can) << 0 << 0 << 2 << 8 << 8 << false
            << QStringList{"u UBYTE 0x1000 1", "x ULONG 0x1002 1", "w UWORD 0x1006 1"}
            << QStringList{"d5000100", "d400000002", "d30000000002", "d30000000101",
                           "e20000000000", "e1ff020000100000", "e1ff040002100000",
                           "e20000000100", "e1ff020006100000", "e0000000010001" "00", "de020000"}
            << QList<int>{0, 2, 6};
        // Element 3 of an SWORD array at 0x1000.
        QTest::newRow("array element") << int(Fixture::Udp) << 0 << 0 << 1 << 8 << 8 << false
            << QStringList{"s SWORD 0x1000 2 5 3"}
            << QStringList{"d5000100", "d400000001", "d30000000001",
                           "e20000000000", "e1ff020006100000", "e0000000020001" "00", "de020000"}
            << QList<int>{0};
        // A 4-byte fixed time stamp (TIMESTAMP_MODE 0x3C): every list sends it.
        QTest::newRow("TIMESTAMP_MODE 0x3C") << int(Fixture::Udp) << 0 << 4 << 1 << 8 << 16 << false
            << QStringList{"a UBYTE 0x1000 1", "b UWORD 0x1002 2"}
            << QStringList{"d5000200", "d400000001", "d400010001", "d30000000001", "d30001000001",
                           "e20000000000", "e1ff010000100000", "e20001000000", "e1ff020002100000",
                           "e0100000010001" "00", "de020000", "e0100100020001" "00", "de020100"}
            << QList<int>{0, 0};
        // MAX_ODT_ENTRY_SIZE_DAQ 4: a FLOAT64 is two entries.
        QTest::newRow("entry size limit") << int(Fixture::Udp) << 0 << 0 << 1 << 4 << 16 << false
            << QStringList{"d FLOAT64_IEEE 0x1000 1", "u UBYTE 0x1008 1"}
            << QStringList{"d5000100", "d400000001", "d30000000003",
                           "e20000000000", "e1ff040000100000", "e1ff040004100000", "e1ff010008100000",
                           "e0000000010001" "00", "de020000"}
            << QList<int>{0, 8};
        // The slave's MAX_DTO of 16 bounds an ODT on UDP: 15 bytes.
        QTest::newRow("MAX_DTO 16 on UDP") << int(Fixture::Udp) << 0 << 0 << 1 << 8 << 16 << false
            << QStringList{"a ULONG 0x1000 1", "b ULONG 0x1004 1", "c ULONG 0x1008 1", "d ULONG 0x100C 1"}
            << QStringList{"d5000100", "d400000002", "d30000000003", "d30000000101",
                           "e20000000000", "e1ff040000100000", "e1ff040004100000", "e1ff040008100000",
                           "e20000000100", "e1ff04000c100000", "e0000000010001" "00", "de020000"}
            << QList<int>{0, 4, 8, 12};
    }
    void layout()
    {
        QFETCH(int, transport);
        QFETCH(int, idType);
        QFETCH(int, timestampSize);
        QFETCH(int, granularity);
        QFETCH(int, maxEntrySize);
        QFETCH(int, maxDto);
        QFETCH(bool, xetk);
        QFETCH(QStringList, items);
        QFETCH(QStringList, commands);
        QFETCH(QList<int>, offsets);

        Fixture& f = *m_fixture;
        f.config.idFieldType = quint8(idType);
        f.config.timestampSize = timestampSize;
        f.config.odtEntryGranularity = granularity;
        f.config.maxOdtEntrySize = maxEntrySize;
        f.config.maxDto = maxDto;
        f.a2lBody = kyXcpItemsA2l(items);
        QVERIFY(f.start(Fixture::Transport(transport),
                        [&](KyXCPTestOwner& owner) { kyXcpAddItems(owner, f.a2l.parser, items); }, false));
        if (xetk)
            f.slave->beforeNextResponse(KyTestXcpSlave::serviceText("xetk"));
        f.worker->start();
        QVERIFY(f.waitUntilMeasuring(10000));
        QCOMPARE(f.worker->isXetkDetected(), xetk);
        QCOMPARE(f.records(KyXCPData::Error).size(), 0);
        QCOMPARE(daqConfiguration(f.sentCommands()), commands);
        QVERIFY(f.slave->isDaqRunning());

        const QList<KyReference<KyXCPDaqItem>> selected = f.owner->getDaqItems();
        QList<int> placed;
        QSet<int> channels;
        for (const KyReference<KyXCPDaqItem>& item : selected) {
            placed << item->getOdtOffset();
            channels << item->getEventChannel();
        }
        QCOMPARE(placed, offsets);

        for (int channel : qAsConst(channels))
            f.server->triggerEvent(quint16(channel));
        const QHash<QString, double> expected =
            kyXcpExpectedValues(f.slave->memory(), Fixture::Base, false, selected);
        QString why;
        const bool decoded = QTest::qWaitFor(
            [&] { return kyXcpValuesMatch(f.owner->records(), expected, &why); }, 3000);
        QVERIFY2(decoded, qPrintable(why + QLatin1Char(' ') + f.owner->log().join(QLatin1Char('|'))));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.worker->errorCount(), 0);
    }

    // The summaries of the DAQ information and configuration commands.
    void responseSummaries_data()
    {
        QTest::addColumn<int>("timestampSize");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<bool>("xetk");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("expectedSize");

        QTest::newRow("no time stamp") << 0 << true << 3 << 1 << false
                                       << "GOESD: 1 MOESD: 8 GOESS: 1 MOESS: 0 TM: 0 TT: 0" << 0;
        QTest::newRow("0x3C, 4 bytes of 1 us") << 4 << true << 3 << 1 << false
                                               << "GOESD: 1 MOESD: 8 GOESS: 1 MOESS: 0 TM: 60 TT: 1 4b 1US" << 4;
        QTest::newRow("2 bytes of 50 ns") << 2 << true << 1 << 5 << false
                                          << "GOESD: 1 MOESD: 8 GOESS: 1 MOESS: 0 TM: 26 TT: 5 2b 50NS" << 2;
        QTest::newRow("1 byte of 10 ms") << 1 << true << 7 << 3 << false
                                         << "GOESD: 1 MOESD: 8 GOESS: 1 MOESS: 0 TM: 121 TT: 3 1b 10MS" << 1;
        QTest::newRow("1 s") << 4 << true << 9 << 1 << false
                             << "GOESD: 1 MOESD: 8 GOESS: 1 MOESS: 0 TM: 156 TT: 1 4b 1S" << 4;
        QTest::newRow("not fixed") << 2 << false << 3 << 1 << false
                                   << "GOESD: 1 MOESD: 8 GOESS: 1 MOESS: 0 TM: 50 TT: 1" << 0;
        QTest::newRow("X-ETK") << 2 << true << 6 << 1 << true
                               << "*GOESD: 1 MOESD: 8 *GOESS: 1 MOESS: 0 TM: 106 TT: 1 2b 1MS" << 2;
    }
    void responseSummaries()
    {
        QFETCH(int, timestampSize);
        QFETCH(bool, fixed);
        QFETCH(int, unit);
        QFETCH(int, ticks);
        QFETCH(bool, xetk);
        QFETCH(QString, resolution);
        QFETCH(int, expectedSize);

        Fixture& f = *m_fixture;
        f.config.timestampSize = timestampSize;
        f.config.timestampFixed = fixed;
        f.config.timestampUnit = unit;
        f.config.timestampTicks = quint16(ticks);
        f.config.maxDto = 16;
        const QStringList items{"s SWORD 0x1000 2 5 3"};
        f.a2lBody = kyXcpItemsA2l(items);
        QVERIFY(f.start(Fixture::Udp, [&](KyXCPTestOwner& owner) { kyXcpAddItems(owner, f.a2l.parser, items); },
                        false));
        if (xetk)
            f.slave->beforeNextResponse(KyTestXcpSlave::serviceText("xetk"));
        f.worker->start();
        QVERIFY(f.waitUntilMeasuring(10000));
        QVERIFY(f.stopWorker());

        QCOMPARE(f.worker->timestampSize(), expectedSize);
        const QStringList expected{
            QStringLiteral("d9 ") + resolution,
            QStringLiteral("da DP: %1 MAXD: 16 MAXE: 8 MIND: 0 DKEY: 0").arg(timestampSize ? 19 : 3),
            "d5 DAQ COUNT: 1",
            "d4 DAQ: 0 ODT COUNT: 1",
            "d3 DAQ: 0 ODT: 0 ENTRY COUNT: 1",
            "e2 DAQ: 0 ODT: 0 ODT INDEX: 0",
            "e1 BIT: 255 SIZE: 2 AEXT: 0 ADDR: 1006",
        };
        QCOMPARE(responseTexts(f.owner->records()), expected);
    }

    // Without a selection nothing is configured and nothing started.
    void noItems()
    {
        Fixture& f = *m_fixture;
        QVERIFY(f.start(Fixture::Udp));
        QVERIFY(f.waitUntilMeasuring(10000));
        QVERIFY(f.stopWorker());
        QVERIFY(f.worker->isNoDaq());
        QVERIFY(f.owner->log().contains(QStringLiteral("No DAQ's defined")));
        QVERIFY(!f.commandCodes().contains(0xD5));
        QCOMPARE(f.commands().count(QByteArray::fromHex("dd01")), 0);
    }

private:
    KyTestCANBus m_bus;
    std::unique_ptr<Fixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestKyXCPDaqSetup)
#include "tst_kyxcpdaqsetup.moc"
