// The XCP master's DTO decoding against the test slave over XCP on UDP and
// CAN: the slave's samples for every identification field type and byte
// order, DTOs built by scapy's XCP layer, and DTOs written by hand for the
// faults (lost ODTs, short packets, lists out of range, overload, padded CAN
// frames). Test thread; the worker, the sources and the slave server run on
// their own threads.
#include <QtTest/QtTest>

#include "kytestpaths.h"
#include "kyxcpitemspec.h"
#include "kyxcpvaluecheck.h"
#include "kyxcpworkerfixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <memory>

namespace {

using Fixture = KyXCPWorkerFixture;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// DTO packets built by scapy's XCP layer (Debian python3-scapy by
// /usr/bin/python3; xcp_dto_with_scapy.py beside this test); empty when
// the helper failed.
QVector<QByteArray> scapyDtos(const QJsonObject& input)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {kyTestSourceDir() + QStringLiteral("/lib/kyxcp/worker/xcp_dto_with_scapy.py")});
    if (!python.waitForStarted(5000))
        return {};
    python.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    python.waitForFinished(30000);
    if (python.exitCode() != 0)
        qWarning() << "scapy helper:" << python.exitCode() << python.readAllStandardError();
    QVector<QByteArray> packets;
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        packets << QByteArray::fromHex(v.toString().toLatin1());
    return packets;
}

} // namespace

class TestKyXCPDtoDecoding : public QObject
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

    // Two samples of two DAQ lists, the second after the memory changed,
    // decode to the slave's memory. MAX_DTO 8 spreads the first list over
    // several ODTs; only its first ODT carries the time stamp.
    void identificationTypes_data()
    {
        QTest::addColumn<int>("idType");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("timestampSize");
        QTest::newRow("absolute, little-endian") << 0x00 << false << 0;
        QTest::newRow("absolute, big-endian, 4-byte time stamp") << 0x00 << true << 4;
        QTest::newRow("byte, little-endian, 2-byte time stamp") << 0x40 << false << 2;
        QTest::newRow("byte, big-endian") << 0x40 << true << 0;
        QTest::newRow("word, little-endian, 1-byte time stamp") << 0x80 << false << 1;
        QTest::newRow("word, big-endian, 2-byte time stamp") << 0x80 << true << 2;
        QTest::newRow("aligned word, little-endian, 4-byte time stamp") << 0xC0 << false << 4;
        QTest::newRow("aligned word, big-endian") << 0xC0 << true << 0;
    }
    void identificationTypes()
    {
        QFETCH(int, idType);
        QFETCH(bool, bigEndian);
        QFETCH(int, timestampSize);
        Fixture& f = *m_fixture;
        f.config.idFieldType = quint8(idType);
        f.config.bigEndian = bigEndian;
        f.config.timestampSize = timestampSize;
        const QStringList items{"x ULONG 0x1000 1", "w SWORD 0x1004 1", "b SBYTE 0x1006 1",
                                "f FLOAT32_IEEE 0x1008 1", "lin UWORD 0x100C 2", "a UBYTE 0x1010 2 4 2"};
        startSession(Fixture::Udp, items);

        for (int sample = 0; sample < 2; ++sample) {
            if (sample == 1)
                f.slave->writeMemory(Fixture::Base, Fixture::ramp(24, 0x80));
            f.owner->clear();
            f.server->triggerEvent(1);
            f.server->triggerEvent(2);
            const QHash<QString, double> expected =
                kyXcpExpectedValues(f.slave->memory(), Fixture::Base, bigEndian, f.owner->getDaqItems());
            QString why;
            const bool decoded =
                QTest::qWaitFor([&] { return kyXcpValuesMatch(f.owner->records(), expected, &why); }, 3000);
            QVERIFY2(decoded, qPrintable(QStringLiteral("sample %1: ").arg(sample) + why));
        }
        QVERIFY(f.stopWorker());
        QCOMPARE(f.owner->log(), QStringList());
        QCOMPARE(f.worker->errorCount(), 0);
    }

    // FE FF in a little-endian slave, FF FE in a big-endian one: -2 as SWORD,
    // 65534 as UWORD.
    void words_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("little-endian") << false << hex("fe ff");
        QTest::newRow("big-endian") << true << hex("ff fe");
    }
    void words()
    {
        QFETCH(bool, bigEndian);
        QFETCH(QByteArray, bytes);
        Fixture& f = *m_fixture;
        f.config.bigEndian = bigEndian;
        f.memory.replace(0, 2, bytes);
        startSession(Fixture::Udp, {"s SWORD 0x1000 1", "u UWORD 0x1000 1"});
        f.server->triggerEvent(1);
        QVERIFY(QTest::qWaitFor([this] { return measurements().size() == 2; }, 3000));
        QCOMPARE(measurements().value(QStringLiteral("s")), QList<double>{-2});
        QCOMPARE(measurements().value(QStringLiteral("u")), QList<double>{65534});
    }

    // A sample whose ODT went missing yields no values after the gap, neither
    // at a list's start nor in its middle; the next first ODT starts afresh.
    // Three ODTs of one ULONG each (MAX_DTO 8 on UDP).
    void lostOdt()
    {
        Fixture& f = *m_fixture;
        startSession(Fixture::Udp, {"x ULONG 0x1000 1", "y ULONG 0x1004 1", "z ULONG 0x1008 1"});
        QVERIFY(f.slave->isDaqRunning());

        f.slave->dropOdt(0, 0);
        f.server->triggerEvent(1);
        QVERIFY(QTest::qWaitFor([&f] { return f.owner->log().size() == 2; }, 3000));
        f.server->triggerEvent(1);
        QVERIFY(QTest::qWaitFor([this] { return measurements().value(QStringLiteral("z")).size() == 1; }, 3000));
        f.slave->dropOdt(0, 1);
        f.server->triggerEvent(1);
        QVERIFY(QTest::qWaitFor([&f] { return f.owner->log().size() == 3; }, 3000));
        f.slave->writeMemory(Fixture::Base, Fixture::ramp(12, 0x80));
        f.server->triggerEvent(1);
        QVERIFY(QTest::qWaitFor([this] { return measurements().value(QStringLiteral("z")).size() == 2; }, 3000));
        QVERIFY(f.stopWorker());

        const QStringList expectedLog{"ERROR: unexpected ODT index 1", "ERROR: unexpected ODT index 2",
                                      "ERROR: unexpected ODT index 2"};
        QCOMPARE(f.owner->log(), expectedLog);
        const QHash<QString, QList<double>> values = measurements();
        QCOMPARE(values.value(QStringLiteral("x")), (QList<double>{0x13121110, 0x13121110, 0x83828180}));
        QCOMPARE(values.value(QStringLiteral("y")), (QList<double>{0x17161514, 0x87868584}));
        QCOMPARE(values.value(QStringLiteral("z")), (QList<double>{0x1B1A1918, 0x8B8A8988}));
    }

    // Byte identification field and a 4-byte time stamp: 5 bytes are too
    // short for a first ODT, 6 carry no payload; a packet shorter than its
    // identification field is refused too.
    void shortPackets()
    {
        Fixture& f = *m_fixture;
        f.config.idFieldType = 0x40;
        f.config.timestampSize = 4;
        f.config.maxDto = 16;
        startSession(Fixture::Udp, {"u UBYTE 0x1000 1"});
        f.server->sendPacket(hex("00 00 aa bb cc"));
        f.server->sendPacket(hex("00 00 aa bb cc dd"));
        f.server->sendPacket(hex("00"));
        f.server->sendPacket(hex("00 00 aa bb cc dd 42"));
        QVERIFY(QTest::qWaitFor([this] { return !measurements().isEmpty(); }, 3000));
        QVERIFY(f.stopWorker());
        const QStringList expectedLog{"ERROR: DAQ data buffer overflow 5 < 1", "ERROR: DAQ data buffer overflow 1 < 1"};
        QCOMPARE(f.owner->log(), expectedLog);
        QCOMPARE(measurements().value(QStringLiteral("u")), QList<double>{0x42});
    }

    // A DAQ list or ODT number out of range is logged with the packet and
    // counted; three of them and two good DTOs of list 1 leave one error.
    void outOfRange_data()
    {
        QTest::addColumn<int>("idType");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<bool>("xetk");
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QByteArray>("good"); // list 1, value 0x42
        QTest::addColumn<QString>("message");
        QTest::newRow("absolute") << 0x00 << false << false << hex("05 01 02") << hex("01 07 42")
                                  << "ERROR: ODT index out of range: 5 data: 05 01 02";
        QTest::newRow("byte") << 0x40 << false << false << hex("00 80 01 02") << hex("00 01 07 42")
                              << "ERROR: [B] DAQ index out of range: 128 data: 00 80 01 02";
        QTest::newRow("word, little-endian") << 0x80 << false << false << hex("00 80 00 01 02")
                                             << hex("00 01 00 07 42")
                                             << "ERROR: [W] DAQ index out of range: 128 data: 00 80 00 01 02";
        QTest::newRow("word, big-endian") << 0x80 << true << false << hex("00 00 80 01 02") << hex("00 00 01 07 42")
                                          << "ERROR: [W] DAQ index out of range: 128 data: 00 00 80 01 02";
        QTest::newRow("aligned word") << 0xC0 << false << false << hex("00 00 80 00 01 02")
                                      << hex("00 00 01 00 07 42")
                                      << "ERROR: [WA] DAQ index out of range: 128 data: 00 00 80 00 01 02";
        // An X-ETK sends the list number big-endian in a little-endian slave.
        QTest::newRow("word, X-ETK") << 0x80 << false << true << hex("00 00 80 01 02") << hex("00 00 01 07 42")
                                     << "ERROR: [W] DAQ index out of range: 128 data: 00 00 80 01 02";
    }
    void outOfRange()
    {
        QFETCH(int, idType);
        QFETCH(bool, bigEndian);
        QFETCH(bool, xetk);
        QFETCH(QByteArray, bad);
        QFETCH(QByteArray, good);
        QFETCH(QString, message);
        Fixture& f = *m_fixture;
        f.config.idFieldType = quint8(idType);
        f.config.bigEndian = bigEndian;
        f.config.timestampSize = 1;
        f.config.maxDto = 16;
        startSession(Fixture::Udp, {"x UBYTE 0x1000 1", "y UBYTE 0x1001 2"}, xetk);
        QCOMPARE(f.worker->isXetkDetected(), xetk);
        for (int i = 0; i < 3; ++i)
            f.server->sendPacket(bad);
        f.server->sendPacket(good);
        f.server->sendPacket(good);
        QVERIFY(QTest::qWaitFor([this] { return measurements().value(QStringLiteral("y")).size() == 2; }, 3000));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.owner->log().filter(QRegularExpression(QStringLiteral("^ERROR"))),
                 QStringList(QVector<QString>(3, message).toList()));
        QCOMPARE(measurements().value(QStringLiteral("y")), (QList<double>{0x42, 0x42}));
        QCOMPARE(f.worker->errorCount(), 1);
    }

    // With the word identification field, DAQ list 128 is named by the word
    // 0x0080 in the slave's byte order (129 lists, one per event channel).
    void list128_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("little-endian") << false << hex("00 80 00 42");
        QTest::newRow("big-endian") << true << hex("00 00 80 42");
    }
    void list128()
    {
        QFETCH(bool, bigEndian);
        QFETCH(QByteArray, packet);
        Fixture& f = *m_fixture;
        f.config.idFieldType = 0x80;
        f.config.bigEndian = bigEndian;
        f.config.maxDaq = 200;
        f.config.eventChannels = 200;
        QStringList items;
        for (int channel = 0; channel <= 128; ++channel)
            items << QStringLiteral("m%1 UBYTE 0x%2 %1").arg(channel).arg(Fixture::Base + channel % 64, 0, 16);
        startSession(Fixture::Udp, items);
        QCOMPARE(f.worker->daqListStates().size(), 129);
        f.server->sendPacket(packet);
        f.server->triggerEvent(128);
        QVERIFY(QTest::qWaitFor([this] { return measurements().value(QStringLiteral("m128")).size() == 2; }, 3000));
        QVERIFY(f.stopWorker());
        QCOMPARE(measurements().value(QStringLiteral("m128")), (QList<double>{0x42, 0x10}));
        QCOMPARE(measurements().size(), 1);
        QCOMPARE(f.owner->log(), QStringList());
    }

    // Absolute PID 0x85 is ODT 5 with the overload bit: counted and decoded.
    void overload()
    {
        Fixture& f = *m_fixture;
        QStringList items;
        for (int i = 0; i < 6; ++i)
            items << QStringLiteral("v%1 ULONG 0x%2 1").arg(i).arg(Fixture::Base + 4 * i, 0, 16);
        startSession(Fixture::Udp, items);
        QCOMPARE(f.worker->odtMap().size(), 6);
        for (int odt = 0; odt < 5; ++odt)
            f.server->sendPacket(QByteArray(1, char(odt)) + hex("01 00 00 00"));
        f.server->sendPacket(hex("85 78 56 34 12"));
        QVERIFY(QTest::qWaitFor([this] { return measurements().size() == 6; }, 3000));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.worker->overloadCount(), 1);
        QCOMPARE(measurements().value(QStringLiteral("v5")), QList<double>{0x12345678});
        QCOMPARE(f.owner->log(), QStringList());
    }

    // CAN frames padded to 8 bytes: the fill bytes after an ODT's entries do
    // not shift the next ODT's values (granularity 2, so nothing is split:
    // ODT 0 holds 6 bytes, ODT 1 the UWORD).
    void paddedCanFrames()
    {
        Fixture& f = *m_fixture;
        f.config.odtEntryGranularity = 2;
        startSession(Fixture::Can, {"u UBYTE 0x1000 1", "x ULONG 0x1002 1", "w UWORD 0x1006 1"});
        QCOMPARE(f.worker->odtMap().size(), 2);
        f.server->sendPacket(hex("00 aa bb 11 22 33 44 00"));
        f.server->sendPacket(hex("01 55 66 00 00 00 00 00"));
        QVERIFY(QTest::qWaitFor([this] { return measurements().size() == 3; }, 3000));
        QVERIFY(f.stopWorker());
        QCOMPARE(measurements().value(QStringLiteral("u")), QList<double>{0xaa});
        QCOMPARE(measurements().value(QStringLiteral("x")), QList<double>{0x44332211});
        QCOMPARE(measurements().value(QStringLiteral("w")), QList<double>{0x6655});
    }

    // DTOs that scapy builds for each identification field type (fill byte,
    // DAQ field, time stamp, data) decode to the values packed into them.
    void scapyDtos_data()
    {
        QTest::addColumn<int>("idType");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("timestampSize");
        QTest::newRow("absolute, big-endian, 2-byte time stamp") << 0x00 << true << 2;
        QTest::newRow("byte, little-endian, 4-byte time stamp") << 0x40 << false << 4;
        QTest::newRow("word, big-endian") << 0x80 << true << 0;
        QTest::newRow("aligned word, little-endian, 1-byte time stamp") << 0xC0 << false << 1;
    }
    void scapyDtos()
    {
        QFETCH(int, idType);
        QFETCH(bool, bigEndian);
        QFETCH(int, timestampSize);
        Fixture& f = *m_fixture;
        f.config.idFieldType = quint8(idType);
        f.config.bigEndian = bigEndian;
        f.config.timestampSize = timestampSize;
        f.config.maxDto = 16;

        const auto dto = [](int pid, int daq, const QJsonArray& values) {
            return QJsonObject{{"pid", pid}, {"daq", daq}, {"timestamp", 0x42}, {"values", values}};
        };
        const QJsonObject input{
            {"big_endian", bigEndian},
            {"id_type", idType},
            {"timestamp_size", timestampSize},
            {"dtos", QJsonArray{dto(0, 0, QJsonArray{QJsonArray{"I", 3735928559.0}}),
                                dto(idType == 0 ? 1 : 0, 1,
                                    QJsonArray{QJsonArray{"h", -2}, QJsonArray{"f", 1.5}})}}};
        const QVector<QByteArray> packets = ::scapyDtos(input);
        QCOMPARE(packets.size(), 2);

        startSession(Fixture::Udp, {"x ULONG 0x1000 1", "s SWORD 0x1004 2", "f FLOAT32_IEEE 0x1006 2"});
        for (const QByteArray& packet : packets)
            f.server->sendPacket(packet);
        QVERIFY(QTest::qWaitFor([this] { return measurements().size() == 3; }, 3000));
        QVERIFY(f.stopWorker());
        QCOMPARE(f.owner->log(), QStringList());
        QCOMPARE(measurements().value(QStringLiteral("x")), QList<double>{3735928559.0});
        QCOMPARE(measurements().value(QStringLiteral("s")), QList<double>{-2});
        QCOMPARE(measurements().value(QStringLiteral("f")), QList<double>{1.5});
    }

private:
    // Starts a session measuring the items (see kyxcpitemspec.h) and waits
    // until it accepts DTOs; with xetk the slave names itself an X-ETK.
    void startSession(Fixture::Transport kind, const QStringList& items, bool xetk = false)
    {
        Fixture& f = *m_fixture;
        f.a2lBody = kyXcpItemsA2l(items);
        QVERIFY(f.start(kind, [&](KyXCPTestOwner& owner) { kyXcpAddItems(owner, f.a2l.parser, items); }, false));
        if (xetk)
            f.slave->beforeNextResponse(KyTestXcpSlave::serviceText("xetk"));
        f.worker->start();
        QVERIFY(f.waitUntilMeasuring(10000));
        QCOMPARE(f.records(KyXCPData::Error).size(), 0);
    }

    // The measured values so far by signal name, in order.
    QHash<QString, QList<double>> measurements() const
    {
        QHash<QString, QList<double>> values;
        for (const KyReference<KyXCPData>& r : m_fixture->owner->records()) {
            if (r->getId() >= KyXCPData::MeasurementBase)
                values[r->getSignalName()] << r->getValue();
        }
        return values;
    }

    KyTestCANBus m_bus;
    std::unique_ptr<Fixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestKyXCPDtoDecoding)
#include "tst_kyxcpdtodecoding.moc"
